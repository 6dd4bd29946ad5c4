/*
 * Converts between QString's UTF-16 and whole code points, and compares texts by code point. Text
 * is rebuilt one code point at a time through append_code_point.
 */
#include "subtitles/code_points.h"

#include <QList>

#include <algorithm>

namespace purlo {

bool codepoint_less(const QString &a, const QString &b)
{
    const std::u32string ua = to_code_points(a);
    const std::u32string ub = to_code_points(b);
    return ua < ub;
}

void append_code_point(QString &out, char32_t c)
{
    // Above U+FFFF a code point takes two UTF-16 units: U+1F600 is appended as D83D, DE00.
    if (c > 0xFFFF) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

QString from_code_points(const std::u32string &text)
{
    QString out;
    out.reserve(qsizetype(text.size()));
    for (const char32_t c : text)
        append_code_point(out, c);
    return out;
}

std::u32string to_code_points(const QString &text)
{
    const QList<uint> ucs4 = text.toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

} // namespace purlo
