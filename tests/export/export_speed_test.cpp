// The export's speed mends write the same files: input seeking decodes the
// same frames as output seeking on every source class, the finished file is
// moved out of the workspace instead of copied, and the bitrate packet scan
// runs only on a road that uses it. Children run beside the worker's own
// (the kept audio, the stream-copied pieces, the source's packet scan) show
// their command and log where a run of the worker's own would, and end with
// a cancel.

#include "env_guard.h"
#include "export_test_support.h"
#include "fake_tool.h"
#include "frame_exact_support.h"

#include "export/background_run.h"
#include "export/export_stages.h"
#include "export/stage_outputs.h"
#include "export/stream_copy_pieces.h"
#include "media/keyframe_scan.h"
#include "media_fixtures.h"
#include "runtime/subprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <sys/stat.h>

namespace purlo {
namespace {

struct SourceClass
{
    const char *name;
    QString path;
};

std::vector<SourceClass> source_classes()
{
    const QStringList sine{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10"};
    const QStringList video{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=10"};
    const QStringList aac{"-c:a", "aac", "-b:a", "96k", "-shortest", "-pix_fmt", "yuv420p"};
    return {
        {"H.264 B-frames in MP4 (edit list)",
         test::media_fixture(test::flash_burst_recipe(test::h264_bframes_args(), ".mp4"))},
        {"HEVC B-frames in MKV",
         test::media_fixture(test::flash_burst_recipe(test::hevc_args(true), ".mkv"))},
        {"HEVC without B-frames in MKV",
         test::media_fixture(test::flash_burst_recipe(test::hevc_args(false), ".mkv"))},
        {"VP9 in MKV", test::vp9_mkv_fixture(10.0)},
        {"open-GOP H.264",
         test::media_fixture({video + sine +
                                  QStringList{"-c:v", "libx264", "-preset", "fast", "-x264-params",
                                              "keyint=25:min-keyint=25:scenecut=0:open-gop=1"} +
                                  aac,
                              ".mkv"})},
        {"variable frame rate",
         test::media_fixture(
             {video + sine +
                  QStringList{"-vf", "setpts=(N*0.04+0.012*mod(N\\,3))/TB", "-fps_mode", "vfr",
                              "-c:v", "libx264", "-preset", "fast", "-g", "25"} +
                  aac,
              ".mkv"})},
    };
}

QStringList frame_hashes(const QStringList &args)
{
    QByteArray out;
    EXPECT_EQ(test::run_program(test::ffmpeg_path(),
                                QStringList{"-v", "error"} + args +
                                    QStringList{"-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                                                "framemd5", "-"},
                                &out),
              0);
    QStringList hashes;
    for (const QByteArray &line : out.split('\n'))
        if (!line.startsWith('#') && line.count(',') >= 5)
            hashes << QString::fromLatin1(line.split(',').last().trimmed());
    return hashes;
}

// What a re-encoded piece is fed: the same decoded frames with "-ss" before
// "-i" as after it, from a key frame, between key frames and near the end.
TEST(Export_InputSeek, SameDecodedFramesOnEverySourceClass)
{
    for (const SourceClass &c : source_classes()) {
        for (const double at : {3.0, 4.3, 8.62}) {
            const QString a = QString::number(at, 'f', 6);
            const QStringList output_seek =
                frame_hashes({"-i", c.path, "-ss", a, "-frames:v", "12"});
            const QStringList input_seek =
                frame_hashes({"-ss", a, "-i", c.path, "-frames:v", "12"});
            ASSERT_EQ(output_seek.size(), 12) << c.name << " at " << at;
            EXPECT_EQ(input_seek, output_seek) << c.name << " at " << at;
        }
    }
}

TEST(Export_FinalCopy, WorkspaceFileIsMovedSourceIsCopied)
{
    test::TempDir dir;
    const QString src = test::h264_fixture(10.0, ".mp4");
    auto p = test::prepare_cut(test::job_options(src, dir.file("out/final.mp4")));
    const QString working = p->td.write("cut.mp4", QByteArray(1 << 20, 'x'));
    p->ctx.td = p->td.path();
    struct stat before
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(working).constData(), &before), 0);
    write_output_video(*p->worker, working, &p->ctx);
    const QString out = p->worker->options().out_video;
    struct stat after
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(out).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino); // the same file, renamed
    EXPECT_FALSE(QFile::exists(working));
    EXPECT_FALSE(QFile::exists(out + ".part"));
    EXPECT_EQ(p->rec->pcts.last(), 100);

    // The source (the export's working file when nothing is cut) stays where it is.
    p->ctx.source_path = src;
    write_output_video(*p->worker, src, &p->ctx);
    EXPECT_TRUE(QFile::exists(src));
    EXPECT_EQ(QFileInfo(out).size(), QFileInfo(src).size());
}

TEST(Export_PacketScan, RunsOnlyWhereABitrateIsUsed)
{
    // MKV keeps no per-stream bitrate, so the metadata is incomplete.
    const QString src = test::h264_fixture(10.0, ".mkv");
    const QString scan = "Source bitrate metadata incomplete; scanning encoded packets...";
    struct Case
    {
        const char *name;
        bool keyframe_only;
        bool censor;
        std::vector<Range> cuts;
        bool scans;
    };
    const Case cases[] = {
        {"stream copy, no censoring", true, false, {Range(3.0, 5.0)}, false},
        {"stream copy with censoring", true, true, {Range(3.0, 5.0)}, true},
        {"precise cut", false, false, {Range(3.0, 5.0)}, true},
    };
    for (const Case &c : cases) {
        test::TempDir out;
        ExportOptions o = test::job_options(src, out.file("out.mkv"), c.cuts);
        o.keyframe_only = c.keyframe_only;
        o.do_censor = c.censor;
        auto p = test::prepare_cut(o);
        EXPECT_EQ(p->rec->has_line(scan), c.scans) << c.name;
        EXPECT_EQ(p->ctx.packet_bitrate_scan_deferred, !c.scans) << c.name;
    }
    // A stream copy that falls back to the precise cut scans before it.
    test::TempDir out;
    ExportOptions o = test::job_options(src, out.file("out.mkv"), {Range(3.4, 4.6)});
    o.keyframe_only = true;
    auto p = test::prepare_cut(o);
    ASSERT_FALSE(p->rec->has_line(scan));
    _run_cut_stage(*p->worker, p->ctx);
    ASSERT_EQ(p->rec->notices.size(), 1);
    const qsizetype scanned = p->rec->lines.indexOf(scan);
    ASSERT_GE(scanned, 0);
    EXPECT_LT(scanned, p->rec->lines.indexOf(p->rec->notices[0].message));
    EXPECT_TRUE(p->ctx.v_bps.has_value());
    EXPECT_TRUE(p->rec->commands().last().contains("-b:v"))
        << p->rec->commands().last().toStdString();
}

// The lines shown between a ">> " line naming `output` and the next ">> "
// line or, for the last run, the end.
QStringList lines_of_run(const QStringList &lines, const QString &output)
{
    QStringList out;
    bool in_run = false;
    for (const QString &l : lines) {
        if (l.startsWith(">> ")) {
            if (in_run)
                break;
            in_run = l.endsWith(output);
            continue;
        }
        if (in_run)
            out << l;
    }
    return out;
}

qsizetype index_of_command_ending(const QStringList &lines, const QString &output)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(">> ") && lines[i].endsWith(output))
            return i;
    return -1;
}

