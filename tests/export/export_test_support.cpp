/*
 * Builds synthetic clips, runs the cut-planning step on them and measures media files, so that
 * export tests can compare numbers instead of stored samples. The fixture functions assemble
 * ffmpeg arguments from generated sources and hand them to media_fixture with a suffix.
 * prepare_cut attaches a SignalRecorder to a worker before planning starts, and wait_until keeps
 * Qt events flowing while a test waits for a condition. The measuring functions run ffmpeg or
 * ffprobe and derive frames, tone frequency, keyframe times and stream bounds from the captured
 * output.
 */
#include "export_test_support.h"

#include "export/export_stages.h"
#include "media_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace purlo::test {

// Gives a plain libx264/aac job with censoring, smart review and word-level work switched off, so
// a test changes only the fields it cares about. The subtitle path appends to the full video name:
// "out.mp4" gives "out.mp4.srt". Designated initialisers must keep the declaration order of
// ExportOptions.
ExportOptions job_options(const QString &video, const QString &out_video, std::vector<Range> cuts)
{
    return ExportOptions{
        .video_path = video,
        .srt_path = QString(),
        .cut_ranges = std::move(cuts),
        .out_video = out_video,
        .out_srt = out_video + QStringLiteral(".srt"),
        .vcodec = QStringLiteral("libx264"),
        .acodec = QStringLiteral("aac"),
        .crf = 20,
        .preset = QStringLiteral("ultrafast"),
        .keyframe_only = false,
        .keyframes_s = {},
        .vfr = false,
        .do_censor = false,
        .words = QString(),
        .smart_review_enabled = false,
        .word_level_enabled = false,
        .word_timing_engine = QStringLiteral("fast"),
        .word_language_mode = QStringLiteral("mixed"),
        .word_language_code = QStringLiteral("mixed"),
        .audio_track_index = 0,
        .word_level_mode = QStringLiteral("mute"),
        .word_level_freq = 1000.0,
        .word_level_volume = 0.25,
        .word_timing_margin_s = 0.35,
        .word_timing_min_span_s = 0.35,
        .word_timing_margin_adaptive = false,
        .word_timing_min_span_adaptive = false,
        .subtitle_cue_segments_enabled = false,
    };
}

namespace {

// Ten significant digits without trailing zeros: 4.0 becomes "4" and 2.5 becomes "2.5".
// QString::number ignores the user's locale, so the decimal separator stays a dot, as ffmpeg
// filter arguments need.
QString num(double v)
{
    return QString::number(v, 'g', 10);
}

// Yields one complete ffmpeg input at 25 frames per second, so 4 seconds make 100 frames. The
// order in which callers join sources sets the input indexes that their -map options refer to.
QStringList video_source(double seconds)
{
    return {"-f", "lavfi", "-i",
            QStringLiteral("testsrc2=size=320x240:rate=25:duration=%1").arg(num(seconds))};
}

QStringList tone_source(double seconds, int frequency = 440)
{
    return {"-f", "lavfi", "-i",
            QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2")
                .arg(frequency)
                .arg(num(seconds))};
}

} // namespace

// Equal keyint and min-keyint with scene-cut detection off put keyframes at fixed places: a gop of
// 50 gives them at 0, 2, 4 seconds and so on. One arg() call fills both %1 markers. The sources
// must come before the codec options, because ffmpeg applies options to the next file named.
QString h264_fixture(double seconds, const QString &suffix, bool with_audio, int gop)
{
    QStringList args = video_source(seconds);
    if (with_audio)
        args << tone_source(seconds);
    args << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-pix_fmt"
         << "yuv420p"
         << "-x264-params" << QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0").arg(gop);
    if (with_audio)
        args << "-c:a"
             << "aac"
             << "-b:a"
             << "96k"
             << "-shortest";
    return media_fixture({args, suffix});
}

