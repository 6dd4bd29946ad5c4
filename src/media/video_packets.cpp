/*
 * Runs ffprobe and ffmpeg on a video's first video stream and turns their text output into
 * packets, frame times and HEVC parameter texts. Command building and parsing are kept apart from
 * running, so the parsers work on any captured text. The packet list, in decoding order, is what
 * clean_copy_start_times needs to find the key frames where a stream copy can begin. The runs are
 * bounded by the caller's time-out, while the format start time comes from the cached probe.
 */
#include "media/video_packets.h"

#include "media/ffprobe_cache.h"
#include "media/media_input_path.h"
#include "media/tool_lookup.h"
#include "model/python_semantics.h"
#include "runtime/subprocess.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <set>

namespace purlo {

QStringList ffprobe_video_packets_command(const QString &video)
{
    // The input path has to stay the last argument, because ffprobe_video_packets_near inserts its
    // options just before it. "csv=p=0" leaves out the section name, so the time is the first
    // field of a line.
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
        // "0.040000,1834,K__" gives time 0.04, size 1834 and key true. Lines with fewer than three
        // fields, blank ones included, are skipped.
        const QStringList fields = py::strip(raw).split(u',');
        if (fields.size() < 3)
            continue;
        VideoPacket p;
        // A time such as "N/A" leaves pts_s unset but keeps the packet, so later code must test it
        // before use; an unreadable size becomes -1.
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

std::vector<double> clean_copy_start_times(const std::vector<VideoPacket> &packets)
{
    // One packet without a time makes the display order unknowable, so no start is offered at all.
    for (const VideoPacket &p : packets)
        if (!p.pts_s)
            return {};
    // The earliest time shown after each packet in decoding order.
    std::vector<double> later_min(packets.size() + 1, INFINITY);
    // Filled from the back: entry i is the smallest time from packet i onward, and the extra last
    // entry stays infinite so that the final packet has nothing after it to fail against.
    for (std::size_t i = packets.size(); i-- > 0;)
        later_min[i] = std::min(later_min[i + 1], *packets[i].pts_s);
    std::vector<double> starts;
    double earlier_max = -INFINITY;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const double t = *packets[i].pts_s;
        // A start needs every packet decoded before it to be shown earlier and every packet
        // decoded after it to be shown later. For times 0K 2 1 3K 5 4 the starts are 0 and 3. For
        // 0K 1 4K 2 3 the key at 4 is refused, since 2 and 3 are decoded after it but shown before
        // it. Equal times are refused too.
        if (packets[i].key && earlier_max < t && later_min[i + 1] > t)
            starts.push_back(t);
        earlier_max = std::max(earlier_max, t);
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

QStringList hevc_decoding_parameters_of(const QString &trace_log)
{
    // "[trace_headers @ 0x…] Sequence Parameter Set", then one line a syntax
    // element: "[trace_headers @ 0x…] 124  pic_width_in_luma_samples  0…01 = 320".
    static const QRegularExpression traced(QStringLiteral("^\\[trace_headers @ [^\\]]*\\] (.*)$"));
    // Captures the name and the decimal value; the bit position and the raw bits are dropped, so
    // the same setting at another position gives the same text.
    static const QRegularExpression element(QStringLiteral("^\\d+\\s+(\\S+)\\s+[01]+ = (-?\\d+)$"));
    static const QStringList set_titles{QStringLiteral("Video Parameter Set"),
                                        QStringLiteral("Sequence Parameter Set"),
                                        QStringLiteral("Picture Parameter Set")};
    // A set merges repeated headers and sorts them, so the result does not depend on how often or
    // in what order they occur.
    std::set<QString> blocks;
    QString block;
    bool in_set = false;
    bool skipping = false;
    // Stores the block when it belongs to a parameter set and resets all three variables, so
    // skipping cannot leak from one set into the next.
    const auto close_block = [&] {
        if (in_set && !block.isEmpty())
            blocks.insert(block);
        block.clear();
        in_set = false;
        skipping = false;
    };
    for (const QString &raw : py::splitlines(trace_log)) {
        const QRegularExpressionMatch line = traced.match(raw.trimmed());
        if (!line.hasMatch())
            continue;
        const QString text = line.captured(1).trimmed();
        const QRegularExpressionMatch e = element.match(text);
        // Any traced line that is not an element ends the current block, which keeps elements of
        // slices and other units out of the sets.
        if (!e.hasMatch()) {
            // A title: a set, or any other unit or packet.
            close_block();
            if (set_titles.contains(text)) {
                in_set = true;
                block = text + u'\n';
            }
            continue;
        }
        if (!in_set)
            continue;
        const QString name = e.captured(1);
        // Display and timing facts, not decoding ones.
        if (name == u"vui_parameters_present_flag" || name == u"vps_timing_info_present_flag")
            skipping = true;
        // Skipping ends at the extension flag. This test comes before the one below, so the flag
        // itself is kept, while the flag that began the skipping is left out.
        if (name == u"sps_extension_present_flag" || name == u"vps_extension_flag")
            skipping = false;
        if (skipping || name.endsWith(u"level_idc") || name.startsWith(u"rbsp_"))
            continue;
        block += name + QStringLiteral(" = ") + e.captured(2) + u'\n';
    }
    // The last block has no title after it to close it.
    close_block();
    return QStringList(blocks.begin(), blocks.end());
}

QStringList ffmpeg_hevc_decoding_parameters(const QString &ffmpeg, const QString &video,
                                            double timeout_s)
{
    StartOptions options;
    options.text = true;
    // ffmpeg writes its log to stderr, and the trace lines are part of that log, so both streams
    // are read as one text.
    options.stderr_ = Redirect::Stdout;
    options.timeout = Timeout::of(timeout_s);
    // The trace_headers filter prints the header elements, and "-v trace" lets those lines
    // through. Copying a single frame into the null output reads the headers without decoding or
    // writing a file.
    return hevc_decoding_parameters_of(
        _check_output({ffmpeg, QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                       QStringLiteral("-v"), QStringLiteral("trace"), QStringLiteral("-i"),
                       _ffmpeg_input_path(video), QStringLiteral("-map"), QStringLiteral("0:v:0"),
                       QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-frames:v"),
                       QStringLiteral("1"), QStringLiteral("-bsf:v"),
                       QStringLiteral("trace_headers"), QStringLiteral("-f"),
                       QStringLiteral("null"), QStringLiteral("-")},
                      options)
            .as_text());
}

std::vector<VideoPacket> ffprobe_video_packets_near(const QString &video,
                                                    const std::vector<Range> &windows,
                                                    double timeout_s)
{
    std::vector<Range> sorted = windows;
    std::sort(sorted.begin(), sorted.end(),
              [](const Range &a, const Range &b) { return a.start_s() < b.start_s(); });
    // Windows 12.5 to 14 and -1 to 3 become "0.000000%3.000000,12.500000%14.000000": sorted by
    // start, with negative times raised to 0.
    QStringList intervals;
    for (const Range &r : sorted)
        intervals << py::fixed(std::max(0.0, r.start_s()), 6) + QStringLiteral("%") +
                         py::fixed(std::max(0.0, r.end_s()), 6);
    // Without windows there is nothing to read, so ffprobe is not started.
    if (intervals.isEmpty())
        return {};
    QStringList cmd = ffprobe_video_packets_command(video);
    // Both inserts go just before the path, so the option is followed by its value and the path
    // stays last.
    cmd.insert(cmd.size() - 1, QStringLiteral("-read_intervals"));
    cmd.insert(cmd.size() - 1, intervals.join(u','));
    StartOptions options;
    options.text = true;
    options.timeout = Timeout::of(timeout_s);
    // A window that seeks back into the one before reads its packets again.
    std::vector<VideoPacket> packets;
    std::set<double> seen;
    // The first packet with a given time is kept and later ones are dropped; packets without a
    // time cannot be compared and are all kept.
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
    // The start is raised to 0 when negative, but the end is passed on as given.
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
        // Only the first field is the time; a line may carry further fields or a trailing comma.
        // Times keep ffprobe's output order, and none is dropped for lying outside the asked
        // interval.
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
    // ffprobe writes start_time as a JSON string, and its sign is kept: "-0.023000" gives -0.023.
    // A missing or unreadable value counts as a start at 0.
    const auto t = py::parse_float(start.toString());
    return t && std::isfinite(*t) ? *t : 0.0;
}

} // namespace purlo