// The audio built beside the video shows its FFmpeg log after its command,
// between the status lines around it, as a run of the worker's own does.
TEST(Export_BackgroundRuns, AudioLogFollowsItsCommand)
{
    struct Case
    {
        const char *name;
        QString src;
        std::vector<Range> cuts;
        QString audio_file;
        QString before;
        // The worker's own line right after the log; none: the next command.
        QString after;
    };
    const Case cases[] = {
        {"stream copy",
         test::h264_fixture(10.0, ".mp4"),
         {Range(2.0, 3.0), Range(6.0, 7.0)},
         "smart_cut_audio.m4a",
         "Cutting video with ffmpeg (Smart Cut keyframes, video copy; audio sync fix)...",
         QString()},
        {"hybrid",
         test::hevc_mkv_fixture(10.0),
         {Range(2.3, 3.6)},
         "smart_cut_hybrid_audio.m4a",
         "Smart Cut hybrid: rebuilding audio...",
         "Smart Cut hybrid: muxing final output..."},
    };
    for (const Case &c : cases) {
        test::TempDir out;
        ExportOptions o = test::job_options(c.src, out.file("out" + c.src.right(4)), c.cuts);
        o.keyframe_only = true;
        o.keyframes_s = test::packet_keyframes(c.src);
        auto p = test::prepare_cut(o);
        _run_cut_stage(*p->worker, p->ctx);
        ASSERT_TRUE(p->rec->notices.isEmpty()) << c.name;
        const QStringList &lines = p->rec->lines;
        const qsizetype cmd = index_of_command_ending(lines, c.audio_file);
        ASSERT_GE(cmd, 0) << c.name << lines.join('\n').toStdString();
        EXPECT_LT(lines.indexOf(c.before), cmd) << c.name;
        const QStringList log = lines_of_run(lines, c.audio_file);
        ASSERT_FALSE(log.isEmpty()) << c.name;
        EXPECT_TRUE(log.front().startsWith("ffmpeg version")) << c.name;
        const auto output_line = std::find_if(log.begin(), log.end(), [&](const QString &l) {
            return l.startsWith("Output #0") && l.contains(c.audio_file);
        });
        EXPECT_NE(output_line, log.end()) << c.name << log.join('\n').toStdString();
        EXPECT_TRUE(log.contains("Processing...")) << c.name;
        // The worker's own line follows the log, right before the next command.
        if (!c.after.isEmpty()) {
            ASSERT_GE(log.size(), 2) << c.name;
            EXPECT_EQ(log.last(), c.after) << c.name;
            EXPECT_EQ(log.indexOf(c.after), log.size() - 1) << c.name;
        }
    }
}