QString hevc_mkv_fixture(double seconds)
{
    // The tone becomes the second input, and -shortest ends the output with the shorter of the two
    // streams.
    QStringList args = video_source(seconds) + tone_source(seconds);
    // A 25-frame interval means one keyframe per second at this source's rate. Without B-frames,
    // packets are stored in the order they are shown.
    args << "-c:v"
         << "libx265"
         << "-preset"
         << "ultrafast"
         << "-pix_fmt"
         << "yuv420p"
         << "-x265-params"
         << "keyint=25:min-keyint=25:scenecut=0:bframes=0:log-level=error"
         << "-c:a"
         << "aac"
         << "-b:a"
         << "96k"
         << "-shortest";
    return media_fixture({args, ".mkv"});
}

QString vp9_mkv_fixture(double seconds)
{
    QStringList args = video_source(seconds) + tone_source(seconds);
    // The realtime deadline and cpu-used 8 trade quality for encoding speed. The keyframe interval
    // is again 25 frames, or one second.
    args << "-c:v"
         << "libvpx-vp9"
         << "-deadline"
         << "realtime"
         << "-cpu-used"
         << "8"
         << "-row-mt"
         << "1"
         << "-g"
         << "25"
         << "-keyint_min"
         << "25"
         << "-b:v"
         << "800k"
         << "-pix_fmt"
         << "yuv420p"
         << "-c:a"
         << "libopus"
         << "-b:a"
         << "96k"
         << "-shortest";
    return media_fixture({args, ".mkv"});
}

QString audio_fixture(const QString &suffix, double seconds)
{
    QStringList args = tone_source(seconds);
    // The match is exact, including the dot and lower case. Any other suffix, such as ".wav", gets
    // 16-bit PCM, so its container has to accept that codec.
    if (suffix == u".m4a")
        args << "-c:a"
             << "aac"
             << "-b:a"
             << "96k";
    else if (suffix == u".mp3")
        args << "-c:a"
             << "libmp3lame"
             << "-b:a"
             << "128k";
    else if (suffix == u".opus")
        args << "-c:a"
             << "libopus"
             << "-b:a"
             << "96k";
    else
        args << "-c:a"
             << "pcm_s16le";
    return media_fixture({args, suffix});
}

QString mp3_with_cover_fixture()
{
    QStringList args = tone_source(4.0);
    // A single red frame from the second input is stored as a cover: attached_pic marks the stream
    // as a picture, not as playable video. The explicit maps put the audio first.
    args << "-f"
         << "lavfi"
         << "-i"
         << "color=c=red:s=160x120:d=1"
         << "-map"
         << "0:a"
         << "-map"
         << "1:v"
         << "-frames:v"
         << "1"
         << "-c:a"
         << "libmp3lame"
         << "-b:a"
         << "128k"
         << "-c:v"
         << "mjpeg"
         << "-disposition:v"
         << "attached_pic"
         << "-id3v2_version"
         << "3";
    return media_fixture({args, ".mp3"});
}

QString two_audio_fixture()
{
    QStringList args = video_source(4.0) + tone_source(4.0, 440) + tone_source(4.0, 880);
    // Without explicit maps ffmpeg would keep only one audio stream. The 440 Hz tone comes first
    // and the 880 Hz tone second, so audio_frequency_hz can tell which one an export kept.
    args << "-map"
         << "0:v"
         << "-map"
         << "1:a"
         << "-map"
         << "2:a"
         << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-pix_fmt"
         << "yuv420p"
         << "-c:a"
         << "aac"
         << "-b:a"
         << "96k"
         << "-shortest";
    return media_fixture({args, ".mp4"});
}

// Passing this as the context object ends the connections when the recorder is destroyed. It also
// means that signals emitted on another thread are queued to the recorder's thread, and arrive
// only while that thread processes events, as wait_until does.
SignalRecorder::SignalRecorder(ExportWorker &w)
{
    connect(&w, &ExportWorker::progress, this, [this](const QString &t) { lines << t; });
    connect(&w, &ExportWorker::progress_pct, this, [this](int p) { pcts << p; });
    connect(&w, &ExportWorker::smart_cut_fallback, this,
            [this](const SmartCutFallbackNotice &n) { notices << n; });
    connect(&w, &ExportWorker::smart_cut_note, this,
            [this](const QString &n) { smart_cut_notes << n; });
    // Each finish adds two entries, the video path and then the subtitle path, so one completed
    // job leaves a list of size 2.
    connect(&w, &ExportWorker::finished, this,
            [this](const QString &v, const QString &s) { finished_paths << v << s; });
    connect(&w, &ExportWorker::failed, this, [this](const QString &m) { failures << m; });
    connect(&w, &ExportWorker::cancelled, this, [this]() { ++cancelled_count; });
}

