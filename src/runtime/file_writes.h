#pragma once

// Writing whole buffers to Qt files.

#include <QByteArray>
#include <QFileDevice>

namespace purlo {

// Writes all of `bytes` to `file`. Qt reports a short write (a disk that fills
// up part-way) as success with no error set, so the rest is written again: the
// failing write then sets errorString() to the system's reason, such as
// "No space left on device". False when not everything could be written.
bool write_all(QFileDevice &file, const QByteArray &bytes);

} // namespace purlo