// Pieces written a few at a time are shown one after the other in plan
// order, each command followed by its own log, on both cuts that make them.
TEST(Export_BackgroundRuns, PiecesShownInOrderWithTheirOwnLog)
{
    struct Case
    {
        const char *name;
        QString src;
        std::vector<Range> cuts;
        int pieces;
        bool hybrid;
    };
    const Case cases[] = {
        {"stream copy",
         test::h264_fixture(10.0, ".mp4"),
         {Range(2.0, 3.0), Range(4.0, 5.0), Range(6.0, 7.0)},
         4,
         false},
        // Copy, re-encoded edge, copy, re-encoded edge, copy.
        {"hybrid", test::hevc_mkv_fixture(10.0), {Range(2.3, 3.6), Range(6.2, 7.4)}, 7, true},
    };
    for (const Case &c : cases) {
        test::TempDir out;
        ExportOptions o = test::job_options(c.src, out.file("out" + c.src.right(4)), c.cuts);
        o.keyframe_only = true;
        o.keyframes_s = test::packet_keyframes(c.src);
        auto p = test::prepare_cut(o);
        _run_cut_stage(*p->worker, p->ctx);
        ASSERT_TRUE(p->rec->notices.isEmpty()) << c.name;
        ASSERT_FALSE(p->rec->has_line_starting("Smart Cut hybrid issue detected")) << c.name;
        const QStringList &lines = p->rec->lines;
        qsizetype last =
            c.hybrid ? lines.indexOf("Smart Cut hybrid plan: 3 copy segment(s), 4 boundary "
                                     "re-encode segment(s).")
                     : lines.indexOf("Cutting video with ffmpeg (Smart Cut keyframes, video copy; "
                                     "audio sync fix)...");
        ASSERT_GE(last, 0) << c.name << lines.join('\n').toStdString();
        for (int i = 0; i < c.pieces; ++i) {
            const QString piece = QStringLiteral("part_%1.mkv").arg(i, 4, 10, QLatin1Char('0'));
            // An HEVC copy is written by the cut itself: its line, then what
            // it copied, in the same order.
            const qsizetype copy_told =
                lines.indexOf(QStringLiteral("Smart Cut hybrid: building part %1/%2 (copy)...")
                                  .arg(i + 1)
                                  .arg(c.pieces));
            if (c.hybrid && copy_told >= 0) {
                ASSERT_GT(copy_told, last) << c.name << " " << piece.toStdString();
                ASSERT_LT(copy_told + 1, lines.size());
                EXPECT_TRUE(
                    lines[copy_told + 1].startsWith(QStringLiteral("Smart Cut hybrid: copied ")))
                    << lines[copy_told + 1].toStdString();
                last = copy_told + 1;
                continue;
            }
            const qsizetype at = index_of_command_ending(lines, piece);
            ASSERT_GT(at, last) << c.name << " " << piece.toStdString();
            if (c.hybrid) {
                EXPECT_TRUE(lines[at - 1].startsWith(
                    QStringLiteral("Smart Cut hybrid: building part %1/%2 (")
                        .arg(i + 1)
                        .arg(c.pieces)))
                    << lines[at - 1].toStdString();
            }
            const QStringList log = lines_of_run(lines, piece);
            EXPECT_TRUE(std::any_of(
                log.begin(), log.end(),
                [&](const QString &l) { return l.startsWith("Output #0") && l.contains(piece); }))
                << c.name << " " << piece.toStdString();
            last = at;
        }
        EXPECT_EQ(index_of_command_ending(
                      lines, QStringLiteral("part_%1.mkv").arg(c.pieces, 4, 10, QLatin1Char('0'))),
                  -1)
            << c.name;
    }
}

