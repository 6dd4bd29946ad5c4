/*
 * Finds bit rates in two ways: by reading the figure ffprobe reports for a stream or the
 * container, and by measuring it from the packets. For the measured one, ffprobe lists every
 * packet into a temporary file, the listing is folded into byte and time totals per stream, and
 * those totals are cached under a key made from the file and the tool. ffprobe_packet_bitrate then
 * picks one stream's totals by its index and divides bits by seconds. A figure that is missing or
 * unusable comes back as no value, not as zero.
 */
#include "media/bitrates.h"

#include "media/ffprobe_cache.h"
#include "media/media_duration.h"
#include "media/media_input_path.h"
#include "media/probe_values.h"
#include "media/tool_lookup.h"
#include "model/bounded_cache.h"
#include "model/python_semantics.h"
#include "runtime/session_temp.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QTemporaryFile>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace purlo {

namespace {

BoundedCache<QString, PacketStats> &_FFPROBE_PACKET_STATS_CACHE()
{
    static BoundedCache<QString, PacketStats> cache(_FFPROBE_PACKET_STATS_CACHE_MAX);
    return cache;
}

// Running totals of one stream. The times are optional because 0 and negative times are valid and
// must differ from "none seen". max_ts and max_end are kept apart so that the end of the parsing
// can tell whether the latest packet had a duration.
struct Accumulator
{
    long long bytes = 0;
    std::optional<double> min_ts;
    std::optional<double> max_ts;
    std::optional<double> max_end;
    double duration_sum = 0.0;
    long long duration_count = 0;
};

// ffprobe's JSON writes bit_rate as a string such as "128000", so the member is read as text and
// then parsed.
std::optional<long long> bitrate_member(const QJsonValue &v)
{
    return _parse_ffprobe_int(py::strip(_json_text_or_empty(v)));
}

// Infinity and NaN are dropped here, because one of them would spoil the minimum and maximum times
// of the whole stream.
std::optional<double> finite_float(const QString &text)
{
    const auto d = py::parse_float(text);
    if (d && std::isfinite(*d))
        return d;
    return std::nullopt;
}

} // namespace

// Goes through a real number, so "128000.9" gives 128000 and "-1.5" gives -1.
std::optional<long long> _parse_ffprobe_int(const QString &out)
{
    const QString t = py::strip(out);
    if (t.isEmpty() || py::lower(t) == u"n/a")
        return std::nullopt;
    const auto d = py::parse_float(t);
    if (!d || !std::isfinite(*d))
        return std::nullopt;
    const double whole = std::trunc(*d);
    // A long long ends near 9.22e18, and casting a larger real is undefined, so the limit lies
    // just inside.
    if (whole < -9.2e18 || whole > 9.2e18)
        return std::nullopt;
    return static_cast<long long>(whole);
}

std::optional<long long> ffprobe_stream_bitrate(const QString &video,
                                                const QString &stream_selector)
{
    const auto stream = _ffprobe_first_stream_cached(video, stream_selector);
    if (!stream || stream->isEmpty())
        return std::nullopt;
    return bitrate_member(stream->value(QStringLiteral("bit_rate")));
}

std::optional<long long> ffprobe_format_bitrate(const QString &video)
{
    const ProbeDocument doc = _ffprobe_media_json(video);
    const QJsonValue fmt = doc->value(QStringLiteral("format"));
    const QJsonObject format = fmt.isObject() ? fmt.toObject() : QJsonObject();
    return bitrate_member(format.value(QStringLiteral("bit_rate")));
}