bool SignalRecorder::has_line_starting(const QString &prefix) const
{
    return count_lines_starting(prefix) > 0;
}

int SignalRecorder::count_lines_starting(const QString &prefix) const
{
    int n = 0;
    for (const QString &l : lines)
        n += l.startsWith(prefix) ? 1 : 0;
    return n;
}

// Keeps the order of the log; ">> ffmpeg -i a" comes back as "ffmpeg -i a". The 3 in mid() is the
// length of the prefix and must change with it.
QStringList SignalRecorder::commands() const
{
    QStringList out;
    for (const QString &l : lines)
        if (l.startsWith(QStringLiteral(">> ")))
            out << l.mid(3);
    return out;
}

std::unique_ptr<PreparedCut> prepare_cut(const ExportOptions &options,
                                         const QString &workspace_name)
{
    auto p = std::make_unique<PreparedCut>();
    p->worker = std::make_unique<ExportWorker>(options);
    // The recorder is connected before the planning call below, otherwise signals emitted during
    // planning would be lost.
    p->rec = std::make_unique<SignalRecorder>(*p->worker);
    p->ctx.ffmpeg = ffmpeg_path();
    p->ctx.td = p->td.path();
    if (!workspace_name.isEmpty()) {
        p->ctx.td = p->td.file(workspace_name);
        QDir().mkpath(p->ctx.td);
    }
    p->ctx.source_path = options.video_path;
    // Derived from ctx.td, so it has to follow the choice of workspace above.
    p->ctx.cut_srt = QDir(p->ctx.td).filePath(QStringLiteral("cut.srt"));
    _prepare_source_and_cut_plan(*p->worker, p->ctx);
    return p;
}

// Checks the condition before the deadline, so one that already holds returns true even with a
// timeout of 0, and one met during the last pass still counts.
bool wait_until(const std::function<bool()> &done, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // processEvents returns at once when nothing is pending; the short sleep after it keeps
        // the loop from spinning at full load.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Returns one byte per pixel, 76800 for a 320x240 frame. Seeking 0.01 s early keeps rounding from
// skipping the wanted frame: for 2.0 s at 25 fps the seek goes to 1.990, past the frame at 1.96,
// and the one at 2.00 is read.
QByteArray luma_frame_at(const QString &media, double t_s, int width, int height)
{
    QByteArray out;
    const int rc = run_program(ffmpeg_path(),
                               {"-v", "error", "-nostdin", "-i", media, "-ss",
                                QString::number(std::max(0.0, t_s - 0.01), 'f', 3), "-frames:v",
                                "1", "-vf", "format=gray", "-f", "rawvideo", "-"},
                               &out);
    // The size check also catches a time past the end, which yields no frame, and a wrong width or
    // height.
    if (rc != 0 || out.size() != width * height)
        throw std::runtime_error("could not read a frame of " + media.toStdString());
    return out;
}

double psnr(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        throw std::invalid_argument("frames differ in size");
    double se = 0.0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // char may be signed, so without the uchar cast a brightness of 200 could read as -56.
        const double d = double(uchar(a[i])) - double(uchar(b[i]));
        se += d * d;
    }
    const double mse = se / double(a.size());
    // Identical frames have no error to divide by. For scale, a mean squared error of 1 gives
    // about 48.1 dB.
    if (mse == 0.0)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Counts sign changes in up to one second of the first audio stream. A sine crosses zero twice per
// cycle, so 880 crossings in 48000 samples give 440 Hz. This suits pure tones only; silence gives
// 0.
double audio_frequency_hz(const QString &media)
{
    QByteArray pcm;
    const int rc = run_program(ffmpeg_path(),
                               {"-v", "error", "-nostdin", "-i", media, "-map", "0:a:0", "-t", "1",
                                "-ac", "1", "-ar", "48000", "-f", "s16le", "-"},
                               &pcm);
    if (rc != 0 || pcm.size() < 4)
        throw std::runtime_error("could not decode audio of " + media.toStdString());
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    int crossings = 0;
    for (qsizetype i = 1; i < n; ++i)
        crossings += ((samples[i - 1] < 0) != (samples[i] < 0)) ? 1 : 0;
    // Divides by the length actually decoded, so clips under a second still measure correctly. The
    // 48000 must match the -ar value above.
    return crossings / 2.0 / (double(n) / 48000.0);
}

double media_duration_s(const QString &media)
{
    return probe_media(media).duration_s;
}

// Reads packet flags without decoding. A line such as "2.000000,K__" marks a keyframe at 2 s,
// while the empty piece after the last newline has one field and is skipped.
std::vector<double> packet_keyframes(const QString &media)
{
    QByteArray out;
    const int rc = run_program(ffprobe_path(),
                               {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                "packet=pts_time,flags", "-of", "csv=p=0", media},
                               &out);
    if (rc != 0)
        throw std::runtime_error("could not list packets of " + media.toStdString());
    std::vector<double> keyframes;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() >= 2 && fields[1].startsWith('K'))
            keyframes.push_back(fields[0].toDouble());
    }
    std::sort(keyframes.begin(), keyframes.end());
    return keyframes;
}