// Each hybrid part's "building" line is told while that part is written, not
// once it is done (pieces are written a few at a time), and still comes right
// before the part's own command.
TEST(Export_BackgroundRuns, EachHybridPartIsToldWhileItIsWritten)
{
    const QString src = test::hevc_mkv_fixture(10.0);
    test::TempDir tools;
    // Each part's writer says it started ("started_part_N" in the tools'
    // folder), waits for its line ("go_part_N") and says what let it go on. A
    // writer started ahead waits while up to three parts before it are written
    // and checked, a few seconds alone and many times that on a loaded machine,
    // so no fixed wait tells a late line from a missing one. A missing one
    // stops the run: the cut waits for a writer that waits for its line. The
    // watchdog below sees that (no line for a long while with a writer
    // waiting) and lets the writers go on; their own limit is for a test
    // that died.
    const QStringList real = test::exec_real(test::ffmpeg_path());
    const QString ffmpeg = test::write_fake_tool(
        tools.path(), "ffmpeg",
        test::FakeTool{.run = {.exec = real},
                       .cases = {{test::FakeWhen{.last_arg = R"([/\\]part_[0-9][^/\\]*\.mkv$)"},
                                  test::FakeStep{.touch = {"{dir}/started_{last_stem}"},
                                                 .wait_for = "{dir}/go_{last_stem}",
                                                 .wait_timeout_s = 600,
                                                 .wait_result_file = "{dir}/released_{last_stem}",
                                                 .exec = real}}}});
    test::TempDir out;
    ExportOptions o =
        test::job_options(src, out.file("out.mkv"), {Range(2.3, 3.6), Range(6.2, 7.4)});
    o.keyframe_only = true;
    o.keyframes_s = test::packet_keyframes(src);
    auto p = test::prepare_cut(o);
    p->ctx.ffmpeg = ffmpeg;
    const auto part_name = [](int part) {
        return QStringLiteral("part_%1").arg(part - 1, 4, 10, QLatin1Char('0'));
    };
    const auto tell = [&](int part) {
        QFile(tools.file("go_" + part_name(part))).open(QIODevice::WriteOnly);
    };
    using Clock = std::chrono::steady_clock;
    std::atomic<Clock::rep> last_line{Clock::now().time_since_epoch().count()};
    const QRegularExpression building(QStringLiteral("^Smart Cut hybrid: building part (\\d+)/7 "));
    QObject::connect(p->worker.get(), &ExportWorker::progress, [&](const QString &line) {
        last_line = Clock::now().time_since_epoch().count();
        const QRegularExpressionMatch m = building.match(line);
        if (m.hasMatch())
            tell(m.captured(1).toInt());
    });
    // A healthy run says something each time a part is shown, a second or
    // two apart alone.
    constexpr auto kStopped = std::chrono::seconds(60);
    std::atomic<int> stopped_at_part{0};
    std::jthread watchdog([&](const std::stop_token &stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (Clock::now() - Clock::time_point(Clock::duration(last_line.load())) < kStopped)
                continue;
            for (int part = 1; part <= 7; ++part) {
                if (QFile::exists(tools.file("started_" + part_name(part))) &&
                    !QFile::exists(tools.file("go_" + part_name(part)))) {
                    stopped_at_part = part;
                    break;
                }
            }
            if (stopped_at_part) {
                for (int part = 1; part <= 7; ++part)
                    tell(part);
                return;
            }
        }
    });
    _run_cut_stage(*p->worker, p->ctx);
    watchdog.request_stop();
    watchdog.join();
    EXPECT_EQ(stopped_at_part, 0) << "the cut stopped while part " << stopped_at_part
                                  << "'s writer waited for its line";
    ASSERT_TRUE(p->rec->notices.isEmpty());
    const QStringList &lines = p->rec->lines;
    for (int part = 1; part <= 7; ++part) {
        // An HEVC copy is written by the cut itself, not by a child: its
        // line comes right before what it copied.
        const QString copy_line =
            QStringLiteral("Smart Cut hybrid: building part %1/7 (copy)...").arg(part);
        if (const qsizetype told = lines.indexOf(copy_line); told >= 0) {
            ASSERT_LT(told + 1, lines.size());
            EXPECT_TRUE(lines[told + 1].startsWith(QStringLiteral("Smart Cut hybrid: copied ")))
                << lines[told + 1].toStdString();
            EXPECT_FALSE(QFile::exists(tools.file("started_" + part_name(part)))) << part;
            continue;
        }
        QFile released(tools.file("released_" + part_name(part)));
        ASSERT_TRUE(released.open(QIODevice::ReadOnly)) << part;
        EXPECT_EQ(released.readAll().trimmed().toStdString(), "told") << "part " << part;
        // The lines keep their order: each part's line, then its command.
        const qsizetype at = index_of_command_ending(lines, part_name(part) + ".mkv");
        ASSERT_GT(at, 0) << part;
        EXPECT_TRUE(lines[at - 1].startsWith(
            QStringLiteral("Smart Cut hybrid: building part %1/7 (").arg(part)))
            << lines[at - 1].toStdString();
    }
}

