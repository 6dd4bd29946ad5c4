#include "export/stage_outputs.h"
#include "export_test_support.h"
#include "file_fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace purlo;
using namespace purlo::test;

TEST(Export_OutputVideo, StatusBeforeTheCopyAndFullPercentAfter)
{
    TempDir dir;
    const QString src = dir.write("work/muted.mp4", "finished media");
    ExportWorker w(job_options(dir.write("in.mp4", "source"), dir.file("new/deep/out.mp4")));
    SignalRecorder rec(w);
    QStringList seen_at_status;
    QObject::connect(&w, &ExportWorker::progress, &rec, [&](const QString &line) {
        if (line == u"Finalizing media output...")
            seen_at_status << (QFile::exists(w.options().out_video) ? "present" : "absent");
    });
    write_output_video(w, src);
    EXPECT_EQ(seen_at_status, QStringList{"absent"});
    EXPECT_EQ(rec.pcts, QList<int>{100});
    QFile out(w.options().out_video);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("finished media"));
    EXPECT_FALSE(QFile::exists(w.options().out_video + ".part"));
}

TEST(Export_OutputVideo, CancelledExportWritesNothing)
{
    TempDir dir;
    const QString old_out = dir.write("out.mp4", "earlier export");
    ExportWorker w(job_options(dir.write("in.mp4", "source"), old_out));
    SignalRecorder rec(w);
    w.cancel();
    EXPECT_THROW(write_output_video(w, dir.write("muted.mp4", "new")),
                 ExportWorker::ExportCancelled);
    EXPECT_TRUE(rec.lines.isEmpty());
    EXPECT_TRUE(rec.pcts.isEmpty());
    QFile out(old_out);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("earlier export"));
}

TEST(Export_OutputGuard, FinalPathsNeverNameAnInput)
{
    TempDir dir;
    const QString video = dir.write("in.mp4", "source");
    const QString srt = dir.write("in.srt", "subs");
    ASSERT_TRUE(make_hard_link(srt, dir.file("srt-hardlink.srt")));
#ifndef Q_OS_WIN // Windows lets only elevated users make symbolic links (Wine: none)
    ASSERT_TRUE(QFile::link(video, dir.file("video-link.mp4")));
#endif
    struct Case
    {
        QString out_video;
        QString out_srt;
        bool refused;
    };
    const std::vector<Case> cases = {
        {dir.file("out.mp4"), dir.file("out.srt"), false},
        {video, dir.file("out.srt"), true},
        {dir.file("sub/../in.mp4"), dir.file("out.srt"), true},
#ifndef Q_OS_WIN
        {dir.file("video-link.mp4"), dir.file("out.srt"), true},
#endif
        {dir.file("out.mp4"), dir.file("srt-hardlink.srt"), true},
        {dir.file("out.mp4"), video, true},
    };
    QDir().mkpath(dir.file("sub"));
    for (const Case &c : cases) {
        ExportOptions o = job_options(video, c.out_video);
        o.srt_path = srt;
        o.out_srt = c.out_srt;
        ExportWorker w(o);
        if (c.refused) {
            EXPECT_THROW(ensure_final_paths_spare_inputs(w), std::runtime_error)
                << c.out_video.toStdString() << " " << c.out_srt.toStdString();
        } else {
            EXPECT_NO_THROW(ensure_final_paths_spare_inputs(w));
        }
    }
}