// A bare kind such as "a" means its first stream, while "a:1" is used as given. With no timed
// packet the result is negative infinity.
double stream_end_s(const QString &media, const char *kind)
{
    QByteArray out;
    run_program(ffprobe_path(),
                {"-v", "error", "-select_streams",
                 QString(kind).contains(u':') ? QString(kind) : QString(kind) + ":0",
                 "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0", media},
                &out);
    // A packet written without a length (an encoder's pictures in MPEG-TS,
    // its last one in MP4) shows until the next picture would: as long as the
    // shortest step between two packets.
    std::vector<std::pair<double, double>> packets;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 2 || f[0].isEmpty() || f[0] == "N/A")
            continue;
        bool known = false;
        const double d = f[1].toDouble(&known);
        // A length of -1 marks a packet whose duration is missing or zero; the last loop replaces
        // it with the step.
        packets.emplace_back(f[0].toDouble(), known && d > 0.0 ? d : -1.0);
    }
    std::vector<double> times;
    for (const auto &p : packets)
        times.push_back(p.first);
    // Packets arrive in decoding order, so B-frames would otherwise produce negative steps.
    // Differences up to 1e-6 are ignored so that duplicate timestamps cannot shrink the step to
    // nothing.
    std::sort(times.begin(), times.end());
    double step = 0.0;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (const double d = times[i] - times[i - 1]; d > 1e-6 && (step == 0.0 || d < step))
            step = d;
    double end = -INFINITY;
    // Takes the maximum because the last packet stored need not be the last shown. With times 0,
    // 0.04 and 0.08 and no length on the last, the end is 0.12.
    for (const auto &[t, d] : packets)
        end = std::max(end, t + (d > 0.0 ? d : step));
    return end;
}

// The selector goes to ffprobe unchanged and should match one stream, since the whole output is
// parsed as a single number. Text that is not a number gives 0.0.
double stream_start_s(const QString &media, const char *selector)
{
    QByteArray out;
    run_program(ffprobe_path(),
                {"-v", "error", "-select_streams", selector, "-show_entries", "stream=start_time",
                 "-of", "csv=p=0", media},
                &out);
    return out.trimmed().toDouble();
}

bool is_suffix_ts(const QString &suffix)
{
    return suffix == u".ts" || suffix == u".m2ts" || suffix == u".mts";
}

} // namespace purlo::test
