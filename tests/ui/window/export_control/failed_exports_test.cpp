// Exports that fail through the shown window and the real export: the
// output folder is left as it was (a subtitle reaches its name only together
// with its media, a replaced file comes back), and a failure the user can
// mend (a full or read-only output folder, an output path that cannot be a
// file) is told in a plain box naming the path, before any work where it can
// be seen beforehand, never in the report dialog.

#include "export_world.h"

#include "child_case.h"
#include "folder_access.h"
#include "media_fixtures.h"
#include "services/settings.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QStatusBar>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <sys/mount.h>
#endif

#include <map>
#include <memory>
#include <mutex>

using namespace purlo;
using namespace purlo::test;

namespace {

// Checksums of every file under `root`, and every folder, by path.
std::map<QString, QString> contents(const QString &root)
{
    std::map<QString, QString> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out[QDir(root).relativeFilePath(p)] = QFileInfo(p).isDir() ? "<folder>" : sha1_of(p);
    }
    return out;
}

std::string dump(const std::map<QString, QString> &m)
{
    QStringList lines;
    for (const auto &[k, v] : m)
        lines << k + " " + v;
    return lines.join("\n").toStdString();
}

struct Window : ExportWorld
{
    QStringList shown;

    Window() : ExportWorld(real_player)
    {
        QDir().mkpath(dir.file("out"));
        QVariantMap cfg = _load_config();
        cfg.insert("quick_guide_seen", true);
        cfg.insert("words_file_path", dir.write("words.txt", "damn\n@lang:en\ndamn\n"));
        cfg.insert("output_dir", dir.file("out"));
        cfg.insert("recycle_originals_after_success", false);
        cfg.insert("secure_wipe_originals_after_success", false);
        _save_config(cfg);
        watching = QObject::connect(w().statusBar(), &QStatusBar::messageChanged, w().statusBar(),
                                    [this](const QString &m) {
                                        if (!m.isEmpty())
                                            shown << m;
                                    });
        show_window();
    }
    // The window outlives this part of the world: it stops telling it first.
    ~Window() { QObject::disconnect(watching); }
    QMetaObject::Connection watching;

    // A clip whose subtitle beside it holds a listed word, loaded as the pair.
    void load(double seconds = 1.5, int width = 160, int height = 120)
    {
        const QString video = dir.file("files/clip.mp4");
        QDir().mkpath(dir.file("files"));
        ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(seconds, width, height)), video));
        dir.write("files/clip.srt", "1\n00:00:00,100 --> 00:00:00,800\ndamn it\n");
        open(video);
    }

    // Censoring with the listed word found, or no censoring and one cut.
    void choose(bool censor)
    {
        c().chk_keyframes->setChecked(false);
        c().chk_censor->setChecked(censor);
        if (!censor)
            s().cut_ranges = {Range(0.2, 0.6)};
    }

    void outputs(const QString &video, const QString &srt)
    {
        c().in_out_video->setText(video);
        c().in_out_srt->setText(srt);
    }

    // Export, replacing what is there (the user's choice here). `running` is
    // called on the worker's thread with its first line, once it runs.
    void export_and_wait(const std::function<void()> &running = {})
    {
        dialogs->queueHandler([](const DialogPrompt &p, QDialog *) -> QVariant {
            if (p.kind == "question" && p.title == "Replace existing files?")
                return int(QMessageBox::Yes);
            return {};
        });
        QTest::mouseClick(c().btn_export, Qt::LeftButton);
        if (running && s().worker) {
            auto once = std::make_shared<std::once_flag>();
            QObject::connect(
                s().worker, &ExportWorker::progress, s().worker,
                [once, running](const QString &) { std::call_once(*once, running); },
                Qt::DirectConnection);
        }
        ASSERT_TRUE(pump_until([&] { return idle(); }, 180000)) << status().toStdString();
    }

    QList<DialogPrompt> of_kind(const QString &kind)
    {
        QList<DialogPrompt> out;
        for (const DialogPrompt &p : dialogs->prompts())
            if (p.kind == kind)
                out << p;
        return out;
    }
};

} // namespace

