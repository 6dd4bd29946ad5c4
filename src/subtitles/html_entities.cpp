/*
 * Replaces HTML character references in text by the characters they stand for. html_unescape walks
 * the text once by code point, sends "&#" forms to numeric_reference_value and looks names up with
 * find_ascii, a binary search in the sorted reference table. A reference it cannot resolve by name
 * is copied unchanged. Output is not scanned again, so "&amp;lt;" becomes "&lt;" and is not
 * decoded further.
 */
#include "subtitles/html_entities.h"
#include "subtitles/code_points.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <string>

namespace purlo {

namespace {

// Numeric references 0x80-0x9F that the standard reads as Windows-1252.
char32_t windows_1252_replacement(char32_t c)
{
    static constexpr char32_t table[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    // Callers must pass 0x80 to 0x9F, as the offset from 0x80 is the index: 0x85 reads entry 5,
    // which is 0x2026.
    return table[c - 0x80];
}

bool is_ascii_digit(char32_t c)
{
    return c >= '0' && c <= '9';
}

bool is_ascii_hex(char32_t c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char32_t c)
{
    if (is_ascii_digit(c))
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    return int(c - 'A' + 10);
}

bool ends_name(char32_t c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' ||
           c == ';';
}

void append_reference_value(std::u32string &out, const HtmlNamedReference &ref)
{
    out.push_back(ref.first);
    if (ref.second)
        out.push_back(ref.second);
}

const HtmlNamedReference *find_ascii(const std::u32string &name)
{
    std::string key;
    key.reserve(name.size());
    for (char32_t c : name) {
        // A zero would end the key early in strcmp, and a code point above 0x7F would not survive
        // the cast to one ASCII byte, so such names count as not found.
        if (c == 0 || c > 0x7F)
            return nullptr;
        key.push_back(char(c));
    }
    const auto *begin = HTML5_NAMED_REFERENCES;
    const auto *end = HTML5_NAMED_REFERENCES + HTML5_NAMED_REFERENCE_COUNT;
    // Relies on the table being sorted by byte value, the order strcmp uses. The search returns
    // the first name not less than the key, hence the equality test after it.
    const auto *it =
        std::lower_bound(begin, end, key, [](const HtmlNamedReference &r, const std::string &k) {
            return std::strcmp(r.name, k.c_str()) < 0;
        });
    if (it != end && key == it->name)
        return it;
    return nullptr;
}

char32_t numeric_reference_value(unsigned long long value)
{
    if (value == 0)
        return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F)
        return windows_1252_replacement(char32_t(value));
    // Surrogates and values past U+10FFFF are not characters, so they become the replacement
    // character.
    if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
        return 0xFFFD;
    return char32_t(value);
}

} // namespace

const HtmlNamedReference *find_html_named_reference(const QString &name)
{
    const QList<uint> ucs4 = name.toUcs4();
    return find_ascii(std::u32string(ucs4.begin(), ucs4.end()));
}

QString html_unescape(const QString &text)
{
    if (!text.contains(QChar(u'&')))
        return text;
    const QList<uint> ucs4 = text.toUcs4();
    const std::u32string s(ucs4.begin(), ucs4.end());
    std::u32string out;
    out.reserve(s.size());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        if (s[i] != '&') {
            out.push_back(s[i++]);
            continue;
        }
        std::size_t j = i + 1;
        if (j < n && s[j] == '#') {
            const bool hex = j + 1 < n && (s[j + 1] == 'x' || s[j + 1] == 'X');
            std::size_t k = hex ? j + 2 : j + 1;
            const std::size_t digits_start = k;
            unsigned long long value = 0;
            while (k < n && (hex ? is_ascii_hex(s[k]) : is_ascii_digit(s[k]))) {
                // Saturate: anything past U+10FFFF gives the same answer.
                if (value <= 0x10FFFF)
                    value =
                        value * (hex ? 16 : 10) + unsigned(hex ? hex_value(s[k]) : int(s[k] - '0'));
                ++k;
            }
            // Without digits, as in "&#;", only the ampersand is copied and the scan resumes at
            // the "#".
            if (k == digits_start) {
                out.push_back(s[i++]);
                continue;
            }
            if (k < n && s[k] == ';')
                ++k;
            out.push_back(numeric_reference_value(value));
            i = k;
            continue;
        }
        std::size_t k = j;
        // At most 32 characters are taken as a name, which also bounds the prefix search below.
        while (k < n && k - j < 32 && !ends_name(s[k]))
            ++k;
        if (k == j) {
            out.push_back(s[i++]);
            continue;
        }
        if (k < n && s[k] == ';')
            ++k;
        const std::u32string name = s.substr(j, k - j);
        if (const auto *ref = find_ascii(name)) {
            append_reference_value(out, *ref);
        } else {
            bool found = false;
            // Tries shorter prefixes, longest first and down to two characters. For "&notit;" the
            // name is "notit;": "notit" and "noti" miss, "not" hits, and the output is the not
            // sign followed by "it;". A one-character name starts at length 0 and skips the loop.
            for (std::size_t len = name.size() - 1; len >= 2 && len < name.size(); --len) {
                if (const auto *prefix = find_ascii(name.substr(0, len))) {
                    append_reference_value(out, *prefix);
                    out.append(name.substr(len));
                    found = true;
                    break;
                }
            }
            if (!found) {
                out.push_back('&');
                out.append(name);
            }
        }
        i = k;
    }
    return from_code_points(out);
}

} // namespace purlo
