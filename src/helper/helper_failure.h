#pragma once

// The two lines `helper` writes when it fails itself.

#include <QByteArray>
#include <QString>

namespace purlo::helper {

// "[HELPER] <message, trailing blanks removed>" and a line end; the file's
// folders are made first. Neither writer follows a link or a junction in the
// file's or its folder's place (see report_write.h). An empty path, a link or
// any error: nothing.
void _append_log(const QString &path, const QString &message);

// "1|<message, blanks removed at both ends>" and a line end, replacing the
// file; no folders are made. An empty path or any error: nothing.
void _write_done_file(const QString &path, const QString &message);

// The two lines themselves, as written.
QByteArray _helper_log_line(const QString &message);
QByteArray _failure_done_line(const QString &message);

// UTF-8 with unpaired surrogates dropped (they cannot be encoded).
QByteArray encodable_utf8(const QString &text);

} // namespace purlo::helper
