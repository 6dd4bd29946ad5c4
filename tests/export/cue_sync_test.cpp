// The written subtitles agree with the output's picture and sound on every
// cut road: a cue set on a spoken burst starts where the output plays it.

#include "e2e_world.h"
#include "frame_exact_support.h"

#include "media/video_packets.h"
#include "subtitles/srt_parser.h"

#include <gtest/gtest.h>

namespace purlo {
namespace {

struct Road
{
    const char *name;
    QStringList video_args;
    const char *suffix;
    bool smart_cut;
    const char *expected_line; // a status line of the road
};

TEST(Export_CueSync, CuesMatchTheBurstsOnEveryRoad)
{
    const Road roads[] = {
        // An MPEG-TS source starts well past zero and seeks by decoding time.
        {"stream copy ts", test::h264_bframes_args(), ".ts", true,
         "Cutting video with ffmpeg (Smart Cut keyframes, video copy; audio sync fix)..."},
        {"precise ts", test::h264_bframes_args(), ".ts", false, "Cutting video with ffmpeg..."},
        {"stream copy mp4", test::h264_bframes_args(), ".mp4", true,
         "Cutting video with ffmpeg (Smart Cut keyframes, video copy; audio sync fix)..."},
        {"stream copy mkv", test::h264_bframes_args(), ".mkv", true,
         "Cutting video with ffmpeg (Smart Cut keyframes, video copy; audio sync fix)..."},
        {"hybrid", test::hevc_args(false), ".mkv", true,
         "Smart Cut hybrid: muxing final output..."},
        {"precise mp4", test::h264_bframes_args(), ".mp4", false, "Cutting video with ffmpeg..."},
        {"precise mkv", test::h264_bframes_args(), ".mkv", false, "Cutting video with ffmpeg..."},
        // The precise fallback of a hybrid cut that refuses a join.
        {"precise hevc", test::hevc_args(true), ".mkv", false, "Cutting video with ffmpeg..."},
    };
    for (const Road &road : roads) {
        test::TempDir dir;
        test::PrivateTmp tmp(dir);
        const QString src =
            test::media_fixture(test::flash_burst_recipe(road.video_args, road.suffix));
        // The first keyframe on the time line the player and the cues use,
        // which starts at the file's own start.
        const double kf0 = test::packet_keyframes(src).front() - ffprobe_format_start_time(src);
        // A cue on every burst, in source time.
        std::vector<SrtCue> cues;
        for (int k = 0; k < 10; ++k)
            cues.push_back({k + 0.4, k + 0.9, QStringLiteral("word %1").arg(k)});
        const QString srt = dir.write("in.srt", srt_blocks_text(cues).toUtf8());
        ExportOptions o =
            test::job_options(src, dir.file(QStringLiteral("out/final") + road.suffix),
                              {Range(2.0 + kf0, 3.0 + kf0), Range(5.0 + kf0, 6.3 + kf0)});
        o.keyframe_only = road.smart_cut;
        o.smart_cut_threshold_s = 1.0;
        o.preset = QStringLiteral("ultrafast");
        o.srt_path = srt;
        o.out_srt = dir.file("out/final.srt");
        ExportWorker w(o);
        test::SignalRecorder rec(w);
        test::run_export(w, rec);
        ASSERT_TRUE(rec.failures.isEmpty()) << road.name << rec.failures.join('\n').toStdString();
        EXPECT_TRUE(rec.has_line(road.expected_line)) << road.name << "\n"
                                                      << rec.lines.join('\n').toStdString();
        const test::SyncMarks marks = test::sync_marks(w.options().out_video);
        const std::vector<SrtCue> out_cues = parse_srt_file(w.options().out_srt);
        // The source's own agreement (an MKV made with AAC plays its sound
        // a priming later than its time stamps say) is what the output keeps.
        const test::SyncMarks source = test::sync_marks(src);
        ASSERT_EQ(source.bursts.size(), cues.size()) << road.name;
        const double source_lag = source.bursts.front() - cues.front().start;
        ASSERT_FALSE(marks.bursts.empty()) << road.name;
        ASSERT_EQ(out_cues.size(), marks.bursts.size()) << road.name;
        ASSERT_EQ(marks.flashes.size(), marks.bursts.size()) << road.name;
        for (size_t i = 0; i < out_cues.size(); ++i) {
            EXPECT_NEAR(marks.bursts[i] - out_cues[i].start, source_lag, 0.04)
                << road.name << " cue " << i;
            EXPECT_NEAR(marks.flashes[i] - out_cues[i].start, source_lag, 0.04)
                << road.name << " cue " << i;
        }
    }
}

} // namespace
} // namespace purlo