// A piece whose packets differ from the source's ends the copy: the pieces
// up to it are shown, none after it, and the precise cut serves.
TEST(Export_BackgroundRuns, PieceThatDiffersIsTheLastShown)
{
    const QString src = test::h264_fixture(10.0, ".mp4");
    test::TempDir tools;
    // The second piece's first packet reads one byte longer than the source's.
    const QStringList real = test::exec_real(test::ffprobe_path());
    test::write_fake_tool(
        tools.path(), "ffprobe",
        test::FakeTool{.run = {.exec = real},
                       .cases = {{test::FakeWhen{.last_arg = "part_0001\\.mkv$"},
                                  test::FakeStep{.exec = real,
                                                 .bump_csv = test::FakeStep::CsvBump{
                                                     .line = 1, .field = 2, .add = 1}}}}});
    test::EnvGuard env;
    env.set(test::kToolOverrideEnv, QFile::encodeName(tools.path()));
    test::TempDir out;
    ExportOptions o = test::job_options(src, out.file("out.mp4"),
                                        {Range(2.0, 3.0), Range(4.0, 5.0), Range(6.0, 7.0)});
    o.keyframe_only = true;
    o.keyframes_s = test::packet_keyframes(src);
    auto p = test::prepare_cut(o);
    _run_cut_stage(*p->worker, p->ctx);
    const QStringList &lines = p->rec->lines;
    const qsizetype first = index_of_command_ending(lines, "part_0000.mkv");
    const qsizetype second = index_of_command_ending(lines, "part_0001.mkv");
    const qsizetype refusal =
        lines.indexOf("Smart Cut could not copy the kept ranges exactly on this source; "
                      "switching to precise mode (video re-encode).");
    ASSERT_GT(first, 0) << lines.join('\n').toStdString();
    EXPECT_GT(second, first);
    EXPECT_GT(refusal, second);
    EXPECT_EQ(index_of_command_ending(lines, "part_0002.mkv"), -1);
    EXPECT_EQ(index_of_command_ending(lines, "part_0003.mkv"), -1);
    EXPECT_EQ(lines.indexOf("Cutting video with ffmpeg..."), refusal + 1);
    EXPECT_NEAR(test::media_duration_s(p->ctx.working_video), 7.0, 0.1);
    EXPECT_TRUE(_tracked_subprocess_snapshot().empty());
}

// A cancel while pieces and audio are being built leaves no child running.
TEST(Export_BackgroundRuns, CancelEndsEveryChild)
{
    const QString src = test::h264_fixture(30.0, ".mkv");
    test::TempDir out;
    std::vector<Range> cuts;
    for (double t = 2.0; t < 28.0; t += 3.0)
        cuts.emplace_back(t, t + 1.0);
    ExportOptions o = test::job_options(src, out.file("out.mkv"), cuts);
    o.keyframe_only = true;
    o.keyframes_s = test::packet_keyframes(src);
    auto p = test::prepare_cut(o);
    QObject::connect(p->worker.get(), &ExportWorker::progress, [&](const QString &line) {
        if (line.startsWith(">> ") && line.endsWith("part_0000.mkv"))
            p->worker->cancel();
    });
    EXPECT_THROW(_run_cut_stage(*p->worker, p->ctx), ExportWorker::ExportCancelled);
    EXPECT_TRUE(_tracked_subprocess_snapshot().empty());
    EXPECT_FALSE(p->rec->has_line_starting(">> " + test::ffmpeg_path() + " -y -ss"));
}

