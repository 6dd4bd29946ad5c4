/*
 * Reproduces Python's rules for white space, number parsing, float text, rounding and clamping on
 * Qt and C++ types. Both parsers map the text to ASCII, trim it and check its underscores before
 * applying their own grammar, and return no value when it doesn't fit. Rounding to a decimal place
 * works on exact decimal digits from std::to_chars and reads them back through c_strtod, which
 * keeps it free of the process locale and of errors from scaling by powers of ten. The strip
 * functions and the parsers share is_space as their definition of white space.
 */
#include "model/python_semantics.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <stdexcept>
#include <string>

namespace purlo::py {

namespace {

// Code points of a UTF-16 text; lone surrogates pass through as themselves.
template <typename F> void for_each_code_point(const QString &s, F &&f)
{
    const int n = static_cast<int>(s.size());
    for (int i = 0; i < n; ++i) {
        char32_t c = s.at(i).unicode();
        // A valid pair is handed over as one code point and its second unit is skipped.
        if (QChar::isHighSurrogate(c) && i + 1 < n && s.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
            ++i;
        }
        f(c);
    }
}

// Python first maps every Unicode decimal digit to ASCII and every white space
// to ' '; anything else non-ASCII can never be part of a number.
std::string to_ascii_number_text(const QString &text)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for_each_code_point(text, [&out](char32_t c) {
        if (c < 0x80 && !is_space(c)) {
            out.push_back(static_cast<char>(c));
        } else if (is_space(c)) {
            out.push_back(' ');
        } else if (u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER) {
            // For example, the Arabic-Indic digit three, U+0663, becomes '3'.
            out.push_back(static_cast<char>('0' + u_charDigitValue(static_cast<UChar32>(c))));
        } else {
            // No number grammar here accepts '?', so the placeholder makes the parse fail later.
            out.push_back('?');
        }
    });
    return out;
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_ascii_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Trims ASCII blanks and removes underscores that stand between two digits;
// false when an underscore stands anywhere else.
bool trim_and_drop_underscores(const std::string &in, std::string &out)
{
    size_t b = 0;
    size_t e = in.size();
    while (b < e && is_ascii_space(in[b]))
        ++b;
    while (e > b && is_ascii_space(in[e - 1]))
        --e;
    out.clear();
    for (size_t i = b; i < e; ++i) {
        const char c = in[i];
        if (c == '_') {
            // "1_000" passes as "1000", while "_1", "1_" and "1__0" fail. The bounds are tested
            // first, so neither neighbour is read outside the trimmed text.
            if (i == b || i + 1 >= e || !is_ascii_digit(in[i - 1]) || !is_ascii_digit(in[i + 1]))
                return false;
            continue;
        }
        out.push_back(c);
    }
    return true;
}

// Folds only a, so b must be given in lower case. Both must end together: neither "in" nor "info"
// equals "inf".
bool iequals(const std::string &a, const char *b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

// Python's float grammar (after the digit/blank mapping): sign, digits with an
// optional point, or a point with digits, then an optional exponent.
bool is_decimal_grammar(const std::string &s)
{
    size_t i = 0;
    const size_t n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t int_digits = 0;
    while (i < n && is_ascii_digit(s[i])) {
        ++i;
        ++int_digits;
    }
    size_t frac_digits = 0;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && is_ascii_digit(s[i])) {
            ++i;
            ++frac_digits;
        }
    }
    // Accepts "1." and ".5" but not a lone point.
    if (int_digits == 0 && frac_digits == 0)
        return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t exp_digits = 0;
        while (i < n && is_ascii_digit(s[i])) {
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0)
            return false;
    }
    // The whole text must be used up. This check keeps out forms such as "0x10", which strtod
    // would accept but Python's float() doesn't.
    return i == n;
}

// strtod in the "C" locale, whatever the process's own locale says.
double c_strtod(const char *text)
{
#ifdef _WIN32
    static const _locale_t loc = _create_locale(LC_NUMERIC, "C");
    return _strtod_l(text, nullptr, loc);
#else
    // Created on the first call and reused from then on. Initialisation of a local static is
    // thread-safe.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, nullptr, loc);
#endif
}

