// Smart Cut roads checked on decoded frames: the output holds exactly the
// source frames of the kept ranges, in order, and keeps picture and sound
// together at every join.

#include "export_test_support.h"
#include "frame_exact_support.h"

#include "export/cut_operations.h"
#include "export/export_stages.h"
#include "export/stream_copy_pieces.h"
#include "media_fixtures.h"
#include "video_frame_metrics.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace purlo {
namespace {

constexpr double kAudioFrame = 1024.0 / 48000.0;

QString h264_bframes_sync_fixture(const QString &suffix)
{
    return test::media_fixture(test::flash_burst_recipe(test::h264_bframes_args(), suffix));
}

ExportOptions smart_cut(const QString &src, const QString &out, std::vector<Range> cuts)
{
    ExportOptions o = test::job_options(src, out, std::move(cuts));
    o.keyframe_only = true;
    o.smart_cut_threshold_s = 1.0;
    return o;
}

// The output's frames are the source's frames of `keeps`, and every flash
// keeps its distance to its burst within one audio frame.
void expect_exact(const QString &src, const QString &out, const std::vector<Range> &keeps,
                  const std::string &what)
{
    const test::DecodedFrames source = test::decoded_frames(src);
    const test::DecodedFrames result = test::decoded_frames(out);
    QStringList expected;
    for (const int i : test::kept_frame_indices(source, keeps))
        expected << source.hashes[i];
    ASSERT_FALSE(expected.isEmpty()) << what;
    EXPECT_EQ(result.hashes.size(), expected.size()) << what;
    EXPECT_EQ(result.hashes, expected) << what;

    const auto src_offsets = test::burst_minus_flash(test::sync_marks(src));
    const auto out_offsets = test::burst_minus_flash(test::sync_marks(out));
    ASSERT_FALSE(src_offsets.empty());
    ASSERT_FALSE(out_offsets.empty()) << what;
    for (const double d : out_offsets)
        EXPECT_NEAR(d, src_offsets.front(), kAudioFrame) << what;
}

struct CutCase
{
    const char *name;
    std::vector<Range> cuts;
};

const CutCase kCutCases[] = {
    {"on keyframes", {Range(2.0, 3.0)}},
    {"between keyframes", {Range(2.3, 3.6)}},
    {"in the first GOP", {Range(0.2, 0.6)}},
    {"back to back", {Range(2.0, 3.0), Range(4.0, 5.0), Range(6.0, 6.8)}},
    {"to the end", {Range(8.0, 10.0)}},
};

TEST(Export_ExactStreamCopy, KeepsExactlyTheSourceFramesAndSync)
{
    for (const QString suffix : {".mp4", ".mkv"}) {
        const QString src = h264_bframes_sync_fixture(suffix);
        // Key frames lie on whole seconds after the video's own start (0.021 s in MKV).
        const double kf0 = test::packet_keyframes(src).front();
        for (const CutCase &c : kCutCases) {
            for (const bool censor : {false, true}) {
                test::TempDir out;
                std::vector<Range> cuts;
                for (const Range &r : c.cuts)
                    cuts.emplace_back(r.start_s() + kf0, std::min(10.0, r.end_s() + kf0));
                ExportOptions o = smart_cut(src, out.file("out" + suffix), cuts);
                o.do_censor = censor;
                auto p = test::prepare_cut(o);
                ASSERT_TRUE(p->ctx.use_keyframe_only) << c.name;
                _run_cut_stage(*p->worker, p->ctx);
                const std::string what = std::string(c.name) + " " + suffix.toStdString() +
                                         (censor ? " (audio deferred)" : "");
                ASSERT_TRUE(p->rec->notices.isEmpty())
                    << what << p->rec->lines.join('\n').toStdString();
                ASSERT_FALSE(p->rec->has_line_starting("Smart Cut could not copy")) << what;
                QString result = p->ctx.working_video;
                if (p->ctx.smart_cut_audio_sync_deferred)
                    result = _run_deferred_smart_cut_audio_sync_fix(*p->worker, p->ctx, result);
                expect_exact(src, result, p->ctx.keeps, what);
            }
        }
    }
}

// The video packets' contents in decoding order, with their presentation times.
std::vector<std::pair<double, QByteArray>> video_packet_hashes(const QString &media)
{
    QByteArray out;
    const int rc =
        test::run_program(test::ffprobe_path(),
                          {"-v", "error", "-select_streams", "v:0", "-show_data_hash", "MD5",
                           "-show_entries", "packet=pts_time,data_hash", "-of", "csv=p=0", media},
                          &out);
    if (rc != 0)
        throw std::runtime_error("could not list packets of " + media.toStdString());
    std::vector<std::pair<double, QByteArray>> packets;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() >= 2)
            packets.emplace_back(fields[0].toDouble(), fields[1]);
    }
    return packets;
}

