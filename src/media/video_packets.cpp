#include "media/video_packets.h"

#include "media/ffprobe_cache.h"
#include "media/media_input_path.h"
#include "media/tool_lookup.h"
#include "model/python_semantics.h"
#include "runtime/subprocess.h"

#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <set>

namespace purlo {

QStringList ffprobe_video_packets_command(const QString &video)
{
    return {require_tool(QStringLiteral("ffprobe")),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-select_streams"),
            QStringLiteral("v:0"),
            QStringLiteral("-show_entries"),
            QStringLiteral("packet=pts_time,size,flags"),
            QStringLiteral("-of"),
            QStringLiteral("csv=p=0"),
            _ffmpeg_input_path(video)};
}

std::vector<VideoPacket> parse_video_packets(const QString &ffprobe_output)
{
    std::vector<VideoPacket> packets;
    for (const QString &raw : py::splitlines(ffprobe_output)) {
        const QStringList fields = py::strip(raw).split(u',');
        if (fields.size() < 3)
            continue;
        VideoPacket p;
        if (const auto t = py::parse_float(py::strip(fields[0])); t && std::isfinite(*t))
            p.pts_s = *t;
        p.size = py::parse_int(py::strip(fields[1])).value_or(-1);
        p.key = fields[2].contains(u'K');
        packets.push_back(p);
    }
    return packets;
}

std::vector<VideoPacket> ffprobe_video_packets(const QString &video, double timeout_s)
{
    StartOptions options;
    options.text = true;
    options.timeout = Timeout::of(timeout_s);
    return parse_video_packets(
        _check_output(ffprobe_video_packets_command(video), options).as_text());
}

std::vector<VideoPacket> ffprobe_video_packets_near(const QString &video,
                                                    const std::vector<Range> &windows,
                                                    double timeout_s)
{
    std::vector<Range> sorted = windows;
    std::sort(sorted.begin(), sorted.end(),
              [](const Range &a, const Range &b) { return a.start_s() < b.start_s(); });
    QStringList intervals;
    for (const Range &r : sorted)
        intervals << py::fixed(std::max(0.0, r.start_s()), 6) + QStringLiteral("%") +
                         py::fixed(std::max(0.0, r.end_s()), 6);
    if (intervals.isEmpty())
        return {};
    QStringList cmd = ffprobe_video_packets_command(video);
    cmd.insert(cmd.size() - 1, QStringLiteral("-read_intervals"));
    cmd.insert(cmd.size() - 1, intervals.join(u','));
    StartOptions options;
    options.text = true;
    options.timeout = Timeout::of(timeout_s);
    // A window that seeks back into the one before reads its packets again.
    std::vector<VideoPacket> packets;
    std::set<double> seen;
    for (VideoPacket &p : parse_video_packets(_check_output(cmd, options).as_text()))
        if (!p.pts_s || seen.insert(*p.pts_s).second)
            packets.push_back(std::move(p));
    return packets;
}

std::vector<double> ffprobe_decoded_frame_times(const QString &video, double from_s, double to_s,
                                                double timeout_s)
{
    const QString ffprobe = require_tool(QStringLiteral("ffprobe"));
    StartOptions options;
    options.text = true;
    options.timeout = Timeout::of(timeout_s);
    const QString interval =
        py::fixed(std::max(0.0, from_s), 6) + QStringLiteral("%") + py::fixed(to_s, 6);
    const QString out =
        _check_output({ffprobe, QStringLiteral("-v"), QStringLiteral("error"),
                       QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                       QStringLiteral("-read_intervals"), interval, QStringLiteral("-show_entries"),
                       QStringLiteral("frame=best_effort_timestamp_time"), QStringLiteral("-of"),
                       QStringLiteral("csv=p=0"), _ffmpeg_input_path(video)},
                      options)
            .as_text();
    std::vector<double> times;
    for (const QString &raw : py::splitlines(out)) {
        const QString field = py::strip(raw.section(u',', 0, 0));
        if (const auto t = py::parse_float(field); t && std::isfinite(*t))
            times.push_back(*t);
    }
    return times;
}

double ffprobe_format_start_time(const QString &video)
{
    const ProbeDocument doc = _ffprobe_media_json(video);
    const QJsonValue start =
        doc->value(QStringLiteral("format")).toObject().value(QStringLiteral("start_time"));
    const auto t = py::parse_float(start.toString());
    return t && std::isfinite(*t) ? *t : 0.0;
}

} // namespace purlo
