#pragma once

// Python behaviour the program's formats were defined against: white space,
// number reading and writing, rounding, clamps and Unicode text rules. Every
// area calls these; nothing else re-implements them.

#include <QString>
#include <QStringList>

#include <optional>

namespace purlo::py {

// str.isspace / str.strip with no argument (wider than QChar::isSpace).
bool is_space(char32_t c);
QString strip(const QString &s);
QString lstrip(const QString &s);
QString rstrip(const QString &s);

// float(text) and int(text): blanks around, sign, '_' between digits, digits
// of any script; the whole text must match. None when Python would raise.
std::optional<double> parse_float(const QString &text);
std::optional<long long> parse_int(const QString &text);

// repr(float): shortest round-trip digits, fixed notation for decimal
// exponents -4..15 (with ".0" for whole numbers), else "1e-05" / "1e+16".
QString repr_float(double value);
// str() of a number as Python would print it: ints without ".0".
QString repr_int(long long value);

// round(x) / round(x, n): ties to even on the exact double.
double round_half_even(double value, int ndigits = 0);
long long round_to_int(double value);
// "%.Nf" correctly rounded from the exact binary value.
QString fixed(double value, int decimals);

// max(lo, min(hi, v)) in Python's argument order: NaN lands on hi and -0.0
// becomes +0.0 when lo is 0.0.
double clamp(double value, double lo, double hi);

// Unicode rules (ICU): full case folding, NFKC, full lower-casing, title case,
// and str.splitlines() boundaries.
QString casefold(const QString &s);
QString nfkc(const QString &s);
QString lower(const QString &s);
QString title(const QString &s);
QStringList splitlines(const QString &s, bool keepends = false);

} // namespace purlo::py