TEST(Export_ExactStreamCopy, WritesTheSourcePacketsAsTheyAre)
{
    // An MP4 source holds its H.264 parameter sets in the codec record only;
    // copied into MP4 or Matroska, no packet gains a copy of them.
    const QString src = h264_bframes_sync_fixture(".mp4");
    const double kf0 = test::packet_keyframes(src).front();
    const auto source = video_packet_hashes(src);
    for (const QString suffix : {".mp4", ".mkv", ".MOV"}) {
        test::TempDir out;
        auto p = test::prepare_cut(
            smart_cut(src, out.file("out" + suffix),
                      {Range(2.0 + kf0, 3.0 + kf0), Range(6.0 + kf0, 7.0 + kf0)}));
        ASSERT_TRUE(p->ctx.use_keyframe_only);
        _run_cut_stage(*p->worker, p->ctx);
        ASSERT_FALSE(p->rec->has_line_starting("Smart Cut could not copy")) << qPrintable(suffix);
        std::vector<QByteArray> expected;
        for (const auto &[pts, hash] : source)
            for (const Range &keep : p->ctx.keeps)
                if (pts >= keep.start_s() - 1e-3 && pts < keep.end_s() - 1e-3)
                    expected.push_back(hash);
        const auto written = video_packet_hashes(p->ctx.cut_video);
        ASSERT_EQ(written.size(), expected.size()) << qPrintable(suffix);
        for (size_t i = 0; i < written.size(); ++i)
            ASSERT_EQ(written[i].second.toStdString(), expected[i].toStdString())
                << qPrintable(suffix) << " packet " << i << " at " << written[i].first << " s";
    }
}

