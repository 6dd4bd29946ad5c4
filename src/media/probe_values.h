#pragma once

// Reading members of ffprobe's JSON the way the probe layer was defined:
// Python's truth, float(), int() and str() applied to a JSON value.

#include <QJsonValue>
#include <QString>

#include <optional>

namespace purlo
{

// False for null, missing, false, 0, "", [] and {}.
bool _json_truthy(const QJsonValue &v);
// float(v): a number unchanged, a text read as a decimal number (blanks,
// sign, exponent, inf/nan allowed); a boolean gives 1/0 when `bool_reads`.
std::optional<double> _json_float(const QJsonValue &v, bool bool_reads = true);
// int(v): an integer unchanged, a real truncated toward zero, a text read as
// a decimal integer; a boolean gives 1/0 when `bool_reads`.
std::optional<long long> _json_int(const QJsonValue &v, bool bool_reads = true);
// str(v): texts unchanged, integers in decimal, reals as repr, True/False/None.
QString _json_text(const QJsonValue &v);
// str(v or ""): the text of a truthy value, else "".
QString _json_text_or_empty(const QJsonValue &v);
// The JSON number holds an integer (as written by ffprobe).
bool _json_is_integer(const QJsonValue &v);

} // namespace purlo
