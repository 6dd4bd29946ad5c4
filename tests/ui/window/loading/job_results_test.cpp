/*
 * Checks what the window does with the results of its background jobs: the media probe, the
 * subtitle load and the subtitle picker. Two tests start a real job, one against a fake ffprobe
 * and one with a subtitle file on disk, and wait for its loading flag to drop. The others call the
 * result slots directly with a token and made-up values, then read the state, the status text and
 * the recorded dialogs. Token 0 in those calls fits a window that has started no job yet.
 */
#include "loading_world.h"

#include "env_guard.h"
#include "fake_tool.h"
#include "temp_dir.h"
#include "ui/widgets/cut_timeline.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace purlo;
using namespace purlo::test;

TEST(Loading_Results, FrameStepFromTheProbedRate)
{
    struct Case
    {
        std::optional<double> fps;
        int step;
    };
    // The step is 1000 / fps in whole milliseconds: 59.94 gives 16.68 and so 17. 80 gives 12.5 and
    // ends at 12, where std::round would give 13. 2000 gives 0.5, which is raised to 1 so that a
    // step still moves. A missing, zero, negative or NaN rate leaves the old step alone.
    const Case cases[] = {{25.0, 40},
                          {29.97, 33},
                          {30.0, 33},
                          {59.94, 17},
                          {60.0, 17},
                          {80.0, 12},
                          {2000.0, 1},
                          {0.0, 77},
                          {std::nullopt, 77},
                          {-5.0, 77},
                          {std::numeric_limits<double>::quiet_NaN(), 77}};
    for (const Case &c : cases) {
        LoadingWorld world;
        // No rate in the table leads to 77, so finding it afterwards means the step was not
        // touched.
        world.s()._frame_step_ms = 77;
        world.loading().on_video_probe_done(0, 3.0, QStringLiteral("h264"), QStringLiteral("aac"),
                                            c.fps, false);
        // A missing rate is printed as -1.
        EXPECT_EQ(world.s()._frame_step_ms, c.step) << (c.fps ? *c.fps : -1.0);
    }
}

TEST(Loading_Results, ProbedRateFarBelowOneFrameASecondGivesTheLongestStep)
{
    // A crafted file's rate as ffprobe reports it: a frame length beyond an
    // int of milliseconds, and one beyond 2^63.
    for (const char *rate : {"1/1000000000", "1/100000000000000000000"}) {
        SCOPED_TRACE(rate);
        TempDir dir;
        EnvGuard env;
        // Both rates are filled from the same text. 1/1000000000 fps means 10^9 seconds a frame,
        // or 10^12 ms, while an int ends at 2147483647. The second rate gives 10^23 ms, too much
        // even for 64 bits. The value has to be limited while it is still a double, since
        // converting one that doesn't fit into an integer type is undefined.
        const QString doc =
            QStringLiteral(R"({"format":{"duration":"3.0"},"streams":[{"index":0,)"
                           R"("codec_type":"video","codec_name":"h264","r_frame_rate":"%1",)"
                           R"("avg_frame_rate":"%1"}]})")
                .arg(QLatin1String(rate));
        // The fake tool prints this text whatever file it is asked about, so the media file needs
        // no real content.
        write_fake_tool(dir.path(), QStringLiteral("ffprobe"),
                        FakeStep{.stdout_text = (doc + "\n").toUtf8()});
        // Set before the probe starts, so that the job finds the fake tool.
        env.set(kToolOverrideEnv, dir.path().toUtf8());
        const QString media = dir.write("crafted.mkv", "not read");
        LoadingWorld world;
        world.s()._frame_step_ms = 77;
        world.s().video_path = media;
        world.loading()._start_video_probe(media);
        ASSERT_TRUE(pump_until([&] { return !world.s()._loading_probe; }));
        // The codec shows that the result arrived as a success; a failed probe would have left it
        // empty and the step at 77.
        EXPECT_EQ(world.s().source_vcodec.value_or(QString()), QStringLiteral("h264"));
        EXPECT_EQ(world.s()._frame_step_ms, std::numeric_limits<int>::max());
        // The timeline holds a smaller value than the state: 10^9 against the largest int.
        EXPECT_EQ(world.w().ui().timeline->_frame_step_ms, 1000000000);
    }
}

