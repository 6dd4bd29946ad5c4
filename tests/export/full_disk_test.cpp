// Every file the export writes, on a file system that fills up part-way
// through the write: the failure names the system's reason and nothing
// partial is left under the final name.

#include "child_case.h"
#include "e2e_world.h"
#include "export_test_support.h"
#include "media_fixtures.h"

#include "export/concat_list.h"
#include "export/stage_outputs.h"
#include "export/temp_space.h"
#include "runtime/session_temp.h"
#include "subtitles/text_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <functional>

namespace purlo {
namespace {

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// As the boxes show a size.
QString shown(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString free_on(const QString &folder)
{
    return shown(QStorageInfo(folder).bytesAvailable());
}

// The bytes a shown size stands for ("1.5 MB"), to within its rounding.
double bytes_of(const QString &size)
{
    const QStringList part = size.split(' ');
    const QStringList units{"bytes", "KB", "MB", "GB"};
    return part.value(0).toDouble() * std::pow(1024.0, double(units.indexOf(part.value(1))));
}

// The size a box gives after "needs about ".
QString needed_in(const QString &text)
{
    const qsizetype at = text.indexOf("needs about ");
    return at < 0 ? QString() : text.mid(at + 12).section(" of free space", 0, 0);
}

QString message_of(const std::function<void()> &write)
{
    try {
        write();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no failure>");
}

TEST(Export_FullDisk, EveryWriteNamesTheReasonAndLeavesNothingPartial)
{
    if (!test::case_runs_in_child())
        return;
    if (!test::own_mount_namespace())
        GTEST_SKIP() << "this system lets no process mount a small file system";
    test::TempDir dir;
    const QString full = dir.file("full");
    ASSERT_TRUE(QDir().mkpath(full));
    // 256 KiB of room: each write below gets part of its bytes in, then fails.
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=256k"), 0);

    const QByteArray big(1024 * 1024, 'v');
    const QString source = dir.write("source.mp4", big);
    const QString subtitle = dir.write("source.srt", big);
    const QString text = QString::fromLatin1(big);
    ExportWorker w{test::job_options(source, QDir(full).filePath("out.mp4"))};

    const struct
    {
        const char *what;
        QString target;
        std::function<void(const QString &)> write;
    } cases[] = {
        {"final media copy", "out.mp4",
         [&](const QString &to) { w._copy_file_with_cancel(source, to); }},
        {"final subtitle copy", "out.srt",
         [&](const QString &to) { w._copy_file_with_cancel(subtitle, to, 64 * 1024); }},
        {"censored subtitle", "out.srt", [&](const QString &to) { write_text_file(to, text); }},
        {"subtitle copy", "copy.srt", [&](const QString &to) { copy_file_whole(subtitle, to); }},
        {"filter script", "graph.ffgraph",
         [&](const QString &) { ExportWorker::_write_filter_complex_script(full, "graph", text); }},
        {"concat list", "list.txt",
         [&](const QString &to) { _write_concat_list(to, QStringList(2, text)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = QDir(full).filePath(c.target);
        const QString message = message_of([&] { c.write(target); });
        EXPECT_TRUE(message.contains(QStringLiteral("No space left on device")))
            << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("Unknown error"))) << message.toStdString();
        EXPECT_EQ(entries(full), QStringList()) << "left behind";
    }

    // A file that was there before keeps its content.
    const QString kept = QDir(full).filePath("out.mp4");
    {
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    EXPECT_TRUE(message_of([&] {
                    w._copy_file_with_cancel(source, kept);
                }).contains(QStringLiteral("No space left on device")));
    EXPECT_EQ(entries(full), QStringList{"out.mp4"});
    QFile old(kept);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
    old.close();
    ::umount(QFile::encodeName(full).constData());
}

// Purlo's temporary folder on a disk that fills during the censor pass: the
// plain failure names that folder and the room the export needs, and is no
// program fault.
TEST(Export_FullDisk, AFullTemporaryFolderIsToldPlainly)
{
    if (!test::case_runs_in_child())
        return;
    if (!test::own_mount_namespace())
        GTEST_SKIP() << "this system lets no process mount a small file system";
    test::TempDir dir;
    ExportOptions o = test::job_options(test::tone_video(), dir.file("out/final.mp4"));
    test::PrivateTmp tmp(dir);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(tmp.path()).constData(), "tmpfs", 0, "size=64k"),
              0);
    o.srt_path = dir.write("in.srt", test::srt_text({{1.0, 2.0, "damn it"}}).toUtf8());
    o.out_srt = dir.file("out/final.srt");
    o.do_censor = true;
    o.words = dir.write("words.txt", "damn\n");
    ExportWorker w(o);
    test::SignalRecorder rec(w);
    test::run_export(w, rec);
    ASSERT_EQ(rec.failures.size(), 1);
    const QString text = rec.failures[0];
    EXPECT_TRUE(text.startsWith("Purlo's temporary folder is full:\n" + _purlo_temp_base_dir()))
        << text.toStdString();
    EXPECT_TRUE(text.contains(" of free space there")) << text.toStdString();
    // The room free once the export's working files are gone, not the
    // nothing they left while there; the room needed at least two copies of the media.
    EXPECT_TRUE(text.contains("; " + free_on(tmp.path()) + " is free.")) << text.toStdString();
    EXPECT_FALSE(text.contains("; 0 bytes is free.")) << text.toStdString();
    EXPECT_GE(bytes_of(needed_in(text)), 0.95 * 2 * QFileInfo(o.video_path).size())
        << text.toStdString();
    EXPECT_TRUE(w._failure_is_expected());
    EXPECT_FALSE(QFile::exists(o.out_video));
    EXPECT_FALSE(QFile::exists(o.out_srt));
    ::umount(QFile::encodeName(tmp.path()).constData());
}

// The hybrid's in-process packet copy on a disk that fills: the export stops
// there with the full-folder message, and no precise re-encode of everything
// starts on the same full disk.
TEST(Export_FullDisk, AFullDiskDuringTheHybridCopyStopsTheExport)
{
    if (!test::case_runs_in_child())
        return;
    if (!test::own_mount_namespace())
        GTEST_SKIP() << "this system lets no process mount a small file system";
    test::TempDir dir;
    // Lossless HEVC, a closed group every second: the cut on key frames is
    // copied whole, about 1 MB, and nothing is re-encoded.
    const QString src = test::media_fixture(
        {{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-c:v", "libx265",
          "-x265-params", "log-level=error:lossless=1:keyint=25:open-gop=0:bframes=0", "-pix_fmt",
          "yuv420p"},
         ".mkv"});
    ExportOptions o = test::job_options(src, dir.file("out/final.mkv"), {Range(1.0, 2.0)});
    o.keyframe_only = true;
    test::PrivateTmp tmp(dir);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(tmp.path()).constData(), "tmpfs", 0, "size=256k"),
              0);
    ExportWorker w(o);
    test::SignalRecorder rec(w);
    test::run_export(w, rec);
    const QString log = rec.lines.join('\n');
    ASSERT_TRUE(rec.has_line("Smart Cut hybrid: building part 1/2 (copy)...")) << log.toStdString();
    ASSERT_EQ(rec.failures.size(), 1) << log.toStdString();
    EXPECT_TRUE(rec.failures[0].startsWith("Purlo's temporary folder is full:\n"))
        << rec.failures[0].toStdString();
    EXPECT_TRUE(w._failure_is_expected());
    EXPECT_FALSE(rec.has_line_starting("Smart Cut hybrid mode failed")) << log.toStdString();
    EXPECT_FALSE(rec.has_line_starting("Smart Cut re-encoded the whole file")) << log.toStdString();
    EXPECT_FALSE(rec.has_line_starting("Cutting video with ffmpeg")) << log.toStdString();
    EXPECT_FALSE(QFile::exists(o.out_video));
    ::umount(QFile::encodeName(tmp.path()).constData());
}

// The output folder on a disk too small for the media: the box gives the
// room the outputs need there and the room free once the export's own
// unfinished files there are gone.
TEST(Export_FullDisk, AFullOutputFolderIsToldWithTheRoomNeededAndFree)
{
    if (!test::case_runs_in_child())
        return;
    if (!test::own_mount_namespace())
        GTEST_SKIP() << "this system lets no process mount a small file system";
    test::TempDir dir;
    const QString full = dir.file("full");
    ASSERT_TRUE(QDir().mkpath(full));
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=512k"), 0);
    const qint64 media = 1024 * 1024;
    const qint64 subtitle = 200 * 1024;
    ExportOptions o = test::job_options(dir.write("source.mp4", QByteArray(media, 'v')),
                                        QDir(full).filePath("out.mp4"));
    o.out_srt = QDir(full).filePath("out.srt");

    // The media alone, copied.
    {
        ExportWorker w(o);
        const QString text = message_of([&] { write_output_video(w, o.video_path); });
        EXPECT_TRUE(text.startsWith("Could not write the output file:")) << text.toStdString();
        EXPECT_TRUE(text.contains("needs about " + shown(media) + " of free space there; " +
                                  free_on(full) + " is free."))
            << text.toStdString();
        EXPECT_EQ(entries(full), QStringList());
    }
    // With its subtitle staged beside it first: told once that is gone too.
    {
        ExportWorker w(o);
        ExportRunContext ctx;
        ctx.td = dir.file("work");
        ctx.source_path = o.video_path;
        ctx.cut_srt = dir.write("work/cut.srt", QByteArray(subtitle, 's'));
        const QString working = dir.write("work/final.mp4", QByteArray(media, 'm'));
        stage_subtitle_output(w, ctx, ctx.cut_srt);
        try {
            write_output_video(w, working, &ctx);
            ADD_FAILURE() << "written";
        } catch (const FullOutputFolder &e) {
            EXPECT_TRUE(discard_unfinished_outputs(ctx, o.out_srt));
            EXPECT_EQ(entries(full), QStringList());
            const QString text = e.message();
            EXPECT_TRUE(text.contains("needs about " + shown(media + subtitle) +
                                      " of free space there; " + free_on(full) + " is free."))
                << text.toStdString();
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
    }
    ::umount(QFile::encodeName(full).constData());
}

} // namespace
} // namespace purlo

namespace purlo {
namespace {

// A censored Smart Cut of HEVC (its re-encoded pieces read through a seekable
// copy of an MPEG-TS source) with Purlo's temporary folder on a small disk:
// the room the box asks for is what the whole export needs there, so a disk
// with that much free takes the next run whole.
void room_asked_is_enough(const char *suffix)
{
    if (!test::case_runs_in_child())
        return;
    if (!test::own_mount_namespace())
        GTEST_SKIP() << "this system lets no process mount a small file system";
    {
        test::TempDir dir;
        // A closed group every second; the cut lies between key frames, so
        // pieces are re-encoded besides the copied ones.
        const QString src = test::media_fixture(
            {{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=8", "-c:v", "libx265", "-x265-params",
              "log-level=error:keyint=25:min-keyint=25:open-gop=0:bframes=0:scenecut=0:crf=4",
              "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
             QString::fromLatin1(suffix)});
        test::PrivateTmp tmp(dir);
        QString log;
        qint64 peak = 0;
        const auto run = [&](qint64 room, QString *failure) {
            const QByteArray size = "size=" + QByteArray::number(room);
            EXPECT_EQ(
                ::mount("tmpfs", QFile::encodeName(tmp.path()).constData(), "tmpfs", 0, size), 0);
            ExportOptions o = test::job_options(
                src, dir.file(QStringLiteral("out/final%1").arg(suffix)), {Range(2.3, 3.1)});
            o.keyframe_only = true;
            o.vcodec = QStringLiteral("libx265");
            o.srt_path =
                dir.write("in.srt", test::srt_text({{4.0, 5.0, "damn it"}}).toUtf8());
            o.out_srt = dir.file("out/final.srt");
            o.do_censor = true;
            o.words = dir.write("words.txt", "damn\n");
            bool ok = false;
            // The most the run's files took at once there, for the message.
            std::atomic<bool> sampling{true};
            std::thread sampler([&] {
                while (sampling) {
                    QStorageInfo disk(tmp.path());
                    peak = std::max<qint64>(peak, disk.bytesTotal() - disk.bytesFree());
                    QThread::msleep(2);
                }
            });
            {
                ExportWorker w(o);
                test::SignalRecorder rec(w);
                test::run_export(w, rec);
                ok = rec.failures.isEmpty() && QFile::exists(o.out_video);
                log = rec.lines.join('\n');
                if (!rec.failures.isEmpty())
                    *failure = rec.failures[0];
            }
            sampling = false;
            sampler.join();
            ::umount(QFile::encodeName(tmp.path()).constData());
            QFile::remove(o.out_video);
            QFile::remove(o.out_srt);
            return ok;
        };
        QString first;
        ASSERT_FALSE(run(256 * 1024, &first))
            << "the small disk took it all (" << peak << " at most)";
        ASSERT_TRUE(first.startsWith("Purlo's temporary folder is full:"))
            << first.toStdString() << "\n"
            << log.toStdString();
        const double asked = bytes_of(needed_in(first));
        ASSERT_GT(asked, 0) << first.toStdString();
        // Free as the box asks, to its rounding.
        QString second;
        peak = 0;
        EXPECT_TRUE(run(qint64(asked * 1.05), &second))
            << "asked " << needed_in(first).toStdString() << " for " << QFileInfo(src).size()
            << " bytes of media, the run took " << peak << " at most; then: "
            << second.toStdString();
    }
}

// Each in a process of its own: a run folder's name is kept for the process.
TEST(Export_FullDisk, TheRoomAskedForTheTemporaryFolderIsEnoughForHevcInMatroska)
{
    room_asked_is_enough(".mkv");
}

TEST(Export_FullDisk, TheRoomAskedForTheTemporaryFolderIsEnoughForHevcInMpegTs)
{
    room_asked_is_enough(".ts");
}

} // namespace
} // namespace purlo
