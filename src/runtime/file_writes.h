#pragma once

// Writing whole buffers to Qt files, and text in the platform's line ends.

#include <QByteArray>
#include <QFileDevice>

namespace purlo {

// Writes all of `bytes` to `file`. Qt reports a short write (a disk that fills
// up part-way) as success with no error set, so the rest is written again: the
// failing write then sets errorString() to the system's reason, such as
// "No space left on device". False when not everything could be written.
bool write_all(QFileDevice &file, const QByteArray &bytes);

// What a text-mode write on Windows puts on disk: every LF written as CR LF
// (a CR already before it stays, as there).
QByteArray crlf_line_ends(const QByteArray &text);
// The platform's line ends: CR LF on Windows, the text unchanged elsewhere.
QByteArray platform_line_ends(const QByteArray &text);

} // namespace purlo