TEST(Loading_Results, DurationAndMediaFacts)
{
    struct Case
    {
        std::optional<double> dur;
        std::optional<double> stored;
    };
    // Zero and negative lengths are stored as unknown, just like a missing one.
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {0.0, std::nullopt}, {-1.0, std::nullopt}, {12.5, 12.5}};
    for (const Case &c : cases) {
        LoadingWorld world;
        world.s().video_path = QStringLiteral("/m/a.mp4");
        world.loading().on_video_probe_done(0, c.dur, QStringLiteral("h264"), {}, 25.0, false);
        EXPECT_EQ(world.s()._video_duration_s, c.stored);
        // The media the result belongs to is noted even when no duration could be stored.
        EXPECT_EQ(world.s()._video_duration_for, world.s().video_path);
        EXPECT_FALSE(world.s()._audio_only_source);
    }
}

TEST(Loading_Results, AudioOnlyAndVfrNoticesShowAtEveryProbe)
{
    LoadingWorld world;
    // An empty video codec together with an audio codec is what makes a source audio-only.
    world.loading().on_video_probe_done(0, 3.0, QString(), QStringLiteral("aac"), {}, false);
    EXPECT_TRUE(world.s()._audio_only_source);
    EXPECT_EQ(world.status(), QStringLiteral("Audio-only source detected; Smart Cut will be "
                                             "ignored for this source."));
    // The same token is accepted again, and the new result replaces the audio-only flag of the one
    // before.
    world.loading().on_video_probe_done(0, 3.0, QStringLiteral("h264"), {}, 25.0, true);
    EXPECT_FALSE(world.s()._audio_only_source);
    EXPECT_TRUE(world.s()._is_vfr);
    EXPECT_EQ(world.status(), QStringLiteral("VFR source detected; using VFR-safe output mode."));
    // Both codecs empty: not audio-only.
    world.loading().on_video_probe_done(0, 3.0, {}, {}, {}, false);
    EXPECT_FALSE(world.s()._audio_only_source);
}

TEST(Loading_Results, ProbeFailureClearsFactsButKeepsFrameStep)
{
    LoadingWorld world;
    world.s()._frame_step_ms = 40;
    world.s()._video_duration_s = 5.0;
    world.s().source_vcodec = QStringLiteral("h264");
    world.s()._loading_probe = true;
    // An empty error text still clears the facts but shows no failure in the status. The later
    // call with "boom" does show it, in fixed wording without the detail.
    world.loading().on_video_probe_fail(0, QString());
    EXPECT_FALSE(world.s()._loading_probe);
    EXPECT_FALSE(world.s()._video_duration_s);
    EXPECT_FALSE(world.s().source_vcodec);
    EXPECT_EQ(world.s()._frame_step_ms, 40);
    EXPECT_NE(world.status(), QStringLiteral("Media probe failed."));
    ASSERT_EQ(world.w().ui().in_audio_track->count(), 1);
    // No video path is set in this window, so the refreshed box falls back to its placeholder.
    EXPECT_EQ(world.w().ui().in_audio_track->itemText(0), QStringLiteral("Track 0 (default)"));
    world.loading().on_video_probe_fail(0, QStringLiteral("boom"));
    EXPECT_EQ(world.status(), QStringLiteral("Media probe failed."));
}

