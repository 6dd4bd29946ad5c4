/*
 * Measures media files by running ffmpeg and examining what it leaves behind: raw luma planes for
 * the pixel statistics, printed metadata for the times of a flash and a burst, and the exit code
 * for decodability. The frame readers return an empty frame or list when ffmpeg fails, so callers
 * need to check that before measuring. The statistics take frames already in memory and do not
 * compare their sizes.
 */
#include "video_frame_metrics.h"

#include "filter_graph_path.h"
#include "media_fixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>

namespace purlo::test {

namespace {

// QRect's right() and bottom() are the last pixels within it, hence <=: a rect at x 10 with width
// 4 covers 10 to 13.
bool inside(const QRect &r, int x, int y)
{
    return x >= r.left() && x <= r.right() && y >= r.top() && y <= r.bottom();
}

// Walks the frame, not the rect, so parts of the rect beyond the frame are skipped. With `outside`
// set and an empty rect, the whole frame is visited.
template <typename F> void each_pixel(const GrayFrame &f, const QRect &rect, bool outside, F fn)
{
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (inside(rect, x, y) != outside)
                fn(x, y);
}

} // namespace

GrayFrame gray_frame_at(const QString &path, int index)
{
    const ProbeFacts facts = probe_media(path);
    GrayFrame f;
    f.width = facts.width;
    f.height = facts.height;
    // The Y plane as coded: no range conversion on the way.
    const QStringList args{
        "-v",        "error",    "-i",        path,
        "-map",      "0:v:0",    "-vf",       QString("select=eq(n\\,%1)").arg(index),
        "-frames:v", "1",        "-fps_mode", "passthrough",
        "-f",        "rawvideo", "-pix_fmt",  "yuv420p",
        "-"};
    QByteArray out;
    // The Y plane comes first in yuv420p, so the rest of the output is chroma. An index past the
    // last frame yields too few bytes and ends here.
    if (run_program(ffmpeg_path(), args, &out) != 0 || out.size() < f.width * f.height)
        return {};
    f.luma = out.left(f.width * f.height);
    return f;
}

QList<GrayFrame> gray_frames(const QString &path, int first, int last)
{
    const ProbeFacts facts = probe_media(path);
    // The commas are escaped because a filter graph would take them as separators between filters.
    // Passthrough keeps ffmpeg from repeating frames to fill the time that select left out.
    const QStringList args{"-v",        "error",
                           "-i",        path,
                           "-map",      "0:v:0",
                           "-vf",       QString("select=between(n\\,%1\\,%2)").arg(first).arg(last),
                           "-fps_mode", "passthrough",
                           "-f",        "rawvideo",
                           "-pix_fmt",  "yuv420p",
                           "-"};
    QByteArray out;
    QList<GrayFrame> frames;
    if (run_program(ffmpeg_path(), args, &out) != 0)
        return frames;
    const qsizetype luma = qsizetype(facts.width) * facts.height;
    // Both chroma planes have half the width and height, rounded up: a 5x3 frame takes 15 + 2 * (3
    // * 2) = 27 bytes.
    const qsizetype frame_bytes = luma + 2 * (((facts.width + 1) / 2) * ((facts.height + 1) / 2));
    // A video that ends before `last` gives a shorter list, and an incomplete frame at the end is
    // dropped.
    for (qsizetype at = 0; at + frame_bytes <= out.size(); at += frame_bytes)
        frames.append(GrayFrame{facts.width, facts.height, out.mid(at, luma)});
    return frames;
}

double mean_luma(const GrayFrame &f, const QRect &rect, bool outside)
{
    double sum = 0.0;
    long n = 0;
    each_pixel(f, rect, outside, [&](int x, int y) {
        sum += f.at(x, y);
        ++n;
    });
    return n ? sum / n : 0.0;
}

double mean_abs_gradient(const GrayFrame &f, const QRect &rect)
{
    double sum = 0.0;
    long n = 0;
    // The last row and column serve only as neighbours, so nothing outside the rect is read, and a
    // rect one pixel wide or high gives 0. The rect is not clipped and must lie within the frame.
    // A pixel of 10 with 13 to its right and 8 below adds 3 + 2 = 5.
    for (int y = rect.top(); y < rect.bottom(); ++y)
        for (int x = rect.left(); x < rect.right(); ++x) {
            sum += std::abs(f.at(x + 1, y) - f.at(x, y)) + std::abs(f.at(x, y + 1) - f.at(x, y));
            ++n;
        }
    return n ? sum / n : 0.0;
}

double mean_abs_diff(const GrayFrame &a, const GrayFrame &b, const QRect &rect, bool outside)
{
    double sum = 0.0;
    long n = 0;
    // Coordinates come from `a` alone, so `b` must have the same size.
    each_pixel(a, rect, outside, [&](int x, int y) {
        sum += std::abs(a.at(x, y) - b.at(x, y));
        ++n;
    });
    return n ? sum / n : 0.0;
}

double psnr(const GrayFrame &a, const GrayFrame &b, const QRect &rect, bool outside)
{
    double se = 0.0;
    long n = 0;
    each_pixel(a, rect, outside, [&](int x, int y) {
        const double d = a.at(x, y) - b.at(x, y);
        se += d * d;
        ++n;
    });
    // Keeps both divisions below from dividing by zero; a selection without pixels therefore also
    // gives 99.
    if (n == 0 || se == 0.0)
        return 99.0;
    // se / n is the mean squared error: a difference of 5 everywhere gives 25, and so about 34.2
    // dB.
    return 10.0 * std::log10(255.0 * 255.0 / (se / n));
}

// Averages the deviation within each block and returns the largest average. A block that is half
// 100 and half 110 has mean 105 and deviation 5. Blocks crossing the edge of the frame or rect are
// left out, and 0 is returned if none remains. The block sizes must be positive, or the loops do
// not advance.
double max_block_deviation(const GrayFrame &f, const QRect &rect, int block_w, int block_h,
                           int origin_x, int origin_y)
{
    double worst = 0.0;
    for (int by = origin_y; by + block_h <= f.height; by += block_h)
        for (int bx = origin_x; bx + block_w <= f.width; bx += block_w) {
            const QRect block(bx, by, block_w, block_h);
            if (!rect.contains(block))
                continue;
            const double m = mean_luma(f, block);
            double dev = 0.0;
            each_pixel(f, block, false, [&](int x, int y) { dev += std::abs(f.at(x, y) - m); });
            worst = std::max(worst, dev / (block_w * block_h));
        }
    return worst;
}

FlashAndBurst find_flash_and_burst(const QString &path, double luma_threshold, double rms_db)
{
    QTemporaryDir dir;
    const QString vfile = dir.filePath("v.txt");
    const QString afile = dir.filePath("a.txt");
    // One run, so both streams share the player's time line.
    const QString graph =
        QString("[0:v:0]signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=%1[v];"
                "[0:a:0]asetnsamples=n=240,astats=metadata=1:reset=1,"
                "ametadata=mode=print:key=lavfi.astats.Overall.RMS_level:file=%2[a]")
            .arg(graph_path_value(vfile), graph_path_value(afile));
    FlashAndBurst r;
    if (run_program(ffmpeg_path(), {"-v", "error", "-i", path, "-filter_complex", graph, "-map",
                                    "[v]", "-map", "[a]", "-f", "null", "-"}) != 0)
        return r;
    static const QRegularExpression time_re("pts_time:([-0-9.e]+)");
    // ffmpeg prints a line with pts_time for each frame and the key=value line after it, so `t`
    // holds the time belonging to the next value. After "pts_time:0.12", a YAVG of 200 against a
    // threshold of 128 returns 0.12.
    const auto scan = [](const QString &file, const char *key, auto pred) -> std::optional<double> {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        std::optional<double> t;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw);
            const auto m = time_re.match(line);
            if (m.hasMatch()) {
                t = m.captured(1).toDouble();
                continue;
            }
            const int eq = line.indexOf('=');
            if (t && line.startsWith(QLatin1String(key)) && eq > 0) {
                bool ok = false;
                const double v = line.mid(eq + 1).toDouble(&ok);
                if (ok && pred(v))
                    return t;
            }
        }
        return std::nullopt;
    };
    r.flash_s = scan(vfile, "lavfi.signalstats.YAVG", [&](double v) { return v > luma_threshold; });
    r.burst_s = scan(afile, "lavfi.astats.Overall.RMS_level", [&](double v) { return v > rms_db; });
    return r;
}

bool decodes_whole(const QString &path)
{
    // -xerror makes ffmpeg stop with a failing exit code at an error it might otherwise log and
    // pass over.
    return run_program(ffmpeg_path(), {"-v", "error", "-xerror", "-i", path, "-f", "null", "-"}) ==
           0;
}

} // namespace purlo::test