// Exact decimal digits of the shortest round-trip form and its decimal exponent.
void shortest_digits(double value, std::string &digits, int &exponent)
{
    char buf[64];
    // 1500.0 is written as "1.5e+03", giving digits "15" and exponent 3. The longest such text has
    // 24 characters, so the buffer is ample.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, res.ptr);
    const size_t epos = sci.find('e');
    digits.clear();
    for (size_t i = 0; i < epos; ++i) {
        // Also skips the minus sign, which the caller has to add itself.
        if (is_ascii_digit(sci[i]))
            digits.push_back(sci[i]);
    }
    exponent = std::atoi(sci.c_str() + epos + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

} // namespace

bool is_space(char32_t c)
{
    // Python: bidirectional class WS, B or S, or general category Zs.
    if (c < 0x80)
        return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    const auto ch = static_cast<UChar32>(c);
    // Catches the no-break space U+00A0, whereas the next-line character U+0085 is found by its
    // direction class below.
    if (u_charType(ch) == U_SPACE_SEPARATOR)
        return true;
    switch (u_charDirection(ch)) {
    case U_WHITE_SPACE_NEUTRAL:
    case U_BLOCK_SEPARATOR:
    case U_SEGMENT_SEPARATOR:
        return true;
    default:
        return false;
    }
}

// No white space lies outside the BMP, so UTF-16 units can be tested directly.
QString strip(const QString &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && is_space(s.at(b).unicode()))
        ++b;
    while (e > b && is_space(s.at(e - 1).unicode()))
        --e;
    return s.mid(b, e - b);
}

QString lstrip(const QString &s)
{
    qsizetype b = 0;
    while (b < s.size() && is_space(s.at(b).unicode()))
        ++b;
    return s.mid(b);
}

QString rstrip(const QString &s)
{
    qsizetype e = s.size();
    while (e > 0 && is_space(s.at(e - 1).unicode()))
        --e;
    return s.left(e);
}

std::optional<double> parse_float(const QString &text)
{
    std::string body;
    if (!trim_and_drop_underscores(to_ascii_number_text(text), body) || body.empty())
        return std::nullopt;
    // The sign is removed from a copy, because body must keep it for the decimal conversion at the
    // end.
    std::string word = body;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.erase(0, 1);
    }
    if (iequals(word, "inf") || iequals(word, "infinity")) {
        const double inf = std::numeric_limits<double>::infinity();
        return negative ? -inf : inf;
    }
    if (iequals(word, "nan")) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return negative ? -nan : nan;
    }
    if (!is_decimal_grammar(body))
        return std::nullopt;
    // glibc's strtod is correctly rounded and gives ±inf / 0 outside the range.
    return c_strtod(body.c_str());
}

std::optional<long long> parse_int(const QString &text)
{
    std::string body;
    if (!trim_and_drop_underscores(to_ascii_number_text(text), body) || body.empty())
        return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        i = 1;
    }
    if (i >= body.size())
        return std::nullopt;
    // Collected unsigned, since the smallest long long has a magnitude one above the largest
    // positive value.
    unsigned long long magnitude = 0;
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1ULL
                 : static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    for (; i < body.size(); ++i) {
        if (!is_ascii_digit(body[i]))
            return std::nullopt;
        const unsigned d = static_cast<unsigned>(body[i] - '0');
        // Tested before multiplying, so the product can't overflow. For a last digit 8 after
        // 922337203685477580, the positive limit refuses it and the negative one accepts it.
        // Python's int has no such bound, so larger numbers return no value here.
        if (magnitude > (limit - d) / 10ULL)
            return std::nullopt;
        magnitude = magnitude * 10ULL + d;
    }
    // Negating in unsigned arithmetic avoids signed overflow for the smallest long long.
    if (negative)
        return magnitude == 0 ? 0LL : static_cast<long long>(0ULL - magnitude);
    return static_cast<long long>(magnitude);
}