// The packet scan started beside the keyframe scan gives what a scan of its
// own gives, and fails as one does.
TEST(Export_PacketScan, BesideTheKeyframeScanGivesTheSamePackets)
{
    const QString src = test::h264_fixture(10.0, ".mp4");
    test::TempDir out;
    auto p = test::prepare_cut(test::job_options(src, out.file("out.mp4")));
    p->ctx.source_path = src;
    _start_source_packet_scan(p->ctx);
    const std::vector<VideoPacket> beside = _source_video_packets(*p->worker, p->ctx);
    const std::vector<VideoPacket> own = ffprobe_video_packets(src);
    ASSERT_EQ(beside.size(), own.size());
    ASSERT_GT(own.size(), 200u);
    for (std::size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(beside[i].pts_s, own[i].pts_s) << i;
        EXPECT_EQ(beside[i].size, own[i].size) << i;
        EXPECT_EQ(beside[i].key, own[i].key) << i;
    }
    EXPECT_FALSE(p->ctx.source_packet_scan);

    p->ctx.source_path = out.file("missing.mp4");
    _start_source_packet_scan(p->ctx);
    EXPECT_THROW(_source_video_packets(*p->worker, p->ctx), std::runtime_error);
}

QByteArray stream_hashes(const QString &media, const QString &map, bool copy)
{
    QByteArray out;
    QStringList args{"-v", "error", "-i", media, "-map", map};
    if (copy)
        args << "-c"
             << "copy";
    args << "-f"
         << "framemd5"
         << "-";
    EXPECT_EQ(test::run_program(test::ffmpeg_path(), args, &out), 0);
    return out;
}

struct CutFile
{
    QByteArray video_packets;
    QByteArray audio_frames;
};

CutFile cut_file(const QString &media)
{
    return {stream_hashes(media, "0:v:0", true), stream_hashes(media, "0:a:0", false)};
}

// The audio started from the packets near the cut's bounds, with the
// window's keyframes or while they are scanned, makes the same file as the
// audio the cut starts itself, and one that is not this cut's audio is not
// used.
TEST(Export_EarlyAudio, SameFileAsTheCutsOwnAudio)
{
    for (const QString suffix : {".mp4", ".mkv"}) {
        const QString src = test::h264_fixture(10.0, suffix);
        const double kf0 = test::packet_keyframes(src).front();
        const std::vector<Range> cuts{Range(2.0 + kf0, 3.0 + kf0), Range(6.0 + kf0, 7.5 + kf0)};
        enum class Early { None, WindowKeyframes, OwnScan, Foreign };
        const auto cut = [&](Early early) {
            test::TempDir out;
            ExportOptions o = test::job_options(src, out.file("out" + suffix), cuts);
            o.keyframe_only = true;
            o.smart_cut_threshold_s = 1.0;
            if (early == Early::WindowKeyframes)
                o.keyframes_s = test::packet_keyframes(src);
            auto p = test::prepare_cut(o);
            EXPECT_TRUE(p->ctx.early_stream_copy_audio);
            if (early == Early::None) {
                p->ctx.early_stream_copy_audio.reset();
            } else if (early == Early::Foreign) {
                // Another audio, to the same file, with this cut's graph.
                auto foreign = std::make_shared<BackgroundRun>();
                foreign->start({test::ffmpeg_path(), "-y", "-f", "lavfi", "-i",
                                "sine=frequency=1000:duration=3",
                                p->ctx.early_stream_copy_audio->cmd().last()});
                p->ctx.early_stream_copy_audio = foreign;
            }
            _run_cut_stage(*p->worker, p->ctx);
            EXPECT_TRUE(p->rec->notices.isEmpty());
            return cut_file(p->ctx.working_video);
        };
        const CutFile reference = cut(Early::None);
        ASSERT_FALSE(reference.audio_frames.isEmpty());
        for (const Early early : {Early::WindowKeyframes, Early::OwnScan, Early::Foreign}) {
            const CutFile got = cut(early);
            EXPECT_EQ(got.video_packets, reference.video_packets)
                << suffix.toStdString() << " " << int(early);
            EXPECT_EQ(got.audio_frames, reference.audio_frames)
                << suffix.toStdString() << " " << int(early);
        }
    }
}

std::vector<Range> piece_spans(const std::optional<std::vector<StreamCopyPiece>> &plan)
{
    std::vector<Range> spans;
    if (plan)
        for (const StreamCopyPiece &piece : *plan)
            spans.emplace_back(piece.start_s, piece.end_s);
    return spans;
}