// Folds the listing line by line, so memory grows with the number of streams and not of packets.
PacketStats _parse_packet_listing_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            ("Could not read the packet listing: " + file.errorString()).toStdString());

    // `slot` maps a stream index to a position in `order`. Positions stay right when the vector
    // grows and moves its elements; pointers would not.
    std::vector<std::pair<long long, Accumulator>> order;
    QHash<long long, size_t> slot;
    long long line_no = 0;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        if (line_no % 512 == 0)
            _raise_if_thread_subprocess_cancelled();
        ++line_no;
        const QString line = py::strip(QString::fromUtf8(raw));
        if (line.isEmpty())
            continue;
        // A line such as "stream_index=0|size=1000|pts_time=1.5" becomes three fields. The split
        // is at the first "=", and a part without one is skipped.
        QHash<QString, QString> fields;
        for (const QString &part : line.split(u'|')) {
            const qsizetype eq = part.indexOf(u'=');
            if (eq < 0)
                continue;
            fields.insert(py::strip(part.left(eq)), py::strip(part.mid(eq + 1)));
        }
        const auto index = py::parse_int(fields.value(QStringLiteral("stream_index")));
        const auto size = py::parse_int(fields.value(QStringLiteral("size")));
        // Without a usable index and size the packet is left out entirely, its times and duration
        // included.
        if (!index || !size || *index < 0 || *size < 0)
            continue;
        auto found = slot.constFind(*index);
        if (found == slot.constEnd()) {
            found = slot.insert(*index, order.size());
            order.push_back({*index, Accumulator{}});
        }
        Accumulator &acc = order[found.value()].second;
        // Sizes come from a child's output: a sum past the range saturates.
        if (__builtin_add_overflow(acc.bytes, *size, &acc.bytes))
            acc.bytes = std::numeric_limits<long long>::max();

        double duration = 0.0;
        // A missing, zero or negative duration leaves 0: the packet then ends where it starts and
        // does not pull down the mean used below.
        if (const auto d = py::parse_float(fields.value(QStringLiteral("duration_time")));
            d && *d > 0) {
            duration = *d;
            acc.duration_sum += *d;
            acc.duration_count += 1;
        }
        // Presentation time first, decoding time as the fallback. A packet with neither has
        // already added its bytes and duration; it only stays out of the time span.
        std::optional<double> ts = finite_float(fields.value(QStringLiteral("pts_time")));
        if (!ts)
            ts = finite_float(fields.value(QStringLiteral("dts_time")));
        if (!ts)
            continue;
        // Packets are listed in decoding order, where presentation times can step back, so the
        // first and last lines do not bound the span.
        acc.min_ts = acc.min_ts ? std::min(*acc.min_ts, *ts) : *ts;
        acc.max_ts = acc.max_ts ? std::max(*acc.max_ts, *ts) : *ts;
        const double end = *ts + duration;
        acc.max_end = acc.max_end ? std::max(*acc.max_end, end) : end;
    }

    PacketStats stats;
    for (const auto &[index, acc] : order) {
        PacketStreamStats s;
        s.total_bytes = std::max<long long>(acc.bytes, 0);
        s.duration_sum_s = std::max(acc.duration_sum, 0.0);
        if (acc.min_ts && acc.max_ts) {
            // Packets at 0, 1 and 2 s with durations 1, 1 and none give max_ts 2 and max_end 2.
            // The end becomes 2 + 2/2 = 3, so the span is 3 s and not 2.
            double end = acc.max_end.value_or(*acc.max_ts);
            // The last packets carry no duration: give the last one the mean.
            if (!(end > *acc.max_ts) && acc.duration_count > 0)
                end = *acc.max_ts + acc.duration_sum / double(acc.duration_count);
            s.timeline_span_s = std::max(end - *acc.min_ts, 0.0);
        }
        stats[index] = s;
    }
    return stats;
}

