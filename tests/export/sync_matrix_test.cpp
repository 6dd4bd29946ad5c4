// Picture and sound stay together through a whole export on every cut road,
// container and kind of audio delay: a flash and the burst after it keep
// their distance, before the join and after it.

#include "e2e_world.h"
#include "frame_exact_support.h"

#include "export/stage_audio_censor.h"
#include "export/stage_profanity_findings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <tuple>

namespace purlo {
namespace {

enum class Delay { None, Samples, StartTime };

void PrintTo(Delay d, std::ostream *os)
{
    *os << (d == Delay::None ? "none" : d == Delay::Samples ? "samples" : "start time");
}

struct Container
{
    const char *name;
    QStringList video_args;
    const char *suffix;
    const char *audio_codec = "aac";
};

const Container kContainers[] = {
    {"h264_mp4", test::h264_bframes_args(), ".mp4"},
    {"h264_mkv", test::h264_bframes_args(), ".mkv"},
    {"hevc_mkv", test::hevc_args(true), ".mkv"},
    // Opus starts before 0, and so does the container.
    {"vp9_mkv",
     {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "25", "-keyint_min",
      "25", "-b:v", "400k"},
     ".mkv",
     "libopus"},
};

// 6 s of small testsrc2 at 25 fps (a key frame every second) with white
// flashes at 1.00 s and 4.00 s and a 1 kHz burst 50 ms after each.
QString marker_fixture(const Container &c, Delay delay)
{
    QStringList args{"-f",
                     "lavfi",
                     "-i",
                     "testsrc2=size=160x120:rate=25:duration=6,"
                     "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
                     "enable='eq(n\\,25)+eq(n\\,100)'",
                     "-f",
                     "lavfi",
                     "-i",
                     "aevalsrc='0.5*sin(2*PI*1000*t)*(between(t\\,1.05\\,1.09)+between(t\\,4.05\\,"
                     "4.09))':s=48000:d=6"};
    args << c.video_args << "-pix_fmt"
         << "yuv420p";
    if (delay == Delay::Samples)
        args << "-af"
             << "adelay=100";
    args << "-c:a" << c.audio_codec << "-b:a"
         << "128k"
         << "-shortest";
    const QString plain = test::media_fixture({args, c.suffix});
    if (delay != Delay::StartTime)
        return plain;
    // The same streams, the audio's time stamps 0.1 s later.
    return test::media_fixture({{"-i", plain, "-itsoffset", "0.1", "-i", plain, "-map", "0:v",
                                 "-map", "1:a", "-c", "copy"},
                                c.suffix});
}

using Cell = std::tuple<int, Delay, bool>; // container, delay, Smart Cut

class Export_SyncMatrix : public ::testing::TestWithParam<Cell>
{
};

TEST_P(Export_SyncMatrix, BurstMinusFlashAsInTheSource)
{
    const auto [container_index, delay, smart_cut] = GetParam();
    const Container &c = kContainers[container_index];
    const QString src = marker_fixture(c, delay);
    const std::vector<double> source = test::burst_minus_flash(test::sync_marks(src));
    ASSERT_EQ(source.size(), 2u) << src.toStdString();
    const double kf0 = test::packet_keyframes(src).front();
    struct Cut
    {
        const char *name;
        Range range;
    };
    // Frames lie kf0 + k * 40 ms; the second cut's bounds fall 15 ms after
    // a frame.
    const Cut cuts[] = {{"on keyframes", Range(kf0 + 2.0, kf0 + 3.0)},
                        {"between frames", Range(kf0 + 2.295, kf0 + 3.135)}};
    for (const Cut &cut : cuts) {
        const std::string what =
            std::string(c.name) + " " + cut.name + (smart_cut ? " smart cut" : " precise");
        test::TempDir dir;
        test::PrivateTmp tmp(dir);
        ExportOptions o =
            test::job_options(src, dir.file(QStringLiteral("out/final") + c.suffix), {cut.range});
        o.srt_path = dir.write("in.srt", "1\n00:00:00,500 --> 00:00:00,900\nhello\n\n");
        o.out_srt = dir.file("out/final.srt");
        o.keyframe_only = smart_cut;
        // The roads themselves, not the duration check's fallback.
        o.smart_cut_threshold_s = 2.0;
        ExportWorker w(o);
        test::SignalRecorder rec(w);
        test::run_export(w, rec);
        ASSERT_TRUE(rec.failures.isEmpty()) << what << rec.failures.join('\n').toStdString();
        const std::vector<double> out =
            test::burst_minus_flash(test::sync_marks(w.options().out_video));
        ASSERT_EQ(out.size(), 2u) << what;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], source[i], 0.010) << what << ", flash " << i << "\n"
                                                  << rec.lines.join('\n').toStdString();
    }
}

// The censor pass after the cut: a bleep mixed into sound that starts after
// the picture leaves that sound where it was.
TEST(Export_CensorPassSync, BleepKeepsTheSoundsPlace)
{
    for (const Delay delay : {Delay::None, Delay::StartTime}) {
        const QString src = marker_fixture(kContainers[0], delay);
        const std::vector<double> source = test::burst_minus_flash(test::sync_marks(src));
        ASSERT_EQ(source.size(), 2u);
        test::TempDir dir;
        ExportOptions o = test::job_options(src, dir.file("out/final.mp4"));
        o.do_censor = true;
        o.word_level_enabled = true;
        o.word_level_mode = QStringLiteral("beep");
        auto p = test::prepare_cut(o);
        ProfanityFindings f;
        f.no_profanity = false;
        f.censor_ranges = {Range(2.0, 2.5)};
        f.detected_word_phrase_ranges = {Range(2.0, 2.5)};
        p->ctx.working_video = src;
        run_audio_censor_pass(*p->worker, p->ctx, f);
        ASSERT_TRUE(p->rec->failures.isEmpty()) << p->rec->failures.join('\n').toStdString();
        const std::vector<double> out =
            test::burst_minus_flash(test::sync_marks(p->worker->options().out_video));
        ASSERT_EQ(out.size(), 2u);
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], source[i], 0.010) << "flash " << i << ", delay " << int(delay);
    }
}

std::string cell_name(const ::testing::TestParamInfo<Cell> &info)
{
    const auto [container_index, delay, smart_cut] = info.param;
    static const char *const delays[] = {"NoDelay", "DelayedSamples", "LaterAudioStart"};
    return std::string(kContainers[container_index].name) + "_" + delays[int(delay)] +
           (smart_cut ? "_SmartCut" : "_Precise");
}

INSTANTIATE_TEST_SUITE_P(Roads, Export_SyncMatrix,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3),
                                            ::testing::Values(Delay::None, Delay::Samples,
                                                              Delay::StartTime),
                                            ::testing::Bool()),
                         cell_name);

} // namespace
} // namespace purlo
