/*
 * Measures cut results by running ffmpeg and parsing its text output. decoded_frames gives a hash
 * and time per picture, and kept_frame_indices picks from those times the source frames a cut
 * should keep. sync_marks finds where flashes and bursts begin, and burst_minus_flash turns these
 * marks into offsets. A failed ffmpeg run gives an empty result, not an error, so callers must
 * check that there is something to compare.
 */
#include "frame_exact_support.h"

#include "filter_graph_path.h"
#include "media_fixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <optional>

namespace purlo::test {

DecodedFrames decoded_frames(const QString &path)
{
    QByteArray out;
    DecodedFrames frames;
    if (run_program(ffmpeg_path(),
                    {"-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                     "framemd5", "-"},
                    &out) != 0)
        return frames;
    double tb = 0.0;
    static const QRegularExpression tb_re(QStringLiteral("^#tb 0: (\\d+)/(\\d+)"));
    for (const QByteArray &raw : out.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (const auto m = tb_re.match(line); m.hasMatch())
            tb = m.captured(1).toDouble() / m.captured(2).toDouble();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList f = line.split(',');
        if (f.size() < 6)
            continue;
        // framemd5 rows are stream, dts, pts, duration, size, hash. The pts counts time base
        // units: with "#tb 0: 1/25", pts 50 is 2.0 s.
        frames.times.push_back(f[2].trimmed().toDouble() * tb);
        frames.hashes << f[5].trimmed();
    }
    return frames;
}

std::vector<int> kept_frame_indices(const DecodedFrames &source, const std::vector<Range> &keeps)
{
    std::vector<int> kept;
    // Both bounds move down by 0.1 ms to absorb rounding in the times. At 25 fps a range of 1.0 to
    // 2.0 keeps frames 25 to 49, and a frame on the border of two adjoining ranges goes to the
    // later one only. Overlapping ranges would list a frame twice.
    for (const Range &r : keeps)
        for (int i = 0; i < int(source.times.size()); ++i)
            if (source.times[size_t(i)] >= r.start_s() - 1e-4 &&
                source.times[size_t(i)] < r.end_s() - 1e-4)
                kept.push_back(i);
    return kept;
}

SyncMarks sync_marks(const QString &path, double luma, double rms_db)
{
    QTemporaryDir dir;
    const QString vfile = dir.filePath("v.txt");
    const QString afile = dir.filePath("a.txt");
    // 48 samples at 48 kHz make the 1 ms windows, and reset=1 measures each window by itself. The
    // graph needs both a video and an audio stream.
    const QString graph =
        QString("[0:v:0]signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=%1[v];"
                "[0:a:0]aresample=48000,asetnsamples=n=48,astats=metadata=1:reset=1,"
                "ametadata=mode=print:key=lavfi.astats.Overall.RMS_level:file=%2[a]")
            .arg(test::graph_path_value(vfile), test::graph_path_value(afile));
    SyncMarks marks;
    if (run_program(ffmpeg_path(), {"-v", "error", "-i", path, "-filter_complex", graph, "-map",
                                    "[v]", "-map", "[a]", "-f", "null", "-"}) != 0)
        return marks;
    static const QRegularExpression time_re("pts_time:([-0-9.e]+)");
    const auto edges = [](const QString &file, const char *key, double threshold) {
        std::vector<double> out;
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        std::optional<double> t;
        bool above = false;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            const auto m = time_re.match(line);
            if (m.hasMatch()) {
                t = m.captured(1).toDouble();
                continue;
            }
            const int eq = line.indexOf('=');
            // Each value line belongs to the pts_time line before it.
            if (t && line.startsWith(QLatin1String(key)) && eq > 0) {
                bool ok = false;
                const double v = line.mid(eq + 1).toDouble(&ok);
                const bool now = ok && v > threshold;
                // Only the step from below to above counts: luma 16, 235, 235, 16, 235 against 200
                // marks the second and fifth frames. Silence printed as -inf counts as below.
                if (now && !above)
                    out.push_back(*t);
                above = now;
            }
        }
        return out;
    };
    marks.flashes = edges(vfile, "lavfi.signalstats.YAVG", luma);
    marks.bursts = edges(afile, "lavfi.astats.Overall.RMS_level", rms_db);
    return marks;
}

std::vector<double> burst_minus_flash(const SyncMarks &marks)
{
    std::vector<double> out;
    for (const double f : marks.flashes) {
        // Stays infinite when there are no bursts, so a missing burst shows up as a huge offset.
        // For a flash at 1.0 and bursts at 0.9 and 1.02 the result is about 0.02.
        double best = INFINITY;
        for (const double b : marks.bursts)
            if (std::fabs(b - f) < std::fabs(best))
                best = b - f;
        out.push_back(best);
    }
    return out;
}

} // namespace purlo::test