// The pieces planned on the packets near the bounds have the spans the
// whole scan gives the cut (B-frames, both containers, with the window's
// keyframes and without), and a key frame beyond the look ahead gives none
// rather than another one.
TEST(Export_EarlyAudio, PlanNearTheBoundsIsTheWholeScansPlan)
{
    struct Case
    {
        const char *name;
        std::vector<Range> cuts;
    };
    const Case cases[] = {
        {"on keyframes", {Range(2.0, 3.0)}},
        {"between keyframes", {Range(2.3, 3.6)}},
        {"from the start", {Range(0.0, 1.4)}},
        {"in the first GOP", {Range(0.2, 0.6)}},
        {"back to back", {Range(2.0, 3.0), Range(3.2, 3.4), Range(4.0, 5.0)}},
        {"to the end", {Range(8.0, 10.0)}},
    };
    for (const QString suffix : {".mp4", ".mkv"}) {
        const QString src =
            test::media_fixture(test::flash_burst_recipe(test::h264_bframes_args(), suffix));
        const std::vector<double> keyframes = test::packet_keyframes(src);
        const std::vector<VideoPacket> all = ffprobe_video_packets(src);
        for (const Case &c : cases) {
            for (const bool given : {true, false}) {
                test::TempDir out;
                std::vector<Range> cuts;
                for (const Range &r : c.cuts)
                    cuts.emplace_back(r.start_s() + keyframes.front(),
                                      std::min(10.0, r.end_s() + keyframes.front()));
                ExportOptions o = test::job_options(src, out.file("out" + suffix), cuts);
                o.keyframe_only = true;
                if (given)
                    o.keyframes_s = keyframes;
                auto p = test::prepare_cut(o);
                const std::string what =
                    std::string(c.name) + " " + suffix.toStdString() + (given ? " given" : "");
                const std::vector<Range> whole = piece_spans(
                    _plan_stream_copy_pieces(p->ctx.keeps, all, ffprobe_format_start_time(src)));
                ASSERT_FALSE(whole.empty()) << what;
                const std::vector<Range> near = piece_spans(_plan_stream_copy_pieces_early(
                    p->ctx, given ? keyframes : std::vector<double>{}));
                ASSERT_EQ(near.size(), whole.size()) << what;
                for (std::size_t i = 0; i < whole.size(); ++i) {
                    EXPECT_EQ(near[i].start_s(), whole[i].start_s()) << what << " " << i;
                    EXPECT_EQ(near[i].end_s(), whole[i].end_s()) << what << " " << i;
                }
            }
        }
    }

    // Key frames 12 s apart: the one after a cut's end is out of sight.
    const QString long_gop = test::h264_fixture(30.0, ".mkv", true, 300);
    test::TempDir out;
    ExportOptions o = test::job_options(long_gop, out.file("out.mkv"), {Range(0.5, 1.0)});
    o.keyframe_only = true;
    auto p = test::prepare_cut(o);
    EXPECT_FALSE(_plan_stream_copy_pieces_early(p->ctx, {}));
    const std::vector<Range> whole = piece_spans(_plan_stream_copy_pieces(
        p->ctx.keeps, ffprobe_video_packets(long_gop), ffprobe_format_start_time(long_gop)));
    EXPECT_EQ(piece_spans(_plan_stream_copy_pieces_early(p->ctx, test::packet_keyframes(long_gop))),
              whole);
}

// A cancel during the keyframe scan ends the scan, the packet scan and the
// early audio.
TEST(Export_EarlyAudio, CancelDuringTheKeyframeScanEndsEveryChild)
{
    const QString src = test::h264_fixture(30.0, ".mkv");
    test::TempDir td;
    {
        ExportOptions o = test::job_options(src, td.file("out.mkv"), {Range(4.0, 6.0)});
        o.keyframe_only = true;
        ExportWorker smart(o);
        QObject::connect(&smart, &ExportWorker::progress, [&](const QString &line) {
            if (line == "Smart Cut mode: scanning keyframes...")
                smart.cancel();
        });
        ExportRunContext ctx;
        ctx.ffmpeg = test::ffmpeg_path();
        ctx.td = td.path();
        ctx.source_path = src;
        // Either ends the export as cancelled.
        bool cancelled = false;
        try {
            _prepare_source_and_cut_plan(smart, ctx);
        } catch (const ExportWorker::ExportCancelled &) {
            cancelled = true;
        } catch (const SubprocessCancellationRequested &) {
            cancelled = true;
        }
        EXPECT_TRUE(cancelled);
    }
    EXPECT_TRUE(_tracked_subprocess_snapshot().empty());
}

