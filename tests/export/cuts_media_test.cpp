// The three cuts with the real ffmpeg and ffprobe on generated media.

#include "export_test_support.h"

#include "export/concat_list.h"
#include "export/cut_operations.h"
#include "export/export_stages.h"
#include "media/ffprobe_cache.h"
#include "media/filter_graphs.h"
#include "media/media_duration.h"
#include "media/video_packets.h"
#include "media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace purlo {
namespace {

// One frame at 25 frames per second, 0.04 s: the tolerance for precise lengths and the step to a
// neighbouring picture.
constexpr double kFrame = 1.0 / 25.0;

// Only asks for Smart Cut. Planning can still turn it off, as for sources without video or cuts
// whose snapping would remove everything, so tests check the context's flags before they rely on a
// road.
ExportOptions smart_cut_options(const QString &src, const QString &out, std::vector<Range> cuts)
{
    ExportOptions o = test::job_options(src, out, std::move(cuts));
    o.keyframe_only = true;
    return o;
}

// A stream without a readable duration gives -1, which fails the length checks instead of
// throwing.
double video_duration(const QString &path)
{
    return ffprobe_stream_duration(path, QStringLiteral("v:0")).value_or(-1.0);
}

// Both bounds lie on key frames, so snapping moves nothing and the copy removes exactly what was
// asked. This is the case in which the safety fallback must stay silent.
TEST(Export_StreamCopy, CutsOnKeyframesStand)
{
    test::TempDir out;
    for (const QString suffix : {".mp4", ".mkv"}) {
        const QString src = test::h264_fixture(10.0, suffix);
        const std::vector<double> kf = test::packet_keyframes(src);
        // Stops the test before kf[5] is read out of range.
        ASSERT_GE(kf.size(), 6u);
        auto p = test::prepare_cut(
            smart_cut_options(src, out.file("out" + suffix), {Range(kf[3], kf[5])}));
        ASSERT_TRUE(p->ctx.use_keyframe_only);
        _run_cut_stage(*p->worker, p->ctx);
        // A notice here would mean that the copy was measured, found wrong and replaced by a
        // re-encode.
        EXPECT_TRUE(p->rec->notices.isEmpty()) << p->rec->lines.join('\n').toStdString();
        EXPECT_EQ(p->ctx.working_video, p->ctx.cut_video);
        EXPECT_NEAR(test::media_duration_s(p->ctx.cut_video),
                    test::media_duration_s(src) - (kf[5] - kf[3]), 0.1);
        EXPECT_TRUE(p->rec->has_line("Smart Cut mode: snapping cuts to keyframe boundaries."));
        EXPECT_TRUE(p->rec->has_line("Cutting video with ffmpeg (Smart Cut keyframes, video copy; "
                                     "audio sync fix)..."));
        // The precise cut logs this shorter line. Without this check a silent re-encode could
        // still pass the length and picture checks.
        EXPECT_FALSE(p->rec->has_line("Cutting video with ffmpeg..."));
        // The frame after the cut is the source frame at 5 s.
        EXPECT_GE(test::psnr(test::luma_frame_at(p->ctx.cut_video, kf[3]),
                             test::luma_frame_at(src, kf[5])),
                  35.0);
    }
}

// Every way Smart Cut gives up its copy and re-encodes the whole file is
// told to the window, which names it in Export Complete and the batch summary:
// the measured safety fallback by its notice, the others in their own words.
TEST(Export_StreamCopy, EveryFallbackToAWholeReEncodeIsTold)
{
    struct Case
    {
        const char *name;
        int gop;       // frames between key frames
        bool measured; // the safety fallback's notice
    };
    // A cut off the key frames, and one whose snap would remove everything
    // (a single key frame).
    const Case cases[] = {
        {"between keyframes", 25, true},
        {"one key frame", 1000, false},
    };
    for (const Case &c : cases) {
        // A clip of 10 s at 25 frames per second has about 250 frames, so a gop of 1000 leaves
        // just the first as a key frame, while 25 puts one at each second.
        const QString src = test::h264_fixture(10.0, ".mkv", true, c.gop);
        test::TempDir out;
        auto p = test::prepare_cut(smart_cut_options(src, out.file("out.mkv"), {Range(3.4, 4.6)}));
        _run_cut_stage(*p->worker, p->ctx);
        const std::string log = p->rec->lines.join('\n').toStdString();
        EXPECT_FALSE(p->rec->lines.filter("precise").isEmpty()) << c.name << "\n" << log;
        // The two cases report through different channels: the measured one through a single
        // notice, the other through a single note and no notice.
        EXPECT_EQ(p->rec->notices.size(), c.measured ? 1 : 0) << c.name << "\n" << log;
        if (!c.measured) {
            ASSERT_EQ(p->rec->smart_cut_notes.size(), 1) << c.name << "\n" << log;
            EXPECT_TRUE(p->rec->smart_cut_notes[0].startsWith(
                "Smart Cut re-encoded the whole file because"))
                << p->rec->smart_cut_notes[0].toStdString();
        }
    }
}

// Snapping goes outwards, so with a key frame each second the cut from 3.4 to 4.6 becomes about 3
// to 5. The copy then keeps about 8.0 s instead of 8.8 s, which the notice calls "lost", and the
// precise cut takes over.
TEST(Export_StreamCopy, CutBetweenKeyframesFallsBackOnceToPrecise)
{
    test::TempDir out;
    const QString src = test::h264_fixture(10.0, ".mkv");
    auto p = test::prepare_cut(smart_cut_options(src, out.file("out.mkv"), {Range(3.4, 4.6)}));
    ASSERT_TRUE(p->ctx.use_keyframe_only);
    _run_cut_stage(*p->worker, p->ctx);
    ASSERT_EQ(p->rec->notices.size(), 1);
    const SmartCutFallbackNotice &n = p->rec->notices[0];
    EXPECT_EQ(n.direction, "lost");
    // The expected length comes from the requested cut of 4.6 - 3.4 = 1.2 s, not from the snapped
    // one.
    EXPECT_NEAR(n.expected_keep_s, p->ctx.dur - 1.2, 1e-9);
    EXPECT_EQ(n.media, QDir::toNativeSeparators(src)); // as the user names it
    // indexOf gives -1 for a missing line, so each position is asserted before it is used as the
    // start of the next search or of the loop.
    const qsizetype notice_at = p->rec->lines.indexOf(n.message);
    ASSERT_GE(notice_at, 0);
    // Only the encoder notice of the precise cut stands between them.
    const qsizetype cut_at = p->rec->lines.indexOf("Cutting video with ffmpeg...", notice_at);
    ASSERT_GT(cut_at, notice_at);
    for (qsizetype i = notice_at + 1; i < cut_at; ++i)
        EXPECT_TRUE(p->rec->lines[i].startsWith("Precise cut: using available")) << i;
    // The precise cut has replaced the copy, so no audio sync may be left pending for a later
    // stage.
    EXPECT_FALSE(p->ctx.smart_cut_audio_sync_deferred);
    // The requested range, not the snapped one, as the cut removed it: on
    // the frames, which a Matroska file with AAC shows from its priming on.
    const double first_picture = _first_picture_time_s(src);
    ASSERT_EQ(p->ctx.removed_m.size(), 1u);
    EXPECT_NEAR(p->ctx.removed_m[0].start_s(), 3.4 + first_picture, 1e-6);
    EXPECT_NEAR(p->ctx.removed_m[0].end_s(), 4.6 + first_picture, 1e-6);
    // Measures the video stream alone, as the sound may end at another time: 10 - 1.2 = 8.8 s. The
    // small extra term keeps rounding from failing a difference of exactly one frame.
    EXPECT_NEAR(video_duration(p->ctx.cut_video), 8.8, kFrame + 1e-6);
}

// With censoring to follow, the cut copies the audio unchanged and raises a flag; the sync fix is
// a separate call on the working video. It has to come after the cut stage, which produces that
// video.
TEST(Export_StreamCopy, DeferredAudioCopiedThenSynced)
{
    test::TempDir out;
    const QString src = test::h264_fixture(10.0, ".mp4");
    ExportOptions o = smart_cut_options(src, out.file("out.mp4"), {Range(3.0, 5.0)});
    o.do_censor = true;
    auto p = test::prepare_cut(o);
    _run_cut_stage(*p->worker, p->ctx);
    EXPECT_TRUE(p->ctx.smart_cut_audio_sync_deferred);
    // Read before the sync fix runs, while the last command is still the cut's own.
    EXPECT_TRUE(p->rec->commands().last().contains("-c:a copy"));
    const QString synced =
        _run_deferred_smart_cut_audio_sync_fix(*p->worker, p->ctx, p->ctx.working_video);
    EXPECT_EQ(QFileInfo(synced).fileName(), "smart_cut_synced.mp4");
    // async=1 makes the resampler fill or trim the sound to match its time stamps, and first_pts=0
    // makes the sound start at zero.
    EXPECT_TRUE(p->rec->commands().last().contains("aresample=async=1:first_pts=0"));
    EXPECT_EQ(test::probe_media(synced).audio_streams, 1);
}

// The cuts take out 1.8 s and 1.2 s, so 7.0 s of the 10 s stay. Neither cut needs a key frame,
// since the pictures are decoded and encoded again.
TEST(Export_PreciseCut, KeepsRequestedDurationWithinOneFrame)
{
    test::TempDir out;
    const QString src = test::h264_fixture(10.0, ".mp4");
    auto p = test::prepare_cut(
        test::job_options(src, out.file("out.mp4"), {Range(2.3, 4.1), Range(6.0, 7.2)}));
    ASSERT_FALSE(p->ctx.use_keyframe_only);
    _run_cut_stage(*p->worker, p->ctx);
    EXPECT_NEAR(video_duration(p->ctx.cut_video), 7.0, kFrame + 1e-6);
    const QStringList cmds = p->rec->commands();
    ASSERT_FALSE(cmds.isEmpty());
    // The filter graph reaches ffmpeg through a file, the precise_cut.ffgraph looked for in the
    // workspace below, and not as a command line argument.
    EXPECT_TRUE(cmds.first().contains("-filter_complex_script"));
    // This machine lists NVENC without the hardware: the software retry serves.
    if (cmds.first().contains("h264_nvenc")) {
        EXPECT_TRUE(
            p->rec->has_line("Precise cut: using available hardware encoder (h264_nvenc)."));
        EXPECT_TRUE(
            p->rec->has_line("Hardware encoding failed; retrying with software encoder..."));
        EXPECT_TRUE(cmds.last().contains("-c:v libx264"));
    }
    EXPECT_TRUE(QFile::exists(QDir(p->ctx.td).filePath("precise_cut.ffgraph")));
    // The first cut joins 2.3 in the output to 4.1 in the source. Encoding changes the pixels, so
    // the frames are compared by likeness, not for equality.
    EXPECT_GE(test::psnr(test::luma_frame_at(p->ctx.cut_video, 2.3), test::luma_frame_at(src, 4.1)),
              30.0);
}

// One audio-only job: the names going in and out, the encoder they must lead to, and whether the
// command carries a bitrate. PCM has none, because its rate follows from the sample format.
struct AudioCase
{
    const char *source_suffix;
    const char *out_name;
    const char *codec;
    bool bitrate_flag;
};

TEST(Export_PreciseCut, AudioOnlySourcesTakeTheirCodecFromTheSuffix)
{
    // The upper-case suffix shows that the codec choice ignores case, and the name without a
    // suffix shows the AAC default.
    const AudioCase cases[] = {
        {".m4a", "out.m4a", "aac", true},
        {".mp3", "out.MP3", "libmp3lame", true},
        {".wav", "out.wav", "pcm_s16le", false},
        {".opus", "out.opus", "libopus", true},
        {".m4a", "out", "aac", true},
    };
    for (const AudioCase &c : cases) {
        test::TempDir out;
        const QString src = test::audio_fixture(c.source_suffix);
        auto p = test::prepare_cut(smart_cut_options(src, out.file(c.out_name), {Range(1.0, 2.0)}));
        EXPECT_TRUE(p->rec->has_line("Audio-only source detected; Smart Cut disabled."));
        // Planning clears the request in the worker's own options, so later stages that read them
        // see Smart Cut off as well.
        EXPECT_FALSE(p->worker->options().keyframe_only);
        EXPECT_EQ(p->ctx.acodec_out, c.codec) << c.out_name;
        _run_cut_stage(*p->worker, p->ctx);
        const QString cmd = p->rec->commands().last();
        EXPECT_TRUE(cmd.contains(QStringLiteral("-c:a ") + c.codec)) << cmd.toStdString();
        EXPECT_EQ(cmd.contains("-b:a"), c.bitrate_flag) << cmd.toStdString();
        // mid(3) drops the "out" and keeps the suffix as typed, so out.MP3 gives cut.MP3. A name
        // without a suffix gets .m4a, to match its AAC sound.
        const QString expected_name =
            QString(c.out_name) == "out"
                ? QStringLiteral("cut.m4a")
                : QStringLiteral("cut") + QFileInfo(c.out_name).fileName().mid(3);
        EXPECT_EQ(QFileInfo(p->ctx.cut_video).fileName(), expected_name);
        EXPECT_NEAR(test::media_duration_s(p->ctx.cut_video), 3.0, 0.1) << c.out_name;
    }
}

// Cover art in an MP3 shows up as a video stream. If planning took it for a picture track, an
// audio job would go down a video road.
TEST(Export_CutPlan, CoverImageIsNoVideo)
{
    test::TempDir out;
    const QString src = test::mp3_with_cover_fixture();
    // Proves that the fixture poses the problem: ffprobe does list a video stream here.
    ASSERT_TRUE(ffprobe_has_stream(src, "v:0"));
    auto p = test::prepare_cut(smart_cut_options(src, out.file("out.mp3"), {Range(1.0, 2.0)}));
    EXPECT_FALSE(p->ctx.has_video);
    EXPECT_FALSE(p->ctx.source_vcodec.has_value());
    EXPECT_EQ(p->ctx.acodec_out, "libmp3lame");
    EXPECT_FALSE(p->ctx.use_keyframe_only);
    EXPECT_TRUE(p->rec->has_line("Audio-only source detected; Smart Cut disabled."));
    _run_cut_stage(*p->worker, p->ctx);
    const test::ProbeFacts facts = test::probe_media(p->ctx.cut_video);
    EXPECT_EQ(facts.video_streams, 0);
    EXPECT_EQ(facts.audio_streams, 1);
    EXPECT_NEAR(facts.duration_s, 3.0, 0.1);
}

TEST(Export_CutPlan, TrackCopyMapsTheChosenStream)
{
    test::TempDir out;
    const QString src = test::two_audio_fixture();
    ExportOptions o = test::job_options(src, out.file("out.mp4"), {Range(1.0, 2.0)});
    // The option counts tracks from 1 and ffmpeg's stream specifier from 0, so track 2 is mapped
    // as 0:a:1.
    o.audio_track_index = 2;
    auto p = test::prepare_cut(o);
    EXPECT_TRUE(p->rec->has_line("Selected audio track index: 2"));
    // Planning itself runs this copy, before any cut stage, and source_path then points to the
    // copy with the one chosen track.
    const QString cmd = p->rec->commands().first();
    EXPECT_TRUE(cmd.contains("-map 0:v:0 -c:v copy -map 0:a:1 -map_metadata -1"))
        << cmd.toStdString();
    EXPECT_EQ(QFileInfo(p->ctx.source_path).fileName(), "selected_audio_source.mp4");
    EXPECT_EQ(test::probe_media(p->ctx.source_path).audio_streams, 1);
    // The tracks carry different tones, 440 Hz in the first and 880 Hz in the second, so the pitch
    // tells which one was really copied.
    EXPECT_NEAR(test::audio_frequency_hz(p->ctx.source_path), 880.0, 15.0);

    // A track that is not there: the first, no copy.
    o.audio_track_index = 5;
    auto q = test::prepare_cut(o);
    EXPECT_TRUE(q->rec->has_line("Selected audio track index: 1"));
    EXPECT_TRUE(q->rec->has_line_starting(">> ")); // two tracks: still one copy, of the first
    EXPECT_NEAR(test::audio_frequency_hz(q->ctx.source_path), 440.0, 15.0);
}

TEST(Export_CutPlan, SmartCutPlansAndFailures)
{
    test::TempDir out;
    const QString src = test::h264_fixture(10.0, ".mp4");
    {
        ExportOptions o = smart_cut_options(src, out.file("a.mp4"), {Range(1.2, 1.4)});
        // The single key frame at 0 pulls the start from 1.2 back to 0, and with none after 1.4
        // the end moves to the end of the file, so nothing would be left.
        o.keyframes_s = {0.0};
        auto p = test::prepare_cut(o);
        EXPECT_TRUE(p->rec->has_line("Smart Cut snapping would remove the full timeline on this "
                                     "source; switching to precise mode (video re-encode)."));
        EXPECT_FALSE(p->ctx.use_keyframe_only);
        // After the switch the kept ranges follow the requested bounds, not the snapped ones.
        EXPECT_EQ(p->ctx.keeps, (std::vector<Range>{Range(0.0, 1.2), Range(1.4, p->ctx.dur)}));
    }
    {
        ExportOptions o =
            smart_cut_options(src, out.file("b.mp4"), {Range(-3.0, 2.0), Range(50, 70)});
        o.keyframes_s = {0.0, 4.0, 8.0};
        auto p = test::prepare_cut(o);
        // The request is first clamped to the source: -3 to 2 becomes 0 to 2, and 50 to 70 lies
        // beyond the 10 s and is dropped. Snapping then moves the end from 2 to the next key frame
        // at 4.
        EXPECT_EQ(p->ctx.requested_removed, (std::vector<Range>{Range(0.0, 2.0)}));
        EXPECT_EQ(p->ctx.removed_m, (std::vector<Range>{Range(0.0, 4.0)}));
        EXPECT_EQ(p->rec->lines.first(), "Probing streams...");
    }
    // The range covers the whole source, so planning throws before any cut starts. FAIL() is
    // reached only if nothing was thrown; an exception of another type passes this handler and
    // fails the test too.
    try {
        test::prepare_cut(test::job_options(src, out.file("c.mp4"), {Range(0.0, 100.0)}));
        FAIL() << "no failure";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Nothing to keep after cuts (your cut ranges removed everything).");
    }
}

// The parameter is the source codec's name, which picks both the fixture and the options, so each
// TEST_P below runs once for HEVC and once for VP9.
class Export_HybridCut : public ::testing::TestWithParam<const char *>
{
};

// Any name other than "hevc" gives the VP9 source.
QString hybrid_fixture(const QString &kind)
{
    return kind == u"hevc" ? test::hevc_mkv_fixture(10.0) : test::vp9_mkv_fixture(10.0);
}

// The HEVC job scans keyframes itself; the VP9 one gets the window's list,
// since the frame scan lists every VP9 frame as a keyframe.
ExportOptions hybrid_options(const QString &kind, const QString &src, const QString &out,
                             std::vector<Range> cuts)
{
    ExportOptions o = smart_cut_options(src, out, std::move(cuts));
    // HEVC pieces must match the source's encoder settings to join.
    o.preset = QStringLiteral("ultrafast");
    if (kind == u"vp9")
        o.keyframes_s = test::packet_keyframes(src);
    return o;
}

// Both cuts lie off the key frames, so the pieces at the joins are re-encoded and the stretches
// between key frames are copied. The test then checks that each join continues at the right source
// frame.
TEST_P(Export_HybridCut, BuildsJoinsAndMatchesTheSourceAtEachCut)
{
    test::TempDir out;
    const QString src = hybrid_fixture(GetParam());
    // The workspace path holds an apostrophe: the join's list must quote it.
    auto p = test::prepare_cut(
        hybrid_options(GetParam(), src, out.file("out.mkv"), {Range(3.4, 5.6), Range(7.2, 7.6)}),
        QStringLiteral("it's work"));
    ASSERT_TRUE(p->ctx.smart_cut_hybrid_mode);
    EXPECT_TRUE(p->rec->has_line("Smart Cut active: HEVC/VP9 source detected; using hybrid mode "
                                 "(copy middle, re-encode boundaries)."));
    _run_cut_stage(*p->worker, p->ctx);
    const QString log = p->rec->lines.join('\n');
    // A failed hybrid cut falls back to the precise one, which could meet the length and picture
    // checks below. The log is what proves that the hybrid road was taken to its end.
    EXPECT_FALSE(p->rec->has_line_starting("Smart Cut hybrid issue detected")) << log.toStdString();
    EXPECT_TRUE(p->rec->has_line_starting("Smart Cut hybrid plan: ")) << log.toStdString();
    EXPECT_TRUE(p->rec->has_line("Smart Cut hybrid: muxing final output..."));
    EXPECT_EQ(p->ctx.working_video, p->ctx.cut_video);
    EXPECT_FALSE(p->ctx.hybrid_audio_rebuild_deferred);
    const double expected = p->ctx.dur - 2.2 - 0.4;
    EXPECT_NEAR(test::media_duration_s(p->ctx.cut_video), expected, 0.35);
    EXPECT_EQ(test::probe_media(p->ctx.cut_video).audio_streams, 1);

    // Output time of each cut and the source time it continues at.
    const std::pair<double, double> joins[] = {{3.4, 5.6}, {3.4 + 1.6, 7.6}};
    for (const auto &[out_t, src_t] : joins) {
        const QByteArray frame = test::luma_frame_at(p->ctx.cut_video, out_t);
        const double same = test::psnr(frame, test::luma_frame_at(src, src_t));
        EXPECT_GE(same, 35.0) << GetParam() << " at " << out_t;
        // Neighbouring frames can be much alike, so a high likeness alone would miss a join that
        // is one frame off. The right frame has to beat both its neighbours.
        EXPECT_GT(same, test::psnr(frame, test::luma_frame_at(src, src_t - kFrame)));
        EXPECT_GT(same, test::psnr(frame, test::luma_frame_at(src, src_t + kFrame)));
    }
}

// When a censor stage follows, the hybrid cut stops after joining the pictures and hands over a
// silent video plus the ranges from which the sound is to be cut.
TEST_P(Export_HybridCut, DeferralHandsOverWithoutWritingTheCut)
{
    test::TempDir out;
    const QString src = hybrid_fixture(GetParam());
    ExportOptions o = hybrid_options(GetParam(), src, out.file("out.mkv"), {Range(3.4, 5.6)});
    o.do_censor = true;
    auto p = test::prepare_cut(o);
    _run_cut_stage(*p->worker, p->ctx);
    EXPECT_TRUE(p->rec->has_line(
        "Smart Cut hybrid: deferring audio rebuild to the final censor/output stage."));
    EXPECT_TRUE(p->ctx.hybrid_audio_rebuild_deferred) << p->rec->lines.join('\n').toStdString();
    // The path is optional, so it is checked before it is dereferenced below.
    ASSERT_TRUE(p->ctx.hybrid_deferred_video_path.has_value());
    EXPECT_EQ(QFileInfo(*p->ctx.hybrid_deferred_video_path).fileName(),
              "smart_cut_hybrid_video.mkv");
    EXPECT_EQ(p->ctx.working_video, *p->ctx.hybrid_deferred_video_path);
    // The audio is cut on the kept frames on FFmpeg's time line, which starts
    // at the container's start (before 0 with Opus).
    const double origin = ffprobe_format_start_time(src);
    ASSERT_EQ(p->ctx.hybrid_deferred_keep_ranges.size(), p->ctx.keeps.size());
    // The first range keeps its start before the first frame: that time
    // removes no picture, and the cues after it keep their times.
    const double first_frame = test::packet_keyframes(src).front();
    ASSERT_FALSE(p->ctx.keeps.empty());
    EXPECT_EQ(p->ctx.keeps[0].start_s(), 0.0);
    for (size_t i = 0; i < p->ctx.keeps.size(); ++i) {
        // Subtracting a negative origin moves a range later: with an origin of -0.007 s, a kept
        // range that starts at 5.6 is cut from the sound at 5.607.
        EXPECT_NEAR(p->ctx.hybrid_deferred_keep_ranges[i].start_s(),
                    (i == 0 ? first_frame : p->ctx.keeps[i].start_s()) - origin, 1e-9);
        EXPECT_NEAR(p->ctx.hybrid_deferred_keep_ranges[i].end_s(), p->ctx.keeps[i].end_s() - origin,
                    1e-9);
    }
    // The video's first frame (after 0: the audio's priming) starts the first range's sound.
    EXPECT_NEAR(p->ctx.hybrid_deferred_expected_keep_s, p->ctx.dur - 2.2 - first_frame, 1e-9);
    // What counts as removed must be the exact complement of the kept ranges.
    EXPECT_EQ(p->ctx.removed_m, invert_ranges(p->ctx.keeps, p->ctx.dur));
    // The working video is the silent join, so the usual cut file must not exist and no audio
    // rebuild may have been logged.
    EXPECT_FALSE(QFile::exists(p->ctx.cut_video));
    EXPECT_FALSE(p->rec->has_line("Smart Cut hybrid: rebuilding audio..."));
    EXPECT_EQ(test::probe_media(p->ctx.working_video).audio_streams, 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, Export_HybridCut, ::testing::Values("hevc", "vp9"));

// The joined pictures are Matroska whatever the output; the cut file must be
// in the output's own container.
TEST(Export_HybridCut, SourceWithoutSoundGetsTheOutputsContainer)
{
    test::TempDir out;
    const QString src = out.file("pictures.mkv");
    // Copies the video stream and leaves the sound out. Nothing is encoded, so the pictures and
    // key frames stay those of the HEVC fixture.
    ASSERT_EQ(
        test::run_program(test::ffmpeg_path(), {"-v", "error", "-i", test::hevc_mkv_fixture(10.0),
                                                "-map", "0:v", "-c", "copy", src}),
        0);
    // ffprobe names a container by its whole family of formats, so the full list is compared, not
    // the suffix alone.
    const std::pair<const char *, const char *> cases[] = {
        {".mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
        {".mkv", "matroska,webm"},
    };
    for (const auto &[suffix, format] : cases) {
        auto p = test::prepare_cut(hybrid_options(
            "hevc", src, out.file(QStringLiteral("out") + suffix), {Range(3.4, 5.6)}));
        ASSERT_FALSE(p->ctx.has_audio);
        _run_cut_stage(*p->worker, p->ctx);
        const std::string log = p->rec->lines.join('\n').toStdString();
        EXPECT_FALSE(p->rec->has_line_starting("Smart Cut hybrid issue detected")) << log;
        EXPECT_TRUE(p->rec->has_line_starting("Smart Cut hybrid plan: ")) << log;
        EXPECT_EQ(p->ctx.working_video, p->ctx.cut_video);
        QByteArray written;
        ASSERT_EQ(test::run_program(test::ffprobe_path(),
                                    {"-v", "error", "-show_entries", "format=format_name", "-of",
                                     "default=nw=1:nk=1", p->ctx.cut_video},
                                    &written),
                  0);
        EXPECT_EQ(written.trimmed(), QByteArray(format)) << suffix;
        EXPECT_NEAR(video_duration(p->ctx.cut_video), p->ctx.dur - 2.2, 0.35) << suffix;
    }
}

// The kept pieces run from 0 to 0.2 and from 9.9 to the end. Neither spans two key frames, so
// there is nothing to copy and the hybrid cut gives up with the reason in the log.
TEST(Export_HybridCut, FailureFallsBackToThePreciseCut)
{
    test::TempDir out;
    const QString src = test::hevc_mkv_fixture(10.0);
    // Keyframes only at 0, 9.5 and the end: no piece lies between two of them.
    ExportOptions o = smart_cut_options(src, out.file("out.mkv"), {Range(0.2, 9.9)});
    o.keyframes_s = {9.5};
    auto p = test::prepare_cut(o);
    _run_cut_stage(*p->worker, p->ctx);
    EXPECT_TRUE(p->rec->has_line("Smart Cut hybrid issue detected: Smart Cut hybrid mode: no "
                                 "keyframe-aligned copy segments available."));
    EXPECT_TRUE(p->rec->has_line(
        "Smart Cut hybrid mode failed; switching to precise mode (video re-encode)."));
    EXPECT_EQ(p->ctx.working_video, p->ctx.cut_video);
    // The precise cut honours the request itself: 9.9 - 0.2 = 9.7 s are removed, which leaves
    // about 0.3 s.
    EXPECT_NEAR(video_duration(p->ctx.cut_video), p->ctx.dur - 9.7, kFrame + 1e-6);
}

TEST(Export_ConcatList, ApostrophesAndBackslashes)
{
    // Within single quotes an apostrophe cannot be escaped, so the quote is closed, an escaped
    // apostrophe is written and the quote is opened again: Don't becomes Don'\''t.
    EXPECT_EQ(ffconcat_file_line("/x/Don't.mp4", PathRule::Posix), "file '/x/Don'\\''t.mp4'");
    // Under the Posix rule a backslash is an ordinary character of the name, and single quotes
    // keep it literal, so it is not doubled.
    EXPECT_EQ(ffconcat_file_line("/x/a\\b.mp4", PathRule::Posix), "file '/x/a\\b.mp4'");
    // The list holds one entry per line, so a line break in a path would split the entry. Such a
    // path is refused by an exception, also when a backslash stands before the carriage return.
    EXPECT_THROW(ffconcat_file_line("/x/a\nb.mp4", PathRule::Posix), std::invalid_argument);
    EXPECT_THROW(ffconcat_file_line("/x/a\\\rb.mp4", PathRule::Posix), std::invalid_argument);
    // On Windows a backslash separates folders.
    EXPECT_EQ(ffconcat_file_line("C:\\x\\Don't.mp4", PathRule::Windows),
              "file 'C:/x/Don'\\''t.mp4'");
    EXPECT_THROW(ffconcat_file_line("C:\\x\\a\nb.mp4", PathRule::Windows), std::invalid_argument);
}

// Puts an apostrophe in the source's folder, in its file name and in the workspace name, so a path
// quoted wrongly anywhere on the copy road breaks the cut.
TEST(Export_StreamCopy, ApostropheInSourceAndWorkspace)
{
    test::TempDir dir;
    const QString src = dir.file("it's here/Don't stop.mp4");
    // QFile::copy does not create missing folders, so the target's folder has to be made first.
    QDir().mkpath(QFileInfo(src).absolutePath());
    ASSERT_TRUE(QFile::copy(test::h264_fixture(10.0, ".mp4"), src));
    auto p = test::prepare_cut(smart_cut_options(src, dir.file("out.mp4"), {Range(3.0, 5.0)}),
                               QStringLiteral("cut_gui_it's"));
    _run_cut_stage(*p->worker, p->ctx);
    // The cut from 3 to 5 lies on key frames, so no notice is due and 8.0 s remain.
    EXPECT_TRUE(p->rec->notices.isEmpty());
    EXPECT_NEAR(test::media_duration_s(p->ctx.cut_video), 8.0, 0.1);
}

} // namespace
} // namespace purlo
