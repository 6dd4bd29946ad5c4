// The roads that re-encode the whole picture or the whole sound keep the
// source's time line: the first picture where the source has it, every burst
// where the source has it and as far from its flash, and a loud tone that
// fills a censored cue gone from the output wherever it lands.

#include "e2e_world.h"
#include "filter_graph_path.h"
#include "printed_metadata.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>

namespace purlo {
namespace {

struct Container
{
    const char *name;
    const char *suffix;
    int rate;
    QStringList video_args;
    const char *audio_codec; // the source's, and what the window chooses for it
    const char *video_codec;
};

const Container kContainers[] = {
    {"Mp4_22k",
     ".mp4",
     22050,
     {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"},
     "aac",
     "libx264"},
    {"Mp4_48k",
     ".mp4",
     48000,
     {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"},
     "aac",
     "libx264"},
    {"Mkv_48k",
     ".mkv",
     48000,
     {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"},
     "aac",
     "libx264"},
    {"Mp4_44k",
     ".mp4",
     44100,
     {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"},
     "aac",
     "libx264"},
    {"Mkv_44k",
     ".mkv",
     44100,
     {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"},
     "aac",
     "libx264"},
    {"WebmOpus",
     ".webm",
     48000,
     {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "25", "-b:v", "300k"},
     "libopus",
     "libvpx-vp9"},
    // The AAC priming, which Matroska plays as sound, puts the picture at 0.046 s.
    {"Mkv_22k",
     ".mkv",
     22050,
     {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"},
     "aac",
     "libx264"},
};

enum class Road { Mask, Nudity, MaskMute, NudityMute, NudityBleep, Mute };

const char *road_name(Road r)
{
    switch (r) {
    case Road::Mask:
        return "Mask";
    case Road::Nudity:
        return "Nudity";
    case Road::MaskMute:
        return "MaskAndCueMute";
    case Road::NudityMute:
        return "NudityAndCueMute";
    case Road::NudityBleep:
        return "NudityAndBleep";
    case Road::Mute:
        return "CueMute";
    }
    return "";
}

bool has_nudity(Road r)
{
    return r == Road::Nudity || r == Road::NudityMute || r == Road::NudityBleep;
}
bool has_mask(Road r)
{
    return r == Road::Mask || r == Road::MaskMute;
}
bool has_censor(Road r)
{
    return r == Road::MaskMute || r == Road::NudityMute || r == Road::NudityBleep ||
           r == Road::Mute;
}

// The generated content: white flashes at 1.0 s and 3.0 s, a 1 kHz burst at
// each, and a loud 600 Hz tone over 1.6-2.4 s.
constexpr double kToneStart = 1.6;
constexpr double kToneEnd = 2.4;

QString source_fixture(const Container &c)
{
    QStringList args{"-f",
                     "lavfi",
                     "-i",
                     "testsrc2=size=160x120:rate=25:duration=4,"
                     "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
                     "enable='eq(n\\,25)+eq(n\\,75)'",
                     "-f",
                     "lavfi",
                     "-i",
                     QStringLiteral("aevalsrc='0.5*sin(2*PI*1000*t)*(between(t\\,1.0\\,1.04)+"
                                    "between(t\\,3.0\\,3.04))+0.5*sin(2*PI*600*t)*between(t\\,%1\\,"
                                    "%2)':s=%3:d=4")
                         .arg(kToneStart)
                         .arg(kToneEnd)
                         .arg(c.rate)};
    args << c.video_args << "-pix_fmt"
         << "yuv420p"
         << "-c:a" << c.audio_codec << "-b:a"
         << "96k"
         << "-shortest";
    return test::media_fixture({args, c.suffix});
}

// Times as a user reads them with ffprobe: the file's own time stamps.
struct Marks
{
    std::optional<double> first_picture;
    std::vector<double> flashes;
    std::vector<double> bursts;
    std::vector<std::pair<double, double>> tone_windows; // (time, 600 Hz band level in dB)
};

Marks measure(const QString &media)
{
    test::TempDir dir;
    const QString vfile = dir.file("v.txt");
    const QString afile = dir.file("a.txt");
    const QString tfile = dir.file("t.txt");
    // 1 ms windows for the bursts, 10 ms windows of the 600 Hz band.
    const QString graph =
        QString("[0:v:0]signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=%1[v];"
                "[0:a:0]aresample=48000,asplit[a1][a2];"
                "[a1]asetnsamples=n=48,astats=metadata=1:reset=1,"
                "ametadata=mode=print:key=lavfi.astats.Overall.RMS_level:file=%2[a];"
                "[a2]bandpass=f=600:width_type=h:w=100,bandpass=f=600:width_type=h:w=100,"
                "bandpass=f=600:width_type=h:w=100,asetnsamples=n=480,"
                "astats=metadata=1:reset=1,"
                "ametadata=mode=print:key=lavfi.astats.Overall.RMS_level:file=%3[t]")
            .arg(test::graph_path_value(vfile), test::graph_path_value(afile),
                 test::graph_path_value(tfile));
    Marks m;
    EXPECT_EQ(test::run_program(test::ffmpeg_path(),
                                {"-v", "error", "-copyts", "-i", media, "-filter_complex", graph,
                                 "-map", "[v]", "-map", "[a]", "-map", "[t]", "-f", "null", "-"}),
              0)
        << media.toStdString();
    const auto luma = test::printed_values(vfile, "lavfi.signalstats.YAVG");
    if (!luma.empty())
        m.first_picture = luma.front().first;
    m.flashes = test::rising_edges(luma, 200.0);
    m.bursts =
        test::rising_edges(test::printed_values(afile, "lavfi.astats.Overall.RMS_level"), -20.0);
    m.tone_windows = test::printed_values(tfile, "lavfi.astats.Overall.RMS_level");
    return m;
}

double nearest(const std::vector<double> &values, double t)
{
    double best = INFINITY;
    for (const double v : values)
        if (std::fabs(v - t) < std::fabs(best - t))
            best = v;
    return best;
}

double loudest(const std::vector<std::pair<double, double>> &windows)
{
    double best = -200.0;
    for (const auto &[t, db] : windows)
        best = std::max(best, db);
    return best;
}

// The level of the windows in [from, to) together, in dB.
double level_over(const std::vector<std::pair<double, double>> &windows, double from, double to)
{
    double power = 0.0;
    int n = 0;
    for (const auto &[t, db] : windows) {
        if (t < from || t >= to)
            continue;
        power += std::pow(10.0, db / 10.0);
        ++n;
    }
    return n == 0 || power <= 0.0 ? -200.0 : 10.0 * std::log10(power / n);
}

QVariantMap stroke_mask()
{
    return QVariantMap{
        {"strokes", QVariantList{QVariantList{QVariantList{0.2, 0.2}, QVariantList{0.8, 0.8}}}},
        {"thickness_norm", 0.05}};
}

QString build_root()
{
    return QFileInfo(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).absolutePath();
}

using Cell = std::tuple<Road, int>;

class Export_TimelineRoads : public ::testing::TestWithParam<Cell>
{
};

TEST_P(Export_TimelineRoads, SourceTimeLineKeptAndCueToneGone)
{
    const auto [road, container_index] = GetParam();
    const Container &c = kContainers[container_index];
    const QString src = source_fixture(c);
    const Marks source = measure(src);
    ASSERT_TRUE(source.first_picture);
    ASSERT_EQ(source.flashes.size(), 2u) << src.toStdString();
    ASSERT_GT(loudest(source.tone_windows), -20.0);

    test::TempDir dir;
    test::PrivateTmp tmp(dir);
    test::EnvGuard env;
    std::unique_ptr<test::SpeechStandins> speech;
    // The cue holds the tone where the source's sound has it, on the
    // source's own time stamps (whole milliseconds outwards, one more for
    // the burst's 1 ms windows): Opus in WebM puts its sound 7 ms before
    // its picture.
    const double picture0 = *source.first_picture;
    const double sound0 = nearest(source.bursts, source.flashes[0]) - 1.0;
    const double cue_start = std::floor((kToneStart + sound0) * 1000.0 - 1.0) / 1000.0;
    const double cue_end = std::ceil((kToneEnd + sound0) * 1000.0 + 1.0) / 1000.0;

    ExportOptions o = test::job_options(src, dir.file(QStringLiteral("out/final") + c.suffix));
    o.vcodec = c.video_codec;
    o.acodec = c.audio_codec;
    o.srt_path = dir.write(
        "in.srt", test::srt_text({{0.3, 0.8, "hello"}, {cue_start, cue_end, "damn it"}}).toUtf8());
    o.out_srt = dir.file("out/final.srt");
    if (has_mask(road)) {
        o.blur_enabled = true;
        o.blur_ranges = {Range(0.5, 3.5)};
        o.blur_range_masks = {stroke_mask()};
    }
    if (has_censor(road)) {
        o.do_censor = true;
        o.words = dir.write("words.txt", "@lang:en\ndamn\n");
    }
    if (road == Road::NudityBleep) {
        PURLO_NEEDS_STANDIN_PYTHON();
        // The recognised word fills the cue; no margin widens it.
        speech = std::make_unique<test::SpeechStandins>(
            dir.file("speech"),
            QJsonObject{
                {"language", "en"},
                {"language_probability", 0.99},
                {"segments", QJsonArray{QJsonObject{
                                 {"language", "en"},
                                 {"words", QJsonArray{QJsonObject{{"word", " damn"},
                                                                  {"start", cue_start},
                                                                  {"end", cue_end},
                                                                  {"probability", 0.95}}}}}}}});
        // The detector pack beside the speech runtime, under one ProgramData.
        QFile::link(build_root() + "/test-pack/detect/Purlo/additional_features",
                    dir.file("speech/programdata/Purlo/additional_features"));
        o.word_level_enabled = true;
        o.word_language_mode = "specific";
        o.word_language_code = "en";
        o.word_level_mode = "beep";
        o.word_level_freq = 2500.0;
        o.word_level_volume = 0.1;
        o.word_timing_margin_s = 0.0;
        o.word_timing_min_span_s = 0.05;
    }
    if (has_nudity(road)) {
        const QString pack = build_root() + "/test-pack/detect";
        ASSERT_TRUE(QFileInfo(pack).isDir()) << "the detector test pack is not built";
        if (!speech)
            env.set("ProgramData", QFile::encodeName(pack));
        o.auto_nudity_mode = QStringLiteral("normal");
    }
    ExportWorker w(o);
    test::SignalRecorder rec(w);
    test::run_export(w, rec);
    ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
    const std::string log = rec.lines.join('\n').toStdString();
    if (has_nudity(road)) {
        ASSERT_TRUE(rec.has_line("Auto nudity censor stage completed.")) << log;
    }
    if (has_mask(road)) {
        ASSERT_TRUE(rec.has_line("Standalone blur stage completed.")) << log;
    }
    if (road == Road::NudityBleep) {
        ASSERT_FALSE(rec.lines.filter("censor_beep_audio").isEmpty()) << log;
    }

    const Marks out = measure(w.options().out_video);
    ASSERT_TRUE(out.first_picture) << log;
    EXPECT_NEAR(*out.first_picture, picture0, 0.002) << "first picture\n" << log;
    ASSERT_EQ(out.flashes.size(), 2u) << log;
    // Opus keeps the source's offset within 2 ms, AAC within 3 ms.
    const double offset_tol = std::string(c.audio_codec) == "libopus" ? 0.002 : 0.003;
    for (size_t i = 0; i < 2; ++i) {
        const double source_burst = nearest(source.bursts, source.flashes[i]);
        const double burst = nearest(out.bursts, out.flashes[i]);
        EXPECT_NEAR(burst - out.flashes[i], source_burst - source.flashes[i], offset_tol)
            << "burst " << i << " against its flash";
        EXPECT_NEAR(burst, source_burst, 0.003) << "burst " << i << " against the source";
    }
    // The censored subtitles keep the cue's times.
    if (has_censor(road)) {
        const QString srt = QString::fromUtf8(test::read_bytes(o.out_srt));
        const QString cues = test::srt_text({{cue_start, cue_end, "x"}});
        const QString times = cues.section('\n', 1, 1);
        EXPECT_TRUE(srt.contains(times))
            << srt.toStdString() << "\nwithout " << times.toStdString();
    }
    // The sound ends with the picture, within one audio frame, as in the source.
    const double frame = std::string(c.audio_codec) == "libopus" ? 0.020 : 1024.0 / c.rate;
    const QString out_video = w.options().out_video;
    EXPECT_LE(
        std::fabs(test::stream_end_s(out_video, "a") - test::stream_end_s(out_video, "v")),
        std::max(frame, std::fabs(test::stream_end_s(src, "a") - test::stream_end_s(src, "v"))) +
            0.001)
        << "sound ends at " << test::stream_end_s(out_video, "a") << " s, picture at "
        << test::stream_end_s(out_video, "v") << " s; in the source "
        << test::stream_end_s(src, "a") << " s and " << test::stream_end_s(src, "v") << " s";
    if (has_censor(road)) {
        // Wherever the tone lands (a shift of the sound against the mute
        // leaves its head or its tail), none of it is left.
        const double source_cue_db = level_over(source.tone_windows, cue_start, cue_end);
        const double out_db = level_over(out.tone_windows, cue_start - 0.06, cue_end + 0.06);
        EXPECT_LE(out_db, source_cue_db - 30.0) << "600 Hz band around the cue " << out_db
                                                << " dB, the source's " << source_cue_db << " dB\n"
                                                << log;
    }
}

// A WebM job handed AAC (as a batch job takes the window's choice for
// another source) still writes sound the container takes, on the censor pass
// and on the cut's own re-encode.
TEST(Export_WebmSound, CensorAndCutEncodeOpus)
{
    const QString video = source_fixture(kContainers[5]);
    const QString sound = test::media_fixture(
        {{"-f", "lavfi", "-i", "sine=frequency=600:sample_rate=48000:duration=4", "-c:a", "libopus",
          "-b:a", "64k"},
         ".webm"});
    struct Case
    {
        const char *name;
        QString src;
        bool cut;
        bool smart_cut = false;
    };
    for (const Case &c : {Case{"censored", video, false}, Case{"cut and censored", video, true},
                          Case{"Smart Cut and censored", video, true, true},
                          Case{"sound only, censored", sound, false}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::PrivateTmp tmp(dir);
        ExportOptions o =
            test::job_options(c.src, dir.file("out/final.webm"),
                              c.cut ? std::vector<Range>{Range(0.5, 0.8)} : std::vector<Range>{});
        o.vcodec = QStringLiteral("libvpx-vp9");
        o.acodec = QStringLiteral("aac");
        o.keyframe_only = c.smart_cut;
        o.srt_path = dir.write("in.srt", test::srt_text({{1.6, 2.4, "damn it"}}).toUtf8());
        o.out_srt = dir.file("out/final.srt");
        o.do_censor = true;
        o.words = dir.write("words.txt", "damn\n");
        ExportWorker w(o);
        test::SignalRecorder rec(w);
        test::run_export(w, rec);
        ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
        QByteArray codec;
        test::run_program(test::ffprobe_path(),
                          {"-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name", "-of", "csv=p=0", w.options().out_video},
                          &codec);
        EXPECT_EQ(codec.trimmed().toStdString(), "opus");
    }
}

std::string cell_name(const ::testing::TestParamInfo<Cell> &info)
{
    const auto [road, container_index] = info.param;
    return std::string(road_name(road)) + "_" + kContainers[container_index].name;
}

INSTANTIATE_TEST_SUITE_P(Roads, Export_TimelineRoads,
                         ::testing::Combine(::testing::Values(Road::Mask, Road::Nudity,
                                                              Road::MaskMute, Road::NudityMute,
                                                              Road::NudityBleep, Road::Mute),
                                            ::testing::Values(0, 1, 2, 5)),
                         cell_name);

// Two passes over the sound at 44.1 kHz.
INSTANTIATE_TEST_SUITE_P(TwoPasses, Export_TimelineRoads,
                         ::testing::Combine(::testing::Values(Road::MaskMute, Road::NudityMute),
                                            ::testing::Values(3, 4)),
                         cell_name);

// A lead of the sound no longer than its priming is the copy's to keep.
INSTANTIATE_TEST_SUITE_P(PrimingLead, Export_TimelineRoads,
                         ::testing::Combine(::testing::Values(Road::Mask, Road::Nudity),
                                            ::testing::Values(6)),
                         cell_name);

} // namespace
} // namespace purlo
