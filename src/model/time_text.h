#pragma once

// Time texts: HH:MM:SS.mmm for display and ranges files, HH:MM:SS,mmm for SRT,
// their readers, and the lenient bounded reader of decimal settings.
// Milliseconds are rounded with ties to even; readers throw
// std::invalid_argument on malformed text.

#include <QString>
#include <QVariant>

namespace purlo {

QString ms_to_hms_ms(long long ms);
// A number, a decimal text, or anything else (read as 0.0). Throws on inf/NaN.
QString seconds_to_hms_ms_signed(const QVariant &seconds);
QString seconds_to_hms_ms_signed(double seconds);
// Throws on inf/NaN.
QString seconds_to_srt_time(double x);
double srt_time_to_seconds(const QString &t);
double hms_ms_to_seconds(const QString &t);
// `default` comes back unclamped; a text reading as NaN also gives `default`.
double _parse_float(const QVariant &s, double default_value, double lo, double hi);

} // namespace purlo