TEST(Loading_Results, SubtitleLoadResultAndFailure)
{
    LoadingWorld world;
    std::vector<SrtCue> cues = {{1.0, 2.0, QStringLiteral("a")}, {3.0, 4.0, QStringLiteral("b")}};
    world.s()._loading_srt = true;
    // The first path is the file the user knows, the second the SRT that is used from then on. The
    // label goes by the first one.
    world.loading().on_srt_load_done(0, QStringLiteral("/m/a.vtt"), QStringLiteral("/t/a.srt"),
                                     cues);
    EXPECT_FALSE(world.s()._loading_srt);
    EXPECT_EQ(world.s()._srt_source_path, QStringLiteral("/m/a.vtt"));
    EXPECT_EQ(world.s().srt_path, QStringLiteral("/t/a.srt"));
#ifdef Q_OS_WIN
    // The label shows native separators, so the expected text depends on the platform.
    EXPECT_EQ(world.w().ui().lbl_srt->text(), QStringLiteral("Subs:  \\m\\a.vtt"));
#else
    EXPECT_EQ(world.w().ui().lbl_srt->text(), QStringLiteral("Subs:  /m/a.vtt"));
#endif
    // Start times are also kept in a list of their own, in cue order.
    EXPECT_EQ(world.s()._srt_starts, (std::vector<double>{1.0, 3.0}));
    EXPECT_EQ(world.status(), QStringLiteral("Subtitle loaded."));
    const qint64 first_id = world.s()._subtitle_cache_cues_id;
    // Even equal cues get a new id, so anything cached under the old id no longer matches.
    world.loading()._set_srt_cues(cues);
    EXPECT_NE(world.s()._subtitle_cache_cues_id, first_id);

    // A failure keeps the loaded subtitle and shows its text alone.
    world.s()._loading_srt = true;
    world.loading().on_srt_load_fail(0, QStringLiteral("/m/missing.srt"));
    EXPECT_FALSE(world.s()._loading_srt);
    EXPECT_EQ(world.s().srt_path, QStringLiteral("/t/a.srt"));
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts()[0].title, QStringLiteral("Subtitle load error"));
    EXPECT_EQ(world.dialogs->prompts()[0].text, QStringLiteral("/m/missing.srt"));
    // An empty text opens no further dialog: the count stays at 1.
    world.loading().on_srt_load_fail(0, QString());
    EXPECT_EQ(world.dialogs->prompts().size(), 1);
}

TEST(Loading_Results, PickerSlotsDropStaleTokensAndBlankProgress)
{
    LoadingWorld world;
    // These three fields stand for a running scan with token 3, without a thread behind it.
    world.s()._subtitle_picker_token = 3;
    world.s()._loading_subtitle_picker = true;
    world.s()._subtitle_picker_for = QStringLiteral("/m/a.mp4");
    // Token 2 belongs to an earlier scan, so its end must not clear the flag of the current one.
    world.loading().on_subtitle_picker_cancelled(2);
    EXPECT_TRUE(world.s()._loading_subtitle_picker);
    world.w().statusBar()->showMessage(QStringLiteral("before"));
    // Three spaces are blank after trimming and leave the status as it was; the next message loses
    // just its outer spaces.
    world.loading().on_subtitle_picker_progress(3, QStringLiteral("   "));
    EXPECT_EQ(world.status(), QStringLiteral("before"));
    world.loading().on_subtitle_picker_progress(3, QStringLiteral(" Extracting track 1 "));
    EXPECT_EQ(world.status(), QStringLiteral("Extracting track 1"));
    // Progress alone doesn't end the scan.
    EXPECT_TRUE(world.s()._loading_subtitle_picker);
    // The matching token ends it: flag and media are both cleared, and the detail "x" stays out of
    // the status.
    world.loading().on_subtitle_picker_fail(3, QStringLiteral("/m/a.mp4"), QStringLiteral("x"));
    EXPECT_FALSE(world.s()._loading_subtitle_picker);
    EXPECT_FALSE(world.s()._subtitle_picker_for);
    EXPECT_EQ(world.status(), QStringLiteral("Subtitle check failed."));
}

TEST(Loading_Results, RealSidecarSubtitleLoads)
{
    LoadingWorld world;
    TempDir dir;
    // One complete SRT block: number, time line, text and the blank line that closes it.
    const QString srt =
        dir.write(QStringLiteral("clip.srt"), "1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n");
    world.loading()._start_srt_load(srt);
    EXPECT_TRUE(world.s()._loading_srt);
    // The label is set when the load starts, before any cue has been read, and stays the same once
    // it has finished.
    EXPECT_EQ(world.w().ui().lbl_srt->text(),
              QStringLiteral("Subs:  ") + QDir::toNativeSeparators(srt));
    ASSERT_TRUE(pump_until([&] { return !world.s()._loading_srt; }));
    EXPECT_EQ(world.status(), QStringLiteral("Subtitle loaded."));
    ASSERT_EQ(world.s().srt_cues.size(), 1u);
    // The cue text comes without the line break that ends it in the file.
    EXPECT_EQ(world.s().srt_cues[0].text, QStringLiteral("Hello there"));
    EXPECT_EQ(world.w().ui().lbl_srt->text(),
              QStringLiteral("Subs:  ") + QDir::toNativeSeparators(srt));
}
