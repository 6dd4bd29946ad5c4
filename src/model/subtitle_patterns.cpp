/*
 * Keeps each pattern in a function-local static, so it is compiled on the first call, even when
 * threads race for it, and the same object is returned afterwards.
 */
#include "model/subtitle_patterns.h"

namespace purlo {

namespace {

QRegularExpression compile(const char *pattern, bool ignore_case)
{
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (ignore_case)
        options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression re(QString::fromUtf8(pattern), options);
    re.optimize();
    return re;
}

} // namespace

const QRegularExpression &_SRT_TIME_RE()
{
    // Hours are optional and the fraction has one to three digits: "1:02,5 --> 1:04.25" gives a =
    // "1:02,5" and b = "1:04.25".
    static const QRegularExpression re =
        compile(R"((?P<a>(?:(?:\d{1,}:)?\d{1,2}:\d{2})[\.,]\d{1,3})\s*-->\s*)"
                R"((?P<b>(?:(?:\d{1,}:)?\d{1,2}:\d{2})[\.,]\d{1,3})(?:\s+.*)?$)",
                false);
    return re;
}

const QRegularExpression &_WEBVTT_TIME_RE()
{
    // Stricter than the SRT form: two-digit minutes and exactly three fraction digits.
    static const QRegularExpression re =
        compile(R"((?P<a>(?:(?:\d{1,}:)?\d{2}:\d{2})[\.,]\d{3})\s*-->\s*)"
                R"((?P<b>(?:(?:\d{1,}:)?\d{2}:\d{2})[\.,]\d{3})(?:\s+.*)?$)",
                false);
    return re;
}

const QRegularExpression &_SUBTITLE_BR_TAG_RE()
{
    static const QRegularExpression re = compile(R"(<\s*br\s*/?\s*>)", true);
    return re;
}

const QRegularExpression &_SUBTITLE_HTML_TAG_RE()
{
    static const QRegularExpression re =
        compile(R"(</?\s*(?:font|i|b|u|s|c|v|ruby|rt|lang|span)(?:\s+[^<>]*)?/?>)", true);
    return re;
}

const QRegularExpression &_SUBTITLE_ASS_OVERRIDE_RE()
{
    // The backslash must follow the brace, so "{\an8}" matches and "{note}" does not.
    static const QRegularExpression re = compile(R"(\{\\[^{}]*\})", false);
    return re;
}

} // namespace purlo
