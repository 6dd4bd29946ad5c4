#pragma once

// The elevated copy of `helper` writes into the invoking user's folders, where
// a link or a junction would turn a write into one into any file, as
// administrator. This writer never follows one.

#include <QByteArray>
#include <QString>

namespace purlo::helper {

// Writes `bytes` at the end of the file `path` (`append`) or as its whole
// content, creating the file but no folder. The folder and the file are each
// opened themselves, never what a link names, and refused when either is a
// link or a junction, or when the file is no regular file or has a second
// name (a hard link); all checked on the opened handles, the folder's held
// while the file is opened. False when refused or on any error.
bool _write_report_file(const QString &path, const QByteArray &bytes, bool append);

#ifdef Q_OS_WIN
// The file opened for writing by the same rules (a HANDLE, created when
// missing); INVALID_HANDLE_VALUE when refused.
void *_open_report_handle(const QString &path);
// `bytes` at the end of the opened file (`append`) or as its whole content.
bool _write_report_handle(void *file, const QByteArray &bytes, bool append);
#endif

} // namespace purlo::helper
