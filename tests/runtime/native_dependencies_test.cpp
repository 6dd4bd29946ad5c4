/*
 * Reads the built plugin and program as raw bytes and checks which shared libraries they ask the
 * loader for, without loading either. One needed_libraries per platform parses the file format and
 * returns the names, or an empty list when the file cannot be read or is not a 64-bit image. An
 * empty list would satisfy a check that something is absent, so such checks come after an
 * assertion that the list has entries. Statically linked code does not show in that list, so the
 * image itself is searched for OpenCV source paths.
 */
#include "pack_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <elf.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace purlo::test;

namespace
{

// A file that cannot be opened gives an empty array, which both parsers turn down at their first
// size check.
QByteArray read_image(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

#ifdef Q_OS_WIN
// The DLLs a PE file imports, read from its import directory.
QStringList needed_libraries(const QString &path)
{
    const QByteArray image = read_image(path);
    const auto *data = image.constData();
    const auto size = size_t(image.size());
    // Copies a structure out of the image only if it lies wholly inside, so a cut-off file ends
    // the parse. The copy also avoids reading through a misaligned pointer.
    const auto read = [&](size_t at, auto &out) {
        if (at + sizeof out > size)
            return false;
        std::memcpy(&out, data + at, sizeof out);
        return true;
    };
    IMAGE_DOS_HEADER dos{};
    if (!read(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE)
        return {};
    IMAGE_NT_HEADERS64 nt{};
    if (!read(size_t(dos.e_lfanew), nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return {};
    // The section table follows the optional header, whose length is taken from the file header
    // and not from the structure's size.
    const size_t sections = size_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                            nt.FileHeader.SizeOfOptionalHeader;
    // File offset of a relative virtual address, through the section it lies in.
    const auto offset = [&](DWORD rva) -> size_t {
        for (size_t i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER s{};
            if (!read(sections + i * sizeof s, s))
                break;
            // With a section at address 0x2000 whose data starts at file offset 0x800, the address
            // 0x2010 becomes 0x2010 - 0x2000 + 0x800 = 0x810.
            if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.Misc.VirtualSize)
                return rva - s.VirtualAddress + s.PointerToRawData;
        }
        // The image size stands for "in no section": a read there fails, and the name check below
        // turns it down.
        return size;
    };
    const IMAGE_DATA_DIRECTORY imports =
        nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    QStringList needed;
    if (imports.VirtualAddress == 0)
        return needed;
    // The table carries no count; it ends at a descriptor without a name, or where the image ends.
    for (size_t at = offset(imports.VirtualAddress);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR entry{};
        if (!read(at, entry) || entry.Name == 0)
            break;
        const size_t name = offset(entry.Name);
        if (name < size)
            needed.append(QString::fromLatin1(data + name, qstrnlen(data + name, size - name)));
    }
    return needed;
}
#else
// DT_NEEDED entries of a 64-bit ELF file, read from its dynamic section.
QStringList needed_libraries(const QString &path)
{
    const QByteArray image = read_image(path);
    const auto *data = image.constData();
    const auto size = size_t(image.size());
    // The size is tested first, so the magic and class bytes are there to be read.
    if (size < sizeof(Elf64_Ehdr) || std::memcmp(data, ELFMAG, SELFMAG) != 0 ||
        data[EI_CLASS] != ELFCLASS64)
        return {};
    Elf64_Ehdr header;
    std::memcpy(&header, data, sizeof header);
    const auto section = [&](size_t index) {
        Elf64_Shdr s{};
        const size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (at + sizeof s <= size)
            std::memcpy(&s, data + at, sizeof s);
        // A header outside the image comes back zeroed; its type is then SHT_NULL, and the loop
        // below passes over it.
        return s;
    };
    QStringList needed;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC)
            continue;
        // The dynamic section's sh_link is the index of the string table that holds its names.
        const Elf64_Shdr strings = section(dynamic.sh_link);
        // Bounded by the section and by the image, since the section's stated size may reach past
        // the end of the file.
        for (size_t at = dynamic.sh_offset;
             at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size &&
             at + sizeof(Elf64_Dyn) <= size;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, data + at, sizeof entry);
            if (entry.d_tag == DT_NULL)
                break;
            const size_t name = strings.sh_offset + entry.d_un.d_val;
            // For DT_NEEDED the value is an offset into the string table. The name is read up to
            // its zero byte, at the latest the one QByteArray keeps after its data.
            if (entry.d_tag == DT_NEEDED && name < size)
                needed.append(QString::fromLatin1(data + name));
        }
    }
    return needed;
}
#endif

bool any_optional_library(const QStringList &needed)
{
    for (const QString &lib : needed) {
        // OpenCV is matched at the start of the name, ONNX Runtime anywhere in it, so
        // onnxruntime.dll and libonnxruntime.so both count.
        if (lib.startsWith(QStringLiteral("libopencv"), Qt::CaseInsensitive) ||
            lib.contains(QStringLiteral("onnxruntime"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// OpenCV's code for `part` linked into the file: its errors name the part's sources.
bool holds_opencv_part(const QByteArray &image, const char *part)
{
    // For "dnn" this looks for "modules/dnn/src/".
    return image.contains(QByteArray("modules/") + part + "/src/");
}

} // namespace

TEST(Runtime_NativeDependencies, PluginNeedsOpenCv)
{
#ifdef Q_OS_WIN
    // The Windows SDK's OpenCV is static: the plugin carries it and imports none.
    const QByteArray image = read_image(built_pack_file(kVisionPluginPath));
    const QStringList needed = needed_libraries(built_pack_file(kVisionPluginPath));
    ASSERT_FALSE(needed.isEmpty()) << "no import directory read";
    EXPECT_FALSE(any_optional_library(needed)) << needed.join(u' ').toStdString();
    for (const char *part : {"core", "imgproc", "imgcodecs", "dnn"})
        EXPECT_TRUE(holds_opencv_part(image, part)) << part;
#else
    const QStringList needed = needed_libraries(built_pack_file(kVisionPluginPath));
    for (const char *part : {"core", "imgproc", "imgcodecs", "dnn"}) {
        // The dot ends the part's name: "libopencv_core." matches libopencv_core.so but no library
        // whose name merely begins with libopencv_core.
        const QString prefix = QStringLiteral("libopencv_") + QLatin1String(part) + u'.';
        EXPECT_TRUE(std::any_of(needed.begin(), needed.end(),
                                [&](const QString &lib) { return lib.startsWith(prefix); }))
            << part << " in " << needed.join(u' ').toStdString();
    }
#endif
}

TEST(Runtime_NativeDependencies, PurloNeedsNeitherOpenCvNorOnnxRuntime)
{
    // The programs and the test executables share one output folder.
    const QString bin =
        qEnvironmentVariable("PURLO_TEST_BUILD_BIN", QCoreApplication::applicationDirPath());
#ifdef Q_OS_WIN
    const QString purlo = bin + QStringLiteral("/Purlo.exe");
    const QString qt_core = QStringLiteral("Qt6Core.dll");
#else
    const QString purlo = bin + QStringLiteral("/Purlo");
    const QString qt_core = QStringLiteral("libQt6Core.so.6");
#endif
    if (!QFileInfo::exists(purlo))
        GTEST_SKIP() << "Purlo is not built in this tree";
    const QStringList needed = needed_libraries(purlo);
    ASSERT_FALSE(needed.isEmpty()) << "no dynamic section read";
    // Finding Qt's core library shows that real names were read, so the absence checked next means
    // something.
    EXPECT_TRUE(needed.contains(qt_core)) << needed.join(u' ').toStdString();
    EXPECT_FALSE(any_optional_library(needed)) << needed.join(u' ').toStdString();
    // Nor linked in.
    const QByteArray image = read_image(purlo);
    for (const char *part : {"core", "dnn"})
        EXPECT_FALSE(holds_opencv_part(image, part)) << part;
}
