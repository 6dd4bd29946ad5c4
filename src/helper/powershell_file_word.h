#pragma once

// Windows PowerShell 5.1 reads the path after -File as a wildcard pattern, so
// a program folder named with "[" or "]" names no file, or another one.

#include <QString>

namespace purlo::helper {

// `script` with each "[", "]" and "`" escaped by a backtick, PowerShell's
// escape in a pattern; a path without them stays as it is.
QString _powershell_file_word(const QString &script);

} // namespace purlo::helper
