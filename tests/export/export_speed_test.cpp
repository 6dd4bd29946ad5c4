// The export's speed mends write the same files: input seeking decodes the
// same frames as output seeking on every source class, the finished file is
// moved out of the workspace instead of copied, and the bitrate packet scan
// runs only on a road that uses it.

#include "export_test_support.h"
#include "frame_exact_support.h"

#include "export/export_stages.h"
#include "export/stage_outputs.h"
#include "media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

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

} // namespace
} // namespace purlo
