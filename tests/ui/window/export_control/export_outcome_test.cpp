// How an export that does not succeed ends, seen on the shown window with the real export: the
// status after a refusal, a failure and a Stop, and the failure of a source that vanished.

#include "export_world.h"

#include "fake_tool.h"
#include "media_fixtures.h"
#include "services/error_report.h"
#include "services/settings.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/shell/monotonic_clock.h"
#include "ui/window/shell/preview_player.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

struct Window : ExportWorld
{
    std::shared_ptr<FakeMonotonicClock> clock;
    QString video, srt, tools;

    explicit Window(std::shared_ptr<FakeMonotonicClock> c = std::make_shared<FakeMonotonicClock>())
        : ExportWorld([c](WindowSeams &seams) {
              seams.clock = c;
              real_player(seams);
          }),
          clock(c)
    {
        show_window();
        QVariantMap cfg = _load_config();
        cfg.insert("words_file_path", dir.write("words.txt", "damn\n@lang:en\ndamn\n"));
        _save_config(cfg);
        tools = dir.file("tools");
    }

    // Opens a clip and its subtitle through "Add Media + Subtitle".
    void open(double seconds = 2.0)
    {
        video = dir.file("src/clip.mp4");
        QDir().mkpath(dir.file("src"));
        ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(seconds, 160, 120)), video));
        srt = dir.write("src/clip.srt", "1\n00:00:00,100 --> 00:00:00,800\ndamn it\n");
        ExportWorld::open(video);
    }

    // From now on the export's ffmpeg waits for the file "go" before it runs the real one.
    void hold_ffmpeg()
    {
        write_fake_tool(tools, "ffmpeg",
                        FakeStep{.touch = {tools + "/held"},
                                 .wait_for = tools + "/go",
                                 .exec = exec_real(ffmpeg_path())});
        env.set(kToolOverrideEnv, tools.toUtf8());
    }
    bool held() { return QFile::exists(tools + "/held"); }
    void release() { dir.write("tools/go", ""); }

    // The status once it has settled: the idle text must come back by itself.
    bool settles_to_ready(int timeout_ms = 15000)
    {
        return pump_until([&] { return idle() && status() == "Ready"; }, timeout_ms);
    }
};

int files_under(const QString &root)
{
    int n = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

TEST(ExportControl_OutcomeStatus, RefusedStartsLeaveTheIdleTextNotTheirBusyOne)
{
    struct Case
    {
        const char *name;
        const char *title;
        std::function<void(Window &)> arrange;
    };
    const Case cases[] = {
        {"output over the source", "Invalid output path",
         [](Window &x) { x.c().in_out_video->setText(x.video); }},
        {"Precise Mode files missing", "Word-level mode",
         [](Window &x) {
             // Chosen while the engine was there; its files have gone since.
             const QSignalBlocker b1(x.c().chk_word_level), b2(x.c().chk_mode_fast),
                 b3(x.c().chk_mode_accurate);
             x.c().chk_word_level->setChecked(true);
             x.c().chk_mode_fast->setChecked(false);
             x.c().chk_mode_accurate->setChecked(true);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window x;
        x.open();
        c.arrange(x);
        QString during;
        x.dialogs->queueHandler([&](const DialogPrompt &p, QDialog *) -> QVariant {
            if (p.title != c.title)
                return {};
            // The user reads the box for 7 s; the run clock ticks meanwhile.
            x.clock->advance(7.0);
            ExportWorld::pump_until([&] { return x.status().startsWith("Elapsed time: 00:00:07"); },
                                    5000);
            during = x.status();
            return int(QMessageBox::Ok);
        });
        QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
        ASSERT_TRUE(x.prompted("warning", c.title)) << x.prompt_dump() << x.status().toStdString();
        EXPECT_EQ(during, "Elapsed time: 00:00:07 | Starting export...");
        EXPECT_FALSE(x.s().worker);
        EXPECT_TRUE(x.settles_to_ready()) << x.status().toStdString();
        // And it stays: no timer puts the busy text back.
        ExportWorld::pump_for(1500);
        EXPECT_EQ(x.status(), "Ready");
    }
}

TEST(ExportControl_OutcomeStatus, FailureWithItsDialogHeldShowsErrorThenReady)
{
    Window x;
    x.open();
    write_fake_tool(x.tools, "ffmpeg", FakeStep{.stderr_text = "broken\n", .exit_code = 1});
    x.env.set(kToolOverrideEnv, x.tools.toUtf8());
    QString at_5_5s, at_close;
    x.dialogs->queueHandler([&](const DialogPrompt &p, QDialog *) -> QVariant {
        EXPECT_EQ(p.kind, "error_report");
        // The user keeps the error dialog open for 6 s.
        EXPECT_EQ(x.status(), "Error.");
        ExportWorld::pump_for(5500);
        at_5_5s = x.status();
        ExportWorld::pump_for(500);
        at_close = x.status();
        return {};
    });
    QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.prompted("error_report", "Error"); }))
        << x.status().toStdString();
    EXPECT_EQ(at_5_5s, "Ready");
    EXPECT_EQ(at_close, "Ready");
    EXPECT_TRUE(x.settles_to_ready()) << x.status().toStdString();
    ExportWorld::pump_for(1500);
    EXPECT_EQ(x.status(), "Ready");
}

