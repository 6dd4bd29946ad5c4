#pragma once

#include <QString>

namespace purlo {

// Orders two texts by Unicode code points (QString's own comparison orders
// UTF-16 units, which differs above U+FFFF).
bool codepoint_less(const QString &a, const QString &b);

} // namespace purlo
