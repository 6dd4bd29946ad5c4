/*
 * Makes symbolic links, natively on Windows and through Qt elsewhere.
 */
#include "file_links.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace purlo::test {

bool make_symlink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    // QFile::link makes a shell shortcut here, which is no link to the system.
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // Windows fixes the kind of a link when it is made; a target that does not exist yet gets a
    // file link.
    if (QFileInfo(target).isDir())
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!CreateSymbolicLinkW(from.c_str(), to.c_str(), flags))
        return false;
    // Reads the link itself, so a link with a missing target still passes.
    const DWORD attrs = GetFileAttributesW(from.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return QFile::link(target, link);
#endif
}

} // namespace purlo::test
