#include "export/mpegts_times.h"

#include "export/stream_timeline.h"
#include "model/python_semantics.h"

namespace purlo {

namespace {

// More than any decoding delay, so no packet is written before 0.
constexpr double kLeastStartS = 0.5;

} // namespace

bool is_mpegts_suffix(const QString &suffix)
{
    static const QStringList kSuffixes{".ts", ".m2ts", ".mts"};
    return kSuffixes.contains(suffix, Qt::CaseInsensitive);
}

QStringList mpegts_source_times_args(const QString &source, const QString &out_suffix)
{
    if (!is_mpegts_suffix(out_suffix))
        return {};
    const double start = stream_starts(source).origin_s;
    if (!(start >= kLeastStartS))
        return {};
    return {QStringLiteral("-mpegts_copyts"), QStringLiteral("1"),
            QStringLiteral("-output_ts_offset"), py::fixed(start, 6)};
}

} // namespace purlo
