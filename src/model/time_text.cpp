/*
 * Converts between seconds and clock texts, and reads bounded decimal settings. The writers that
 * take seconds round to whole milliseconds before they split into fields, so a carry reaches the
 * larger fields: 59.9996 becomes 00:01:00.000. The readers split at the colons, read each field as
 * an integer and add the fields up, and a text with a comma is passed on to the SRT reader.
 */
#include "model/time_text.h"

#include "model/loose_number.h"
#include "model/python_semantics.h"

#include <QStringList>

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace purlo {

namespace {

long long rounded_ms(double seconds)
{
    // The product is tested, not the input, because finite seconds can still overflow when
    // multiplied.
    const double product = seconds * 1000.0;
    if (!std::isfinite(product))
        throw std::invalid_argument("cannot convert a value that is not finite to milliseconds");
    return py::round_to_int(product);
}

QString two(long long v)
{
    // Padding does not cut, so 100 hours keep their three digits.
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

QString fields_text(const QString &h, long long m, long long s, long long ms, QChar sep)
{
    return h.rightJustified(2, QLatin1Char('0')) + QLatin1Char(':') + two(m) + QLatin1Char(':') +
           two(s) + sep + QString::number(ms).rightJustified(3, QLatin1Char('0'));
}

QString fields_text(long long h, long long m, long long s, long long ms, QChar sep)
{
    return two(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s) + sep +
           QString::number(ms).rightJustified(3, QLatin1Char('0'));
}

// Any field that py::parse_int rejects becomes an exception, which ends the whole conversion.
long long int_field(const QString &piece)
{
    const auto v = py::parse_int(piece);
    if (!v)
        throw std::invalid_argument(
            ("invalid literal for int() with base 10: '" + piece + "'").toStdString());
    return *v;
}

QString three_digit_fraction(const QString &fraction)
{
    // "5" becomes "500" and "1239" becomes "123": digits past the third are cut, not rounded.
    return (fraction + QStringLiteral("000")).left(3);
}

// The 128-bit sum cannot overflow for any 64-bit fields. "1", "02", "03" and "5" give 3723 + 500 /
// 1000 = 3723.5.
double total_seconds(const QString &h, const QString &m, const QString &s, const QString &frac)
{
    // Whole seconds are summed exactly before the fraction is added, as integers would be.
    const __int128 whole = static_cast<__int128>(int_field(h)) * 3600 +
                           static_cast<__int128>(int_field(m)) * 60 + int_field(s);
    const long long ms = int_field(three_digit_fraction(frac));
    return static_cast<double>(whole) + static_cast<double>(ms) / 1000.0;
}

// Hours (as many digits as needed) and the rest of round(seconds * 1000)
// milliseconds, for any finite seconds >= 0: past the range of a 64-bit
// count the product is a whole number, divided here in decimal digits.
struct MsFields
{
    QString hours;
    long long minutes = 0;
    long long seconds = 0;
    long long millis = 0;
};

MsFields split_ms(double seconds)
{
    if (!std::isfinite(seconds))
        throw std::invalid_argument("cannot convert a value that is not finite to milliseconds");
    const double product = seconds * 1000.0;
    long long rem = 0;
    MsFields f;
    // The limit lies below 2^63, about 9.22e18, so the rounded count fits a long long.
    if (product < 9.0e18) {
        const long long total = rounded_ms(seconds);
        f.hours = QString::number(total / 3600000);
        rem = total % 3600000;
    } else {
        // The product's digits; where it overflows, the seconds' digits times 1000.
        const bool overflows = !std::isfinite(product);
        // The largest double has 309 digits before the point, so the buffer holds any finite
        // value.
        char buf[400];
        const auto res = std::to_chars(buf, buf + sizeof buf, overflows ? seconds : product,
                                       std::chars_format::fixed, 0);
        std::string digits(buf, res.ptr);
        if (overflows)
            digits += "000";
        std::string quotient;
        long long carry = 0;
        // Long division by the milliseconds of an hour, one digit at a time. The carry stays below
        // 3600000, so each quotient digit is at most 9 and nothing overflows. The digits 7200001
        // would give the quotient 2 and the remainder 1; leading zeros are not stored.
        for (const char d : digits) {
            carry = carry * 10 + (d - '0');
            const long long digit = carry / 3600000;
            carry %= 3600000;
            if (!quotient.empty() || digit != 0)
                quotient.push_back(char('0' + digit));
        }
        f.hours = QString::fromLatin1(quotient.empty() ? std::string("0") : quotient);
        rem = carry;
    }
    // The remainder is below one hour: 123004 splits into 2 minutes, 3 seconds and 4 milliseconds.
    f.minutes = rem / 60000;
    f.seconds = rem % 60000 / 1000;
    f.millis = rem % 1000;
    return f;
}

} // namespace

QString ms_to_hms_ms(long long ms)
{
    if (ms < 0)
        ms = 0;
    const long long whole = ms / 1000;
    const long long minutes = whole / 60;
    return fields_text(minutes / 60, minutes % 60, whole % 60, ms % 1000, QLatin1Char('.'));
}

QString seconds_to_hms_ms_signed(double x)
{
    // The sign is kept apart because split_ms() takes only non-negative input: -1.5 gives
    // "-00:00:01.500".
    const QString sign = x < 0.0 ? QStringLiteral("-") : QString();
    const MsFields f = split_ms(std::fabs(x));
    return sign + fields_text(f.hours, f.minutes, f.seconds, f.millis, QLatin1Char('.'));
}

QString seconds_to_hms_ms_signed(const QVariant &seconds)
{
    double x = 0.0;
    if (variant_is_number(seconds) || variant_is_bool(seconds) || variant_is_text(seconds))
        x = variant_number_or_text_to_double(seconds).value_or(0.0);
    return seconds_to_hms_ms_signed(x);
}

QString seconds_to_srt_time(double x)
{
    // NaN fails this test, stays as it is and makes split_ms() throw.
    if (x < 0.0)
        x = 0.0;
    const MsFields f = split_ms(x);
    return fields_text(f.hours, f.minutes, f.seconds, f.millis, QLatin1Char(','));
}

double srt_time_to_seconds(const QString &t)
{
    QString work = py::strip(t);
    // With one separator left, the split below handles both "1.5" and "1,5".
    work.replace(QLatin1Char('.'), QLatin1Char(','));
    const QStringList parts = work.split(QLatin1Char(':'));
    QString h;
    QString m;
    QString rest;
    if (parts.size() == 3) {
        h = parts[0];
        m = parts[1];
        rest = parts[2];
    } else if (parts.size() == 2) {
        // Two fields are minutes and seconds: "1:02,5" gives 60 + 2 + 0.5 = 62.5.
        h = QStringLiteral("0");
        m = parts[0];
        rest = parts[1];
    } else {
        throw std::invalid_argument(("Invalid subtitle time: " + t).toStdString());
    }
    QString s = rest;
    // Stays in use when there is no comma, so whole seconds are accepted.
    QString frac = QStringLiteral("0");
    const qsizetype comma = rest.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        s = rest.left(comma);
        frac = rest.mid(comma + 1);
    }
    return total_seconds(h, m, s, frac);
}

double hms_ms_to_seconds(const QString &t)
{
    const QString work = py::strip(t);
    if (work.isEmpty())
        throw std::invalid_argument("empty time");
    // Texts with a comma may also have two fields, as the SRT reader allows; from here on exactly
    // three are required.
    if (work.contains(QLatin1Char(',')))
        return srt_time_to_seconds(work);
    const QStringList parts = work.split(QLatin1Char(':'));
    if (parts.size() != 3)
        throw std::invalid_argument(
            ("expected 3 time fields, got " + QString::number(parts.size())).toStdString());
    if (work.contains(QLatin1Char('.'))) {
        const QStringList sec = parts[2].split(QLatin1Char('.'));
        // A dot outside the last field leaves one piece here and is refused as well.
        if (sec.size() != 2)
            throw std::invalid_argument(
                ("expected seconds and fraction, got " + QString::number(sec.size()) + " pieces")
                    .toStdString());
        return total_seconds(parts[0], parts[1], sec[0], sec[1]);
    }
    const __int128 whole = static_cast<__int128>(int_field(parts[0])) * 3600 +
                           static_cast<__int128>(int_field(parts[1])) * 60 + int_field(parts[2]);
    return static_cast<double>(whole);
}

double _parse_float(const QVariant &s, double default_value, double lo, double hi)
{
    double v = 0.0;
    if (variant_is_number(s)) {
        v = variant_number_or_text_to_double(s).value_or(default_value);
    } else if (variant_is_text(s)) {
        const QString text = py::strip(s.toString());
        if (text.isEmpty())
            return default_value;
        const auto parsed = py::parse_float(text);
        if (!parsed)
            return default_value;
        v = *parsed;
    } else {
        return default_value;
    }
    // NaN would pass both bound tests; callers need a value within the bounds.
    if (std::isnan(v))
        return default_value;
    // Infinities end here too: a positive one gives hi, a negative one lo.
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

} // namespace purlo