TEST(ExportControl_OutcomeStatus, StoppedExportShowsCancelledThenReady)
{
    Window x;
    x.open();
    x.hold_ffmpeg();
    QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.held(); })) << x.status().toStdString();
    x.clock->advance(3.0);
    ASSERT_TRUE(ExportWorld::pump_until(
        [&] { return x.status().startsWith("Elapsed time: 00:00:03"); }, 5000))
        << x.status().toStdString();
    QTest::mouseClick(x.c().btn_stop, Qt::LeftButton);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.status() == "Export cancelled."; }))
        << x.status().toStdString();
    EXPECT_EQ(x.statusTimeout(), 3000);
    EXPECT_TRUE(x.settles_to_ready()) << x.status().toStdString();
    ExportWorld::pump_for(1500);
    EXPECT_EQ(x.status(), "Ready");
}

TEST(ExportControl_VanishedSource, RenamedDuringTheRunIsNamedAndNothingIsCleanedUp)
{
    Window x;
    x.open();
    // Clean-up of originals after success is on: a failure must not reach it.
    QVariantMap cfg = _load_config();
    cfg.insert("recycle_originals_after_success", true);
    _save_config(cfg);
    const QString sum = sha1_of(x.video);
    const QString out = x.dir.file("out/clean.mp4");
    x.c().in_out_video->setText(out);
    x.hold_ffmpeg();
    QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.held(); })) << x.status().toStdString();
    const QString moved = x.dir.file("src/clip-moved.mp4");
    ASSERT_TRUE(QFile::rename(x.video, moved));
    x.release();
    // An expected failure: a plain box, not the report dialog.
    ASSERT_TRUE(
        ExportWorld::pump_until([&] { return x.prompted("critical", "Export failed"); }, 120000))
        << x.status().toStdString();
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }));
    QString text;
    for (const DialogPrompt &p : x.dialogs->prompts()) {
        EXPECT_NE(p.kind, "error_report") << p.text.toStdString();
        if (p.kind == "critical")
            text = p.text;
    }
    const QString head = "The source media is no longer at its path:\n" + x.video +
                         "\n\nIt was moved, renamed or deleted during the export.\n\n";
    EXPECT_TRUE(text.startsWith(head)) << text.toStdString();
    // The tool's own line stays for the details.
    EXPECT_GT(text.size(), head.size() + 10) << text.toStdString();
    EXPECT_EQ(_simple_error_explanation(text, "Export"),
              "Purlo couldn't finish the export because its source file was moved, renamed or "
              "deleted while the export ran.");
    // Nothing wiped, recycled or left under the output names.
    EXPECT_EQ(sha1_of(moved), sum);
    EXPECT_TRUE(QFile::exists(x.srt));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(files_under(x.dir.file("xdg_data/Trash")), 0);
    EXPECT_TRUE(x.settles_to_ready()) << x.status().toStdString();
}