// An HEVC source is scanned for the hybrid while its plan is made; a plan
// that takes no hybrid cut ends those scans instead of waiting for them
// (here a keyframe scan that would never end).
TEST(Export_HybridScans, APlanWithoutTheHybridEndsTheScansStartedForIt)
{
    const QString src = test::hevc_mkv_fixture(6.0);
    struct Case
    {
        const char *name;
        std::vector<Range> cuts;
        const char *failure; // nullptr: the plan ends without a cut
    };
    const Case cases[] = {
        {"cuts removing everything",
         {Range(0.0, 100.0)},
         "Nothing to keep after cuts (your cut ranges removed everything)."},
        {"cuts after the end", {Range(50.0, 60.0)}, nullptr},
    };
    test::TempDir tools;
    test::write_fake_tool(tools.path(), "ffprobe",
                          test::FakeTool{.run = {.exec = test::exec_real(test::ffprobe_path())},
                                         .cases = {{test::FakeWhen{.args = {"nokey"}},
                                                    test::FakeStep{.sleep_s = 300}}}});
    test::EnvGuard env;
    env.set(test::kToolOverrideEnv, QFile::encodeName(tools.path()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir out;
        ExportOptions o = test::job_options(src, out.file("out.mkv"), c.cuts);
        o.keyframe_only = true;
        std::future<QString> planned = std::async(std::launch::async, [&o] {
            try {
                auto p = test::prepare_cut(o);
                return QString(p->ctx.has_cuts ? "a cut" : "no cut");
            } catch (const std::runtime_error &e) {
                return QString::fromUtf8(e.what());
            }
        });
        if (planned.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "the plan waited for the keyframe scan";
            for (const ChildProcessPtr &child : _tracked_subprocess_snapshot())
                _terminate_subprocess_tree_blocking(child);
        }
        EXPECT_EQ(planned.get(), c.failure ? QString(c.failure) : QString("no cut"));
        EXPECT_TRUE(_tracked_subprocess_snapshot().empty());
    }
}

// framemd5 lines without their size and hash: x265 is not deterministic
// under load (its rate control follows the frames in flight), so re-encoded
// pieces can differ in bytes between two runs of one command.
QByteArrayList packet_timing(const QByteArray &framemd5)
{
    QByteArrayList out;
    for (const QByteArray &line : framemd5.split('\n')) {
        if (line.startsWith('#') || line.trimmed().isEmpty())
            continue;
        QByteArrayList fields = line.split(',');
        out << fields.mid(0, 4).join(',');
    }
    return out;
}

// The hybrid that scans the keyframes itself (its packet scan and audio run
// meanwhile) runs the same commands and writes the same packets as with the
// same keyframes handed over.
TEST(Export_EarlyAudio, HybridScanningItsKeyframesWritesTheSameFile)
{
    const QString src = test::hevc_mkv_fixture(10.0);
    struct Run
    {
        CutFile file;
        QStringList commands;
    };
    const auto cut = [&](bool own_scan) {
        test::TempDir out;
        ExportOptions o = test::job_options(src, out.file("out.mkv"), {Range(2.3, 3.6)});
        o.keyframe_only = true;
        if (!own_scan)
            o.keyframes_s = ffprobe_keyframes(src, false);
        auto p = test::prepare_cut(o);
        _run_cut_stage(*p->worker, p->ctx);
        EXPECT_FALSE(p->rec->has_line_starting("Smart Cut hybrid issue detected"))
            << p->rec->lines.join('\n').toStdString();
        EXPECT_EQ(p->rec->has_line("Smart Cut hybrid: pre-processing keyframes..."), own_scan);
        Run run{cut_file(p->ctx.working_video), {}};
        for (QString line : p->rec->lines)
            if (line.startsWith(QLatin1String(">> ")))
                run.commands << line.replace(p->td.path(), QStringLiteral("<work>"))
                                    .replace(out.path(), QStringLiteral("<out>"));
        run.commands.sort();
        return run;
    };
    const Run handed = cut(false);
    const Run scanned = cut(true);
    ASSERT_FALSE(handed.file.audio_frames.isEmpty());
    ASSERT_FALSE(handed.commands.isEmpty());
    EXPECT_EQ(scanned.commands, handed.commands);
    EXPECT_EQ(packet_timing(scanned.file.video_packets), packet_timing(handed.file.video_packets));
    EXPECT_EQ(scanned.file.audio_frames, handed.file.audio_frames);
}

} // namespace
} // namespace purlo