QString repr_float(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    std::string digits;
    int exp10 = 0;
    shortest_digits(value, digits, exp10);
    std::string out;
    if (std::signbit(value))
        out.push_back('-');
    // Python's repr uses positional notation in this range: 0.0001 stays as it is, 0.00001 becomes
    // "1e-05" and 1e16 becomes "1e+16".
    if (exp10 >= -4 && exp10 < 16) {
        const int point = exp10 + 1; // digits before the decimal point
        if (point <= 0) {
            out += "0.";
            // For 0.00125 the digits are "125" and point is -2, so two zeros follow "0.".
            out.append(static_cast<size_t>(-point), '0');
            out += digits;
        } else if (static_cast<size_t>(point) >= digits.size()) {
            out += digits;
            // Fills up to the units place: "15" with point 4 gives "1500.0".
            out.append(static_cast<size_t>(point) - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<size_t>(point));
            out.push_back('.');
            out += digits.substr(static_cast<size_t>(point));
        }
    } else {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out.push_back(exp10 < 0 ? '-' : '+');
        const int mag = exp10 < 0 ? -exp10 : exp10;
        // Python writes at least two exponent digits.
        if (mag < 10)
            out.push_back('0');
        out += std::to_string(mag);
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString repr_int(long long value)
{
    return QString::number(value);
}

double round_half_even(double value, int ndigits)
{
    // Returning zero unchanged keeps the sign of -0.0.
    if (!std::isfinite(value) || value == 0.0)
        return value;
    // Ties go to even in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
    if (ndigits == 0)
        return std::nearbyint(value);
    if (ndigits > 0) {
        // No fraction (every double from 2^52 up): nothing to round.
        if (ndigits > 330 || std::trunc(value) == value)
            return value;
        // Correctly rounded decimal text read back, as Python does; the
        // buffer holds every integer digit and all the decimals.
        std::string buf(static_cast<size_t>(330 + ndigits), '\0');
        // Rounds the exact binary value. 2.675 is stored slightly below its decimal text and gives
        // 2.67 at two places, while 0.125 is a true tie and gives 0.12.
        const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                       std::chars_format::fixed, ndigits);
        if (res.ec != std::errc())
            return value;
        const std::string text(buf.data(), res.ptr);
        const double r = c_strtod(text.c_str());
        return r == 0.0 ? std::copysign(0.0, value) : r;
    }
    // The place is then 10^309 or higher, and half of that exceeds the largest double, so the
    // result is zero.
    if (ndigits < -308)
        return std::copysign(0.0, value);
    // Round the exact integer digits at the 10^-ndigits place, ties to even.
    const double whole = std::trunc(value);
    // A cut-off fraction breaks a tie: at the tens place 25.5 becomes 30, but 25 goes to the even
    // 20.
    const bool has_fraction = whole != value;
    char buf[400];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(whole), std::chars_format::fixed, 0);
    std::string digits(buf, res.ptr);
    const size_t drop = static_cast<size_t>(-ndigits);
    // With equal lengths the head is empty and the number can still round up: at the hundreds
    // place 60 gives 100, while 50 is a tie and gives 0.
    if (drop > digits.size())
        return std::copysign(0.0, value);
    const size_t keep = digits.size() - drop;
    const std::string tail = digits.substr(keep);
    std::string head = digits.substr(0, keep);
    const char first = tail[0];
    bool rest_nonzero = has_fraction;
    for (size_t i = 1; i < tail.size(); ++i)
        rest_nonzero = rest_nonzero || tail[i] != '0';
    const bool head_odd = !head.empty() && ((head.back() - '0') % 2 == 1);
    const bool up = first > '5' || (first == '5' && (rest_nonzero || head_odd));
    if (head.empty())
        head.push_back('0'); // not = "0": GCC 12 warns falsely (-Wrestrict) on that
    if (up) {
        int i = static_cast<int>(head.size()) - 1;
        // Carries through trailing nines: 996 at the tens place has head "99", which turns into
        // "00" and then "100", read back as "100e1".
        while (i >= 0 && head[static_cast<size_t>(i)] == '9') {
            head[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i < 0)
            head.insert(head.begin(), '1');
        else
            ++head[static_cast<size_t>(i)];
    }
    const std::string text = head + "e" + std::to_string(drop);
    const double r = c_strtod(text.c_str());
    // The digits were taken from the absolute value, so the sign is put back here.
    return std::copysign(r, value);
}

long long round_to_int(double value)
{
    if (!std::isfinite(value))
        throw std::domain_error("cannot round a value that is not finite to an integer");
    const double r = std::nearbyint(value);
    // The upper bound is 2^63, which a double holds exactly but a long long can't, hence >=. The
    // lower bound -2^63 does fit, hence <.
    if (r >= 9223372036854775808.0 || r < -9223372036854775808.0)
        throw std::overflow_error("rounded value does not fit an integer");
    return static_cast<long long>(r);
}

QString fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The largest double has 309 integer digits, so 330 leaves room for sign and point. Negative
    // decimals count as 0.
    std::string buf(static_cast<size_t>(330 + std::max(0, decimals)), '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                   std::chars_format::fixed, std::max(0, decimals));
    return QString::fromLatin1(buf.data(), static_cast<qsizetype>(res.ptr - buf.data()));
}

double clamp(double value, double lo, double hi)
{
    // min(hi, v) keeps hi unless v < hi; max(lo, m) keeps lo unless m > lo.
    const double m = value < hi ? value : hi;
    // A NaN value has already been replaced by hi, so clamping NaN to 0..1 gives 1.
    return m > lo ? m : lo;
}

} // namespace purlo::py