// The time-out is not part of the key: an empty map stored after a short one also answers later
// calls that allow more time.
PacketStatsPtr _ffprobe_packet_stream_stats(const QString &video, double timeout_s)
{
    // Outside the try block, so an error from the tool look-up reaches the caller and is not
    // cached as a failed scan.
    const QString ffprobe = require_tool(QStringLiteral("ffprobe"));
    const QString key = _ffprobe_media_cache_key(video, ffprobe);
    if (PacketStatsPtr hit = _FFPROBE_PACKET_STATS_CACHE().get(key))
        return hit;

    PacketStats stats;
    try {
        // ffprobe writes the listing straight into a file in our private
        // temporary folder, read back line by line; the file goes when this
        // block ends, on every path.
        QTemporaryFile listing(
            QDir(_purlo_session_temp_dir()).filePath(QStringLiteral("packets-XXXXXX.txt")));
        if (!listing.open())
            throw std::runtime_error(
                ("Could not create the packet listing file: " + listing.errorString())
                    .toStdString());
        // Only the unique name is needed from here on; the file itself stays until `listing` is
        // destroyed.
        listing.close();

        StartOptions options;
        options.stdout_ = Redirect::DevNull;
        options.stderr_ = Redirect::DevNull;
        options.timeout = Timeout::of(timeout_s);
        // The compact settings drop the section name but keep the keys, which gives the
        // "key=value|..." lines the parser relies on.
        const ProcessResult result =
            _run({ffprobe, QStringLiteral("-v"), QStringLiteral("error"),
                  QStringLiteral("-show_packets"), QStringLiteral("-show_entries"),
                  QStringLiteral("packet=stream_index,size,pts_time,dts_time,duration_time"),
                  QStringLiteral("-of"), QStringLiteral("compact=p=0:nk=0"), QStringLiteral("-o"),
                  listing.fileName(), _ffmpeg_input_path(video)},
                 options);
        // Tested before parsing, so a listing cut short by an error never passes for a full one.
        if (result.returncode != 0)
            throw std::runtime_error(
                ("ffprobe packet scan failed with exit " + QString::number(result.returncode))
                    .toStdString());
        stats = _parse_packet_listing_file(listing.fileName());
    } catch (const std::exception &e) {
        // Only std::exception ends as an empty map; anything else thrown passes through before the
        // store.
        log_exception(e);
        stats.clear();
    }

    return _FFPROBE_PACKET_STATS_CACHE().store(key, std::move(stats));
}

// Bytes times 8 over seconds: 1500000 bytes in 60 s give 200000 bits per second.
std::optional<long long> ffprobe_packet_bitrate(const QString &video,
                                                const QString &stream_selector, double timeout_s)
{
    const auto stream = _ffprobe_first_stream_cached(video, stream_selector);
    if (!stream || stream->isEmpty())
        return std::nullopt;
    // The totals are keyed by the stream's index in the container, not by its place in the
    // selector: "a:1" may well be stream 2.
    const QJsonValue index_value = stream->value(QStringLiteral("index"));
    if (index_value.isUndefined() || index_value.isNull())
        return std::nullopt;
    const auto index = _json_int(index_value, false);
    if (!index)
        return std::nullopt;

    const PacketStatsPtr stats = _ffprobe_packet_stream_stats(video, timeout_s);
    const auto it = stats->find(*index);
    if (it == stats->end())
        return std::nullopt;
    const PacketStreamStats &s = it->second;

    // The timeline span comes first, then the summed durations; the probe's stream duration is
    // asked for only when both are zero.
    double duration = s.timeline_span_s != 0.0  ? s.timeline_span_s
                      : s.duration_sum_s != 0.0 ? s.duration_sum_s
                                                : 0.0;
    if (!(duration > 0))
        duration = ffprobe_stream_duration(video, stream_selector).value_or(0.0);
    if (s.total_bytes <= 0 || !(duration > 0))
        return std::nullopt;
    // Converted to double before the multiplication, since a saturated byte total times 8 would
    // overflow an integer.
    const double bps = double(s.total_bytes) * 8.0 / duration;
    // A rate no integer holds is no rate.
    if (!(bps < 9.0e18))
        return std::nullopt;
    // A rate that rounds to zero is dropped: 1 byte over 100 s is 0.08, so there is no value.
    const long long bitrate = py::round_to_int(bps);
    if (bitrate > 0)
        return bitrate;
    return std::nullopt;
}

int _ffprobe_packet_stats_cache_size()
{
    return static_cast<int>(_FFPROBE_PACKET_STATS_CACHE().size());
}

void _ffprobe_packet_stats_cache_clear()
{
    _FFPROBE_PACKET_STATS_CACHE().clear();
}

} // namespace purlo
