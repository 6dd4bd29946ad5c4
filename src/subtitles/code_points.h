#pragma once

// Text as Unicode code points. QString::fromUcs4 is not used for this: it
// drops a leading U+FEFF as a byte-order mark.

#include <QString>

#include <string>

namespace purlo {

// Orders two texts by Unicode code points (QString's own comparison orders
// UTF-16 units, which differs above U+FFFF).
bool codepoint_less(const QString &a, const QString &b);

void append_code_point(QString &out, char32_t c);
QString from_code_points(const std::u32string &text);
std::u32string to_code_points(const QString &text);

} // namespace purlo
