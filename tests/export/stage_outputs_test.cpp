/*
 * Checks the last step of an export: placing the finished media and subtitle under their final
 * names without harming inputs or earlier files. Most tests call write_output_video and compare
 * the files on disk with the progress signals, the exception thrown or the order of disk syncs.
 * Others cover the check that outputs do not name an input and the removal of folders made for a
 * stopped run. The created-files list and the sync observer outlive a single call, so the tests
 * using them restore them afterwards.
 */
#include "export/expected_failure.h"
#include "export/stage_outputs.h"
#include "export_test_support.h"
#include "file_fixtures.h"
#include "runtime/file_system.h"
#include "runtime/session_temp.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <vector>

using namespace purlo;
using namespace purlo::test;

TEST(Export_OutputVideo, StatusBeforeTheCopyAndFullPercentAfter)
{
    TempDir dir;
    const QString src = dir.write("work/muted.mp4", "finished media");
    // The folders new/deep do not exist yet, so the write has to create them.
    ExportWorker w(job_options(dir.write("in.mp4", "source"), dir.file("new/deep/out.mp4")));
    SignalRecorder rec(w);
    QStringList seen_at_status;
    // Sender and receiver live in the same thread, so the lambda runs directly inside the emit and
    // sees the disk as it is at that moment.
    QObject::connect(&w, &ExportWorker::progress, &rec, [&](const QString &line) {
        if (line == u"Finalizing media output...")
            seen_at_status << (QFile::exists(w.options().out_video) ? "present" : "absent");
    });
    write_output_video(w, src);
    // Comparing the whole list also proves that the status line was sent exactly once.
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
    // Cancelling before the call means that the exception has to come before the first status line
    // and before the old output is touched.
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
    // A hard link has its own path but is the same file, so a comparison of path strings would
    // miss it.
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
    // Each refused case reaches an input another way: by the same path, through "..", through a
    // symbolic or hard link, or by aiming the subtitle output at the video. Both outputs are
    // therefore checked against both inputs.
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
    // The folder must exist for sub/../in.mp4 to resolve on systems that walk the path step by
    // step.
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

// A stopped run takes away the folders it made for its outputs, while empty.
TEST(Export_OutputFolders, FoldersMadeForAStoppedRunGoWhileEmpty)
{
    TempDir dir;
    ExportOptions o = job_options(dir.write("in.mp4", "source"), dir.file("new/deep/out.mp4"));
    o.out_srt = dir.file("new/subs/out.srt");
    // The three entries are new, new/deep and new/subs; the shared parent is listed once.
    const QStringList made = missing_output_folders(o);
    EXPECT_EQ(made.size(), 3);
    ASSERT_TRUE(QDir().mkpath(dir.file("new/deep")));
    ASSERT_TRUE(QDir().mkpath(dir.file("new/subs")));
    // A file in new/subs keeps that folder, and with it new, while the empty new/deep can still
    // go.
    dir.write("new/subs/the user's.txt", "put there meanwhile");
    remove_empty_output_folders(made);
    EXPECT_FALSE(QFileInfo::exists(dir.file("new/deep")));
    EXPECT_TRUE(QFileInfo::exists(dir.file("new/subs/the user's.txt")));
    // The output's folder already exists here, so nothing is listed for removal.
    EXPECT_TRUE(
        missing_output_folders(job_options(dir.file("in.mp4"), dir.file("o.mp4"))).isEmpty());
}

// The line that would undo the subtitle's replacement after a crash cannot be
// written (here: a folder in the list's place): nothing is placed, and the
// export says why.
TEST(Export_OutputVideo, AReplacementThatCannotBeWrittenDownIsNotMade)
{
    TempDir dir;
    ExportOptions o = job_options(dir.write("in.mp4", "source"), dir.file("out/clip.mp4"));
    o.out_srt = dir.write("out/clip.srt", "the user's subtitle");
    ExportWorker w(o);
    ExportRunContext ctx;
    ctx.td = dir.file("work");
    ctx.source_path = o.video_path;
    ctx.cut_srt = dir.write("work/cut.srt", "the export's subtitle");
    const QString working = dir.write("work/final.mp4", "the export's media");
    const QString list = QDir(_purlo_session_temp_dir()).filePath("created-files.txt");
    // A plain file of that name would make mkpath fail, so it is removed first. With a folder
    // there, opening the list for writing fails.
    QFile::remove(list);
    ASSERT_TRUE(QDir().mkpath(list));
    try {
        write_output_video(w, working, &ctx);
        ADD_FAILURE() << "placed";
    } catch (const ExpectedExportFailure &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Nothing was replaced")) << e.what();
    }
    discard_unfinished_outputs(ctx, o.out_srt);
    // The list's place lies in the session folder, which other tests in this process also use, so
    // it has to be free again.
    QDir().rmdir(list);
    // Including hidden files also catches leftover temporary copies with dot names. The subtitle
    // alone remains, so no media was placed either.
    EXPECT_EQ(QDir(dir.file("out")).entryList(QDir::Files | QDir::Hidden), QStringList{"clip.srt"});
    QFile srt(o.out_srt);
    ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
    EXPECT_EQ(srt.readAll(), "the user's subtitle");
}

// Each output's data is on the disk before it takes its final name, and its
// folder's entries after: a power cut leaves no final name on a file without
// its data. Seen through the order of the syncs against what the final names
// hold at each.
TEST(Export_OutputVideo, EachOutputIsOnTheDiskBeforeItTakesItsName)
{
    // The "<missing>" text keeps an absent file apart from an empty one in the snapshots.
    const auto read_all = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };
    // Media inside the workspace ctx.td can be moved into place, while media elsewhere has to be
    // copied. The order of syncs must hold on both routes.
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved from the workspace" : "copied");
        TempDir dir;
        ExportOptions o = job_options(dir.write("in.mp4", "source"), dir.file("out/clip.mp4"));
        o.out_srt = dir.write("out/clip.srt", "the user's subtitle");
        // Old content under both final names lets each snapshot show whether a rename has already
        // happened.
        dir.write("out/clip.mp4", "the user's media");
        ExportWorker w(o);
        ExportRunContext ctx;
        ctx.td = dir.file("work");
        ctx.source_path = o.video_path;
        ctx.cut_srt = dir.write("work/cut.srt", "the export's subtitle");
        const QString media = moved ? dir.write("work/final.mp4", "the export's media")
                                    : dir.write("elsewhere/final.mp4", "the export's media");
        // One snapshot per sync: what was synced, its content if it is a file, and what both final
        // names held at that moment.
        struct Sync
        {
            QString path;
            QByteArray holds, media_at_name, subtitle_at_name;
        };
        std::vector<Sync> seen;
        _set_sync_observer_for_tests([&](const QString &path) {
            seen.push_back({QFileInfo(path).absoluteFilePath(),
                            QFileInfo(path).isFile() ? read_all(path) : QByteArray(),
                            read_all(o.out_video), read_all(o.out_srt)});
        });
        write_output_video(w, media, &ctx);
        // The observer holds references to seen and o, so it is cleared before they go out of
        // scope at the end of this round.
        _set_sync_observer_for_tests({});
        ASSERT_EQ(read_all(o.out_video), "the export's media");
        ASSERT_EQ(read_all(o.out_srt), "the export's subtitle");
        const auto any = [&](const std::function<bool(const Sync &)> &fits) {
            return std::any_of(seen.cbegin(), seen.cend(), fits);
        };
        // The new data must have been synced while the final name still held the old media, which
        // means under a temporary name.
        EXPECT_TRUE(any([](const Sync &s) {
            return s.holds == "the export's media" && s.media_at_name == "the user's media";
        })) << "the media's data was not synced before its rename";
        EXPECT_TRUE(any([](const Sync &s) {
            return s.holds == "the export's subtitle" &&
                   s.subtitle_at_name == "the user's subtitle";
        })) << "the subtitle's data was not synced before its rename";
        const QString folder = QFileInfo(o.out_video).absolutePath();
        EXPECT_TRUE(any([&](const Sync &s) {
            return s.path == folder && s.media_at_name == "the export's media";
        })) << "the folder was not synced after the media's rename";
        // New subtitle beside old media fixes the order: the subtitle takes its name first, and
        // the folder is synced before the media follows.
        EXPECT_TRUE(any([&](const Sync &s) {
            return s.path == folder && s.subtitle_at_name == "the export's subtitle" &&
                   s.media_at_name == "the user's media";
        })) << "the folder was not synced after the subtitle's rename";
    }
}
