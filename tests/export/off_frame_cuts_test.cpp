// Cuts whose bounds fall between two frames: the output keeps the frames
// that lie outside the cuts, and the mask, the mute, the subtitles and the
// sound all move by what was really removed, the span of the cut's frames.

#include "e2e_world.h"
#include "frame_exact_support.h"
#include "video_frame_metrics.h"

#include "media/video_packets.h"
#include "subtitles/srt_parser.h"

#include <QFile>
#include <QRect>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

namespace purlo {
namespace {

// Cut, mask and cue bounds as a user marks them, none on a frame.
const std::vector<Range> kCuts{Range(0.997, 2.002), Range(3.013, 3.347)};
// Two cuts that leave less than a frame between them.
const std::vector<Range> kCutsAroundASliver{Range(0.997, 2.002), Range(2.010, 2.203),
                                            Range(3.013, 3.347)};
const Range kMask(3.498, 5.002);
const Range kCue(4.0, 5.5);

struct Rate
{
    const char *text; // for FFmpeg
    double fps;
};

struct Case
{
    const char *name;
    Rate rate;
    const char *suffix;
    bool smart_cut;
    double threshold_s = 1.0;
    std::vector<Range> cuts = kCuts;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// The first rising edge of each burst (its 1 ms levels flicker at the threshold).
std::vector<double> burst_starts(const QString &media)
{
    std::vector<double> out;
    for (const double t : test::sync_marks(media, 1e9, -20.0).bursts)
        if (out.empty() || t > out.back() + 0.1)
            out.push_back(t);
    return out;
}

const Rate k30{"30", 30.0};
const Rate kNtsc{"30000/1001", 30000.0 / 1001.0};
const Rate k25{"25", 25.0};

// 160x120 frames that carry their own number in eight blocks along the top
// (lowest bit first) over a flat grey, a quiet 440 Hz tone, and a loud
// 1 kHz burst starting with frames 2.5 s and 5.8 s in.
QString source_fixture(const Rate &rate)
{
    const int k1 = int(2.5 * rate.fps);
    const int k2 = int(5.8 * rate.fps);
    const auto at = [&](int k) { return QString::number(k / rate.fps, 'f', 6); };
    return test::media_fixture(
        {{"-f",
          "lavfi",
          "-i",
          QStringLiteral("color=gray:size=160x120:rate=%1:duration=6,format=yuv420p,"
                         "geq=lum='if(lt(Y\\,24)\\,if(mod(trunc(N/pow(2\\,trunc(X/20)))\\,2)\\,"
                         "235\\,16)\\,128)':cb=128:cr=128")
              .arg(rate.text),
          "-f",
          "lavfi",
          "-i",
          QStringLiteral("aevalsrc='0.05*sin(2*PI*440*t)+0.5*sin(2*PI*1000*t)*(between(t\\,%1\\,"
                         "%1+0.04)+between(t\\,%2\\,%2+0.04))':s=48000:d=6")
              .arg(at(k1), at(k2)),
          "-c:v",
          "libx264",
          "-preset",
          "ultrafast",
          "-g",
          "30",
          "-pix_fmt",
          "yuv420p",
          "-c:a",
          "aac",
          "-b:a",
          "96k",
          "-shortest"},
         ".mp4"});
}

// The number each frame shows.
std::vector<int> frame_numbers(const QList<test::GrayFrame> &frames)
{
    std::vector<int> out;
    for (const test::GrayFrame &f : frames) {
        int n = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (test::mean_luma(f, QRect(bit * 20 + 6, 6, 8, 12)) > 128.0)
                n |= 1 << bit;
        out.push_back(n);
    }
    return out;
}

// Every picture's time from the file's start, as players and FFmpeg place
// it (the frame hashes' times are rounded to the encoder's frame rate).
std::vector<double> picture_times(const QString &media)
{
    QByteArray out;
    test::run_program(test::ffprobe_path(),
                      {"-v", "error", "-select_streams", "v:0", "-show_entries",
                       "frame=best_effort_timestamp_time", "-of", "csv=p=0", media},
                      &out);
    const double origin = ffprobe_format_start_time(media);
    std::vector<double> times;
    for (const QByteArray &line : out.split('\n'))
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble() - origin);
    return times;
}

// A band across the lower part of the picture, and a spot well inside it.
QVariantMap band_mask()
{
    return QVariantMap{
        {"strokes", QVariantList{QVariantList{QVariantList{0.2, 0.8}, QVariantList{0.8, 0.8}}}},
        {"thickness_norm", 0.1}};
}
const QRect kBandSpot(72, 92, 16, 8);

bool inside_a_cut(const std::vector<Range> &cuts, double t)
{
    for (const Range &c : cuts)
        if (t >= c.start_s() - 1e-6 && t < c.end_s() - 1e-6)
            return true;
    return false;
}

// Index of the first of `times` at or after `t`.
size_t first_at_or_after(const std::vector<double> &times, double t)
{
    size_t i = 0;
    while (i < times.size() && times[i] < t - 1e-6)
        ++i;
    return i;
}

// The first audio stream of `media` as mono 48 kHz samples, from its first
// decoded sample.
std::vector<float> mono_samples(const QString &media)
{
    const test::TempDir dir;
    const QString raw = dir.file(QStringLiteral("samples.f32"));
    test::run_program(test::ffmpeg_path(),
                      {"-v", "error", "-i", media, "-map", "0:a:0", "-ac", "1", "-ar", "48000",
                       "-f", "f32le", "-c:a", "pcm_f32le", raw});
    QFile f(raw);
    std::vector<float> out;
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        out.resize(size_t(bytes.size()) / sizeof(float));
        std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    }
    return out;
}

struct Lag
{
    long samples = 0;
    double correlation = 0.0; // normalised, 1 for the same sound
};

// How many samples earlier the output holds the source's sound around
// `at` (in source samples): the lag near `guess` where the two match best.
// The burst there tells the tone's periods apart.
Lag matching_lag(const std::vector<float> &src, const std::vector<float> &out, long at, long guess)
{
    Lag best{guess, -1.0};
    for (long lag = guess - 240; lag <= guess + 240; ++lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (long i = at - 480; i < at + 2400; ++i)
            if (i >= 0 && i < long(src.size()) && i - lag >= 0 && i - lag < long(out.size())) {
                const double x = src[size_t(i)], y = out[size_t(i - lag)];
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }
        const double r = xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
        if (r > best.correlation)
            best = {lag, r};
    }
    return best;
}

// RMS level in dBFS of `samples` over [from, to); -200 for digital silence.
double level_db(const std::vector<float> &samples, long from, long to)
{
    double sum = 0.0;
    long n = 0;
    for (long i = std::max(0L, from); i < std::min(to, long(samples.size())); ++i, ++n)
        sum += double(samples[size_t(i)]) * double(samples[size_t(i)]);
    return n == 0 || sum <= 0.0 ? -200.0 : 10.0 * std::log10(sum / double(n));
}

class Export_OffFrameCuts : public ::testing::TestWithParam<Case>
{
};

TEST_P(Export_OffFrameCuts, EveryTimeMovesByTheFramesRemoved)
{
    const Case &c = GetParam();
    const QString src = source_fixture(c.rate);
    const std::vector<double> source_times = picture_times(src);
    ASSERT_EQ(source_times.size(), size_t(std::lround(6.0 * c.rate.fps)));
    const std::vector<double> source_bursts = burst_starts(src);
    ASSERT_EQ(source_bursts.size(), 2u);

    test::TempDir dir;
    test::PrivateTmp tmp(dir);
    ExportOptions o =
        test::job_options(src, dir.file(QStringLiteral("out/final") + c.suffix), c.cuts);
    o.keyframe_only = c.smart_cut;
    o.smart_cut_threshold_s = c.threshold_s;
    o.blur_enabled = true;
    o.blur_effect = QStringLiteral("black");
    o.blur_ranges = {kMask};
    o.blur_range_masks = {band_mask()};
    o.do_censor = true;
    o.words = dir.write("words.txt", "@lang:en\nshit\n");
    o.srt_path = dir.write(
        "in.srt",
        test::srt_text({{0.3, 0.8, "hello"}, {kCue.start_s(), kCue.end_s(), "Oh shit that hurt"}})
            .toUtf8());
    o.out_srt = dir.file("out/final.srt");
    ExportWorker w(o);
    test::SignalRecorder rec(w);
    test::run_export(w, rec);
    ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
    const std::string log = rec.lines.join('\n').toStdString();
    ASSERT_TRUE(rec.has_line("Cutting video with ffmpeg...")) << log;
    ASSERT_TRUE(rec.has_line("Standalone blur stage completed.")) << log;
    const QString out = w.options().out_video;

    // The frames whose times lie outside the cuts, and no other.
    const std::vector<double> out_times = picture_times(out);
    const QList<test::GrayFrame> pictures = test::gray_frames(out, 0, 100000);
    ASSERT_EQ(size_t(pictures.size()), out_times.size());
    const std::vector<int> shown = frame_numbers(pictures);
    std::vector<int> expected;
    for (size_t k = 0; k < source_times.size(); ++k)
        if (!inside_a_cut(c.cuts, source_times[k]))
            expected.push_back(int(k));
    ASSERT_EQ(shown, expected);
    // Where each source frame shows in the output.
    const auto out_time_of = [&](size_t source_frame) {
        for (size_t i = 0; i < shown.size(); ++i)
            if (size_t(shown[i]) == source_frame)
                return out_times[i];
        ADD_FAILURE() << "source frame " << source_frame << " not in the output";
        return 0.0;
    };

    // The mask covers every frame whose time lies in its range, and only those.
    for (size_t i = 0; i < shown.size(); ++i) {
        const double t = source_times[size_t(shown[i])];
        const bool in_range = t >= kMask.start_s() - 1e-6 && t < kMask.end_s() - 1e-6;
        EXPECT_EQ(test::mean_luma(pictures[qsizetype(i)], kBandSpot) < 60.0, in_range)
            << "output frame " << i << " (source frame " << shown[i] << " at " << t << " s)";
    }

    // Each burst keeps its place against its frame: the sound lost what the
    // picture lost at both cuts.
    const std::vector<double> bursts = burst_starts(out);
    ASSERT_EQ(bursts.size(), 2u) << ::testing::PrintToString(bursts);
    double sound_shift = 0.0;
    for (size_t b = 0; b < 2; ++b) {
        const size_t k = first_at_or_after(source_times, source_bursts[b] - 0.002);
        const double picture_shift = source_times[k] - out_time_of(k);
        sound_shift = source_bursts[b] - bursts[b];
        EXPECT_NEAR(sound_shift, picture_shift, 0.003) << "burst " << b;
    }

    // The censored cue is silent from the word's first sample to its last.
    // The edges are read 1.5 ms in: the cue's printed milliseconds and the
    // 1 ms windows that find the bursts are no finer.
    const double word_start = kCue.start_s() - sound_shift;
    const double word_end = kCue.end_s() - sound_shift;
    EXPECT_LT(test::mean_volume_db(out, word_start + 0.0015, word_start + 0.006), -50.0)
        << "head of the word at " << word_start << " s";
    EXPECT_LT(test::mean_volume_db(out, word_end - 0.006, word_end - 0.0015), -50.0)
        << "tail of the word at " << word_end << " s";
    EXPECT_GT(test::mean_volume_db(out, word_start - 0.03, word_start - 0.0015), -40.0);
    EXPECT_GT(test::mean_volume_db(out, word_end + 0.0015, word_end + 0.03), -40.0);

    // And on the samples themselves: the word's first and last eight samples,
    // found by matching the sound around the second burst against the
    // source's. The cue's printed milliseconds are no bound for the mute.
    const std::vector<float> src_pcm = mono_samples(src);
    const std::vector<float> out_pcm = mono_samples(out);
    const Lag lag = matching_lag(src_pcm, out_pcm, std::lround(source_bursts[1] * 48000.0),
                                 std::lround(sound_shift * 48000.0));
    ASSERT_GT(lag.correlation, 0.95) << "the burst is not found again at sample precision";
    const long first = std::lround(kCue.start_s() * 48000.0) - lag.samples;
    const long last = std::lround(kCue.end_s() * 48000.0) - 1 - lag.samples;
    EXPECT_LT(level_db(out_pcm, first, first + 8), -50.0)
        << "first samples of the word, from sample " << first;
    EXPECT_LT(level_db(out_pcm, last - 7, last + 1), -50.0)
        << "last samples of the word, to sample " << last;

    // The subtitles start and end against the frames shown as in the source.
    const std::vector<SrtCue> cues = parse_srt_file(o.out_srt);
    ASSERT_EQ(cues.size(), 2u);
    for (const double t : {kCue.start_s(), kCue.end_s()}) {
        const size_t k = first_at_or_after(source_times, t);
        const double expected_t = out_time_of(k) - (source_times[k] - t);
        const double got = t == kCue.start_s() ? cues[1].start : cues[1].end;
        EXPECT_NEAR(got, expected_t, 0.0015) << "cue bound " << t << " s";
    }
}

const Case kCases[] = {
    {"Precise30Mp4", k30, ".mp4", false},
    {"Precise30Mkv", k30, ".mkv", false},
    {"PreciseNtscMp4", kNtsc, ".mp4", false},
    {"PreciseNtscMkv", kNtsc, ".mkv", false},
    {"Precise25Mp4", k25, ".mp4", false},
    // Snapping to the key frames would change the kept time by far more than
    // the threshold: the precise cut takes over, as in the user's trial.
    {"SmartCutFallback30Mp4", k30, ".mp4", true, 0.1},
    // The kept sliver holds no frame: nothing of it is kept, its sound neither.
    {"SliverBetweenFrames30Mp4", k30, ".mp4", false, 1.0, kCutsAroundASliver},
};

INSTANTIATE_TEST_SUITE_P(Roads, Export_OffFrameCuts, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace purlo
