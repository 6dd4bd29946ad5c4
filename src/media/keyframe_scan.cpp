/*
 * Runs ffprobe as a child process and turns its CSV text into a sorted list of seconds. The first
 * command decodes key frames only and prints one timestamp per frame; a time-out repeats the same
 * command under the retry limit. If no usable time comes out, a second kind of command lists
 * packets instead, which needs no decoding. Failures of the first command other than time-outs go
 * straight to the caller.
 */
#include "media/keyframe_scan.h"

#include "media/media_input_path.h"
#include "media/tool_lookup.h"
#include "model/python_semantics.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace purlo
{

namespace
{

QString run_text(const QStringList &cmd, double timeout_s)
{
    StartOptions options;
    options.text = true;
    options.timeout = Timeout::of(timeout_s);
    return _check_output(cmd, options).as_text();
}

// Cuts toward zero, so the error text holds integers: 90.9 becomes "90".
QString whole_seconds(double s)
{
    return QString::number(static_cast<long long>(std::trunc(s)));
}

} // namespace

std::vector<double> ffprobe_keyframes(const QString &video, bool allow_packet_fallback,
                                      double first_timeout_s, double retry_timeout_s,
                                      double packet_timeout_s)
{
    const QString ffprobe = require_tool(QStringLiteral("ffprobe"));
    const QString input = _ffmpeg_input_path(video);
    // "nokey" makes the decoder drop the frames that are not key frames, so the run costs far less
    // than a full decode. The best-effort timestamp still gives a time for many frames that have
    // no pts of their own.
    const QStringList cmd = {ffprobe,
                             QStringLiteral("-v"),
                             QStringLiteral("error"),
                             QStringLiteral("-select_streams"),
                             QStringLiteral("v:0"),
                             QStringLiteral("-skip_frame"),
                             QStringLiteral("nokey"),
                             QStringLiteral("-show_entries"),
                             QStringLiteral("frame=best_effort_timestamp_time"),
                             QStringLiteral("-of"),
                             QStringLiteral("csv=p=0"),
                             input};

    QString out;
    try {
        out = run_text(cmd, first_timeout_s);
    } catch (const ProcessTimeoutError &) {
        try {
            out = run_text(cmd, retry_timeout_s);
        } catch (const ProcessTimeoutError &) {
            // Must be thrown inside the inner handler: the exception nested is the one being
            // handled there, the retry's time-out and not the first one's.
            std::throw_with_nested(
                std::runtime_error(("KEYFRAME_TIMEOUT:" + whole_seconds(first_timeout_s) + ":" +
                                    whole_seconds(retry_timeout_s))
                                       .toStdString()));
        }
    }

    std::vector<double> times;
    for (const QString &raw : py::splitlines(out)) {
        const QString line = py::strip(raw);
        if (line.isEmpty())
            continue;
        // A frame with side data ends its line with an empty extra field
        // ("0.000000,"), so only the first field is the time.
        const QString field = py::strip(line.section(u',', 0, 0));
        // A "nan" would leave the list unsortable.
        if (const auto t = py::parse_float(field); t && !std::isnan(*t))
            times.push_back(*t);
    }

    // Also reached when the first run printed lines but none of them held a number.
    if (times.empty() && allow_packet_fallback) {
        try {
            const QString packets = run_text(
                {ffprobe, QStringLiteral("-v"), QStringLiteral("error"),
                 QStringLiteral("-select_streams"), QStringLiteral("v:0"),
                 QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,dts_time,flags"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), input},
                packet_timeout_s);
            for (const QString &raw : py::splitlines(packets)) {
                const QString line = py::strip(raw);
                if (line.isEmpty())
                    continue;
                QStringList parts = line.split(u',');
                for (QString &p : parts)
                    p = py::strip(p);
                // A row such as "1.001000,0.960000,K__" splits into pts, dts and flags; a shorter
                // one has no flags to test.
                if (parts.size() < 3)
                    continue;
                if (!parts[2].contains(u'K'))
                    continue;
                const QString pts = parts[0];
                // A packet without a pts gives its dts: "N/A,0.960000,K__" counts as 0.96.
                const QString chosen =
                    (!pts.isEmpty() && py::lower(pts) != u"n/a") ? pts : parts[1];
                const auto t = py::parse_float(chosen);
                // Negative times are dropped here, though the frame run keeps them; NaN fails this
                // comparison as well.
                if (t && *t >= 0)
                    times.push_back(*t);
            }
        } catch (const std::exception &e) {
            log_exception(e);
        }
    }

    // Packets are listed in decoding order, so their display times need not ascend.
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace purlo