// The media or subtitle name is taken by a folder once the export runs, so
// that output cannot take its name at the end.
TEST(ExportControl_FailedExport, SubtitleReachesItsNameOnlyWithItsMedia)
{
    const struct
    {
        const char *name;
        bool censor;
        const char *kept;    // an old output the user lets the export replace
        const char *blocked; // the output whose name becomes a folder
    } cases[] = {
        {"censored subtitle, media blocked", true, "old.srt", "new.mp4"},
        {"plain subtitle, subtitle blocked", false, "old.mp4", "new.srt"},
        {"censored subtitle, subtitle blocked", true, "old.mp4", "new.srt"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Window t;
        t.load();
        t.choose(k.censor);
        const QString kept = t.dir.write(QString("out/") + k.kept, "the user's own file\n");
        const QString blocked = t.dir.file(QString("out/") + k.blocked);
        const bool media_kept = QString(k.kept).endsWith(".mp4");
        t.outputs(t.dir.file(media_kept ? "out/old.mp4" : "out/new.mp4"),
                  t.dir.file(media_kept ? "out/new.srt" : "out/old.srt"));
        // Once the worker runs, past every check made before it.
        const auto block = [&] {
            QDir().mkpath(blocked);
            QFile inside(blocked + "/inside");
            inside.open(QIODevice::WriteOnly);
        };
        auto before = contents(t.dir.file("out"));
        before[QString(k.blocked)] = "<folder>";
        before[QString(k.blocked) + "/inside"] = sha1_of(t.dir.write("empty", ""));

        t.export_and_wait(block);

        EXPECT_FALSE(t.shown.contains("Export complete.")) << t.shown.join("\n").toStdString();
        EXPECT_EQ(dump(contents(t.dir.file("out"))), dump(before)) << "left behind or changed";
        EXPECT_EQ(sha1_of(kept), sha1_of(t.dir.write("expected", "the user's own file\n")));
        const QList<DialogPrompt> boxes = t.of_kind("critical");
        ASSERT_EQ(boxes.size(), 1) << t.prompt_dump();
        EXPECT_TRUE(boxes[0].text.contains(blocked)) << boxes[0].text.toStdString();
        EXPECT_TRUE(t.of_kind("error_report").isEmpty()) << t.prompt_dump();
    }
}

#ifndef Q_OS_WIN // a small file system needs a mount of its own, which only Linux gives a test
// A small file system as the output folder: the media does not fit.
TEST(ExportControl_FailedExport, FullOutputFolderIsNamedAndLeftAsItWas)
{
    if (!case_runs_in_child())
        return;
    if (!own_mount_namespace())
        GTEST_SKIP() << "this system lets no process mount a small file system";
    for (const bool censor : {true, false}) {
        SCOPED_TRACE(censor ? "censored" : "plain");
        Window t;
        const QString out = t.dir.file("out");
        ASSERT_EQ(::mount("tmpfs", QFile::encodeName(out).constData(), "tmpfs", 0, "size=48k"), 0);
        t.load(4.0, 320, 240);
        t.choose(censor);
        t.dir.write("out/old.mp4", "old media\n");
        t.dir.write("out/old.srt", "old subtitle\n");
        t.outputs(t.dir.file("out/old.mp4"), t.dir.file("out/old.srt"));
        const auto before = contents(out);

        t.export_and_wait();

        EXPECT_EQ(dump(contents(out)), dump(before)) << "left behind or changed";
        const QList<DialogPrompt> boxes = t.of_kind("critical");
        ASSERT_EQ(boxes.size(), 1) << t.prompt_dump();
        EXPECT_TRUE(boxes[0].text.contains("No space left on device"))
            << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(t.dir.file("out/old.mp4")))
            << boxes[0].text.toStdString();
        EXPECT_TRUE(t.of_kind("error_report").isEmpty()) << t.prompt_dump();
        ::umount(QFile::encodeName(out).constData());
    }
}
#endif

