#pragma once

// The protocol of the carried scripts: one result line, the marker followed by
// a JSON document, somewhere in the child's merged output.

#include <QString>

#include <optional>

namespace purlo {

inline const QString PURLO_JSON_MARKER = QStringLiteral("__PURLO_JSON__");

// The text after the marker on the last line (split at LF only: the scripts
// write JSON unescaped, so U+2028 and the like may stand inside a word) that
// begins with it, stripped. With `anywhere`, output with no such line gives
// the text after the marker's last occurrence, stripped. None without a marker.
std::optional<QString> _find_marker_payload(const QString &output, bool anywhere = false);

// The last lines of a failed child's output for a message: stripped, last 6
// lines, at most 800 characters ("... " and the end when longer).
QString _child_output_tail(const QString &output);

} // namespace purlo