TEST(Export_ExactStreamCopy, RelativePathsWork)
{
    test::TempDir dir;
    QFile::copy(h264_bframes_sync_fixture(".mp4"), dir.file("in.mp4"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    auto p = test::prepare_cut(smart_cut("in.mp4", "out.mp4", {Range(2.0, 3.0)}));
    _run_cut_stage(*p->worker, p->ctx);
    QDir::setCurrent(previous);
    EXPECT_EQ(p->worker->options().video_path, QFileInfo(dir.file("in.mp4")).absoluteFilePath());
    EXPECT_TRUE(p->rec->notices.isEmpty()) << p->rec->lines.join('\n').toStdString();
    EXPECT_FALSE(p->rec->has_line_starting("Smart Cut could not copy"));
    EXPECT_NEAR(test::media_duration_s(p->ctx.cut_video), 9.0, 0.1);
}

// Each output frame is its source frame: the same picture where it was
// copied, the nearest one by PSNR (and close to it) where it was re-encoded.
void expect_same_frames_reencoded_or_not(const QString &src, const QString &out,
                                         const std::vector<Range> &keeps, const std::string &what,
                                         bool some_copied = true)
{
    const test::DecodedFrames source = test::decoded_frames(src);
    const test::DecodedFrames result = test::decoded_frames(out);
    const std::vector<int> kept = test::kept_frame_indices(source, keeps);
    ASSERT_EQ(result.hashes.size(), qsizetype(kept.size())) << what;
    const QList<test::GrayFrame> src_frames = test::gray_frames(src, 0, int(source.hashes.size()));
    const QList<test::GrayFrame> out_frames = test::gray_frames(out, 0, int(kept.size()));
    ASSERT_EQ(src_frames.size(), source.hashes.size());
    ASSERT_EQ(out_frames.size(), qsizetype(kept.size()));
    const QRect all(0, 0, 320, 240);
    int copied = 0;
    for (size_t j = 0; j < kept.size(); ++j) {
        const int e = kept[j];
        if (result.hashes[qsizetype(j)] == source.hashes[e]) {
            ++copied;
            continue;
        }
        const double same = test::psnr(out_frames[qsizetype(j)], src_frames[e], all);
        EXPECT_GE(same, 30.0) << what << " output frame " << j;
        for (const int n : {e - 1, e + 1})
            if (n >= 0 && n < src_frames.size() && source.hashes[n] != source.hashes[e]) {
                EXPECT_GT(same, test::psnr(out_frames[qsizetype(j)], src_frames[n], all))
                    << what << " output frame " << j << " looks like source frame " << n;
            }
    }
    if (some_copied) {
        EXPECT_GT(copied, 0) << what;
    }
    const auto src_offsets = test::burst_minus_flash(test::sync_marks(src));
    const auto out_offsets = test::burst_minus_flash(test::sync_marks(out));
    ASSERT_FALSE(out_offsets.empty()) << what;
    for (const double d : out_offsets)
        EXPECT_NEAR(d, src_offsets.front(), kAudioFrame) << what;
}

TEST(Export_ExactHybrid, KeepsExactlyTheSourceFramesAndSync)
{
    for (const bool bframes : {true, false}) {
        // HEVC with AAC in MKV: the video starts after 0 (the AAC priming).
        const QString src =
            test::media_fixture(test::flash_burst_recipe(test::hevc_args(bframes), ".mkv"));
        const double kf0 = test::packet_keyframes(src).front();
        ASSERT_GT(kf0, 0.0);
        for (const CutCase &c : kCutCases) {
            test::TempDir out;
            std::vector<Range> cuts;
            for (const Range &r : c.cuts)
                cuts.emplace_back(r.start_s() + kf0, std::min(10.0, r.end_s() + kf0));
            ExportOptions o = smart_cut(src, out.file("out.mkv"), cuts);
            o.preset = QStringLiteral("ultrafast");
            auto p = test::prepare_cut(o);
            ASSERT_TRUE(p->ctx.smart_cut_hybrid_mode);
            _run_cut_stage(*p->worker, p->ctx);
            const std::string what =
                std::string(c.name) + (bframes ? " (B-frames)" : " (no B-frames)");
            // The one refusal: a copied piece after a re-encoded one whose
            // pictures would show out of order (B-frames, key frames that
            // do not restart the picture count); the precise cut then serves.
            const bool fell_back = p->rec->has_line_starting("Smart Cut hybrid issue detected");
            ASSERT_FALSE(fell_back &&
                         !p->rec->has_line("Smart Cut hybrid issue detected: Smart Cut hybrid "
                                           "mode: frames after a join would show out of order."))
                << what << "\n"
                << p->rec->lines.join('\n').toStdString();
            if (!bframes || std::string(c.name) == "in the first GOP") {
                ASSERT_FALSE(fell_back) << what;
            }
            expect_same_frames_reencoded_or_not(src, p->ctx.cut_video, p->ctx.keeps, what,
                                                !fell_back);
        }
    }
}

// Open groups of pictures: the frames shown before a key frame follow it in
// decoding order, so no copy can end there; the plan refuses.
TEST(Export_ExactStreamCopy, PlanRefusesOpenGroupsAndStrayBounds)
{
    auto pk = [](double t, bool key) { return VideoPacket{t, key, 100}; };
    // Decoding order of a closed pair of groups: I0 P2 B1 | I3 P5 B4.
    const std::vector<VideoPacket> closed{pk(0.0, true), pk(0.2, false), pk(0.1, false),
                                          pk(0.3, true), pk(0.5, false), pk(0.4, false)};
    const auto plan = _plan_stream_copy_pieces({Range(0.3, 0.6)}, closed, 0.0);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->front().first_packet, 3u);
    EXPECT_EQ(plan->front().packet_count, 3u);
    ASSERT_TRUE(plan->front().seek_s);
    EXPECT_NEAR(*plan->front().seek_s, 0.25, 1e-9);
    // I0 P3 B1 B2 ... with the frame at 0.25 decoded after the key frame at 0.3.
    const std::vector<VideoPacket> open{pk(0.0, true), pk(0.2, false),  pk(0.1, false),
                                        pk(0.3, true), pk(0.25, false), pk(0.4, false)};
    EXPECT_FALSE(_plan_stream_copy_pieces({Range(0.0, 0.3)}, open, 0.0));
    EXPECT_FALSE(_plan_stream_copy_pieces({Range(0.1, 0.6)}, closed, 0.0)); // not a key frame
    // A first range from 0 on a stream whose first frame is later starts there.
    const std::vector<VideoPacket> late{pk(0.021, true), pk(0.061, false), pk(0.101, true)};
    const auto first = _plan_stream_copy_pieces({Range(0.0, 0.101)}, late, 0.0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->front().seek_s);
    EXPECT_DOUBLE_EQ(first->front().start_s, 0.021);
    EXPECT_EQ(first->front().packet_count, 2u);
}

} // namespace
} // namespace purlo
