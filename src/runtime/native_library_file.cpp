/*
 * Compares what an ELF library's headers claim with the file's real size: first the file header,
 * then the program header table it points to, then the segments listed there. On Windows only
 * existence is checked.
 */
#include "runtime/native_library_file.h"

#include <QFile>

#ifndef Q_OS_WIN
#include <elf.h>
#endif

#include <cstring>
#include <vector>

namespace purlo
{

#ifdef Q_OS_WIN

bool _native_library_file_complete(const QString &path)
{
    return QFile::exists(path);
}

#else

namespace
{

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#else
constexpr int kMachine = -1; // not checked
#endif

bool fits(quint64 offset, quint64 length, quint64 size)
{
    // Subtracting avoids the wrap-round that offset + length could have: with size 100, offset 90
    // and length 20, 20 exceeds the 10 left, so it fails.
    return offset <= size && length <= size - offset;
}

} // namespace

bool _native_library_file_complete(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const quint64 size = quint64(file.size());
    Elf64_Ehdr header{};
    if (file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header))
        return false;
    // The entry size must match because the table is read straight into an array of Elf64_Phdr.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_type != ET_DYN || (kMachine >= 0 && header.e_machine != kMachine) ||
        header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0) {
        return false;
    }
    const quint64 table = quint64(header.e_phnum) * sizeof(Elf64_Phdr);
    if (!fits(header.e_phoff, table, size) || !file.seek(qint64(header.e_phoff)))
        return false;
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (file.read(reinterpret_cast<char *>(segments.data()), qint64(table)) != qint64(table))
        return false;
    for (const Elf64_Phdr &segment : segments) {
        // The size in the file counts, not the size in memory, which may be larger for zero-filled
        // data.
        if ((segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC) &&
            !fits(segment.p_offset, segment.p_filesz, size)) {
            return false;
        }
    }
    return true;
}

#endif

} // namespace purlo