// What the window can see before the export begins: a plain box naming the
// path, and no worker ever starts.
TEST(ExportControl_ExpectedFailures, UnwritableOutputIsRefusedBeforeAnyWork)
{
    const struct
    {
        const char *name;
        // Sets the outputs up; returns the path the box must name.
        std::function<QString(Window &)> arrange;
    } cases[] = {
        {"output folder under a file",
         [](Window &t) {
             const QString file = t.dir.write("plainfile", "not a folder\n");
             t.outputs(file + "/sub/new.mp4", file + "/sub/new.srt");
             return file + "/sub";
         }},
        {"output media is a folder",
         [](Window &t) {
             QDir().mkpath(t.dir.file("out/taken.mp4"));
             t.outputs(t.dir.file("out/taken.mp4"), t.dir.file("out/taken.srt"));
             return t.dir.file("out/taken.mp4");
         }},
        {"configured output folder under a file",
         [](Window &t) {
             const QString file = t.dir.write("plainfile", "not a folder\n");
             QVariantMap cfg = _load_config();
             cfg.insert("output_dir", file + "/out");
             _save_config(cfg);
             t.outputs("relative.mp4", "relative.srt");
             return file + "/out";
         }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        Window t;
        t.load();
        t.choose(true);
        const QString named = k.arrange(t);
        bool worker_started = false;
        const QMetaObject::Connection seen =
            QObject::connect(t.w().statusBar(), &QStatusBar::messageChanged, t.w().statusBar(),
                             [&](const QString &) { worker_started |= bool(t.s().worker); });

        t.export_and_wait();
        QObject::disconnect(seen);

        EXPECT_FALSE(worker_started);
        EXPECT_FALSE(t.shown.contains("Export started...")) << t.shown.join("\n").toStdString();
        const QList<DialogPrompt> boxes = t.of_kind("critical");
        ASSERT_EQ(boxes.size(), 1) << t.prompt_dump();
        EXPECT_TRUE(boxes[0].text.contains(QDir::toNativeSeparators(named)))
            << boxes[0].text.toStdString();
        EXPECT_TRUE(t.of_kind("error_report").isEmpty()) << t.prompt_dump();
        EXPECT_TRUE(t.c().btn_export->isEnabled());
    }
}

// As a user without root's powers sees it: a read-only output folder.
TEST(ExportControl_ExpectedFailures, ReadOnlyOutputFolderIsRefusedBeforeAnyWork)
{
    if (!case_runs_in_child(drop_file_privileges))
        return;
    Window t;
    t.load();
    t.choose(true);
    const QString out = t.dir.file("out");
    ASSERT_TRUE(deny_folder_right(out, FolderRight::Write));
    if (const auto why = unheld_denial(out, FolderRight::Write)) {
        restore_folder_rights(out);
        GTEST_SKIP() << *why;
    }
    t.outputs(t.dir.file("out/new.mp4"), t.dir.file("out/new.srt"));

    t.export_and_wait();
    restore_folder_rights(out);

    EXPECT_FALSE(t.shown.contains("Export started...")) << t.shown.join("\n").toStdString();
    const QList<DialogPrompt> boxes = t.of_kind("critical");
    ASSERT_EQ(boxes.size(), 1) << t.prompt_dump();
    EXPECT_TRUE(boxes[0].text.contains(QDir::toNativeSeparators(out)))
        << boxes[0].text.toStdString();
#ifdef Q_OS_WIN
    const char *denied = "[WinError 5]";
#else
    const char *denied = "Permission denied";
#endif
    EXPECT_TRUE(boxes[0].text.contains(denied)) << boxes[0].text.toStdString();
    EXPECT_TRUE(t.of_kind("error_report").isEmpty()) << t.prompt_dump();
    EXPECT_TRUE(QDir(out).isEmpty());
}
