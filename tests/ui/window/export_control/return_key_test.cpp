// Return and Enter in the shown main window press the focused button and
// toggle the focused check box, with the real player and the real export;
// they never play or pause (Space stays the Play key).

#include "export_world.h"

#include "fake_tool.h"
#include "gui_hang_watchdog.h"
#include "media_fixtures.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/window/shell/monotonic_clock.h"
#include "ui/window/shell/preview_player.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

struct KeyWindow : ExportWorld
{
    QString tools;
    // Every status line shown: the outcomes' lines time out, and a busy
    // machine can hold the test away from looking for longer than they show.
    QStringList seen;
    QMetaObject::Connection seeing;

    KeyWindow() : ExportWorld(real_player)
    {
        // The first-run guide's timer would otherwise open its box in the middle of a key case.
        s()._startup_help_prompted = true;
        seeing = QObject::connect(w().statusBar(), &QStatusBar::messageChanged,
                                  [this](const QString &m) { seen << m; });
        show_window();
        w().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w()));
        QVariantMap cfg = _load_config();
        cfg.insert("words_file_path", dir.write("words.txt", "@lang:en\ndamn\n"));
        cfg.insert("single_output_dir", dir.file("out"));
        cfg.insert("single_output_dir_user_set", true);
        _save_config(cfg);
        tools = dir.file("tools");
        QDir().mkpath(dir.file("src"));
        const QString video = dir.file("src/clip.mp4");
        EXPECT_TRUE(QFile::copy(media_fixture(video_audio_recipe(4.0, 160, 120)), video));
        dir.write("src/clip.srt", "1\n00:00:01,000 --> 00:00:01,500\nhello\n");
        open(video, [this] { return s()._media_ready && c().timeline->duration_ms > 0; });
        c().chk_censor->setChecked(false);
        s().cut_ranges = {Range(1.0, 2.0)};
    }

    // The window outlives `seen`, and shows lines as it closes.
    ~KeyWindow() { QObject::disconnect(seeing); }

    bool shown(const QString &line) const { return seen.contains(line); }
    std::string seen_text() const { return seen.join(" | ").toStdString(); }

    bool playing() const
    {
        return window->state().player->playbackState() == QMediaPlayer::PlayingState;
    }

    // Gives `target` the focus and presses `key` on it as the keyboard does.
    void press(QWidget *target, Qt::Key key)
    {
        target->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), target);
        const Qt::KeyboardModifiers mods =
            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        // Through the native window, as the windowing system delivers keys.
        QTest::keyClick(w().windowHandle(), key, mods);
    }

    // The export's ffmpeg runs in real time from now on.
    void slow_ffmpeg()
    {
        write_fake_tool(tools, "ffmpeg", FakeStep{.exec = exec_real(ffmpeg_path(), {"-re"})});
        env.set(kToolOverrideEnv, tools.toUtf8());
    }

    void close_done_box()
    {
        if (s()._done_box)
            s()._done_box->close();
        pump_for(50);
        w().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w()));
    }
};

std::string key_name(Qt::Key key)
{
    return key == Qt::Key_Enter ? "Enter" : "Return";
}

} // namespace

TEST(ExportControl_ReturnKey, ReturnAndEnterPressTheFocusedControl)
{
    GuiHangWatchdog watchdog(std::chrono::seconds(300), "the Return key table");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key_name(key));
        KeyWindow x;
        ASSERT_TRUE(x.c().btn_export->isEnabled()) << x.status().toStdString();
        ASSERT_FALSE(x.playing());

        // Export: the export runs and writes its output.
        x.press(x.c().btn_export, key);
        EXPECT_TRUE(x.s()._export_busy || x.s().worker) << "Export";
        EXPECT_FALSE(x.playing()) << "Export";
        ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }, 120000)) << x.export_state();
        EXPECT_TRUE(QFile::exists(x.dir.file("out/clip_1.mp4"))) << x.status().toStdString();
        x.close_done_box();

        // Options: the dialog opens.
        const int before = int(x.dialogs->prompts().size());
        x.press(x.c().btn_options, key);
        bool options_shown = false;
        for (qsizetype i = before; i < x.dialogs->prompts().size(); ++i)
            options_shown = options_shown || (x.dialogs->prompts()[i].kind == "exec" &&
                                              x.dialogs->prompts()[i].title == "Options");
        EXPECT_TRUE(options_shown) << "Options\n" << x.prompt_dump();
        EXPECT_FALSE(x.playing()) << "Options";

        // The Smart Cut box toggles, and back.
        const bool smart_cut = x.c().chk_keyframes->isChecked();
        x.press(x.c().chk_keyframes, key);
        EXPECT_EQ(x.c().chk_keyframes->isChecked(), !smart_cut) << "Smart Cut";
        x.press(x.c().chk_keyframes, key);
        EXPECT_EQ(x.c().chk_keyframes->isChecked(), smart_cut) << "Smart Cut";
        EXPECT_FALSE(x.playing()) << "Smart Cut";
        ASSERT_TRUE(ExportWorld::pump_until(
            [&] { return !x.s()._loading_keyframes && x.c().btn_export->isEnabled(); }));

        // Stop during an export: the export ends as cancelled.
        x.slow_ffmpeg();
        x.c().in_out_video->setText(x.dir.file("out/second.mp4"));
        QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
        ASSERT_TRUE(x.s()._export_busy) << x.status().toStdString();
        ASSERT_TRUE(ExportWorld::pump_until([&] { return x.c().btn_stop->isEnabled(); }));
        x.seen.clear();
        x.press(x.c().btn_stop, key);
        EXPECT_TRUE(ExportWorld::pump_until([&] { return x.shown("Export cancelled."); }))
            << "Stop: " << x.seen_text();
        EXPECT_FALSE(x.playing()) << "Stop";
        ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }, 30000)) << x.export_state();

        // Reset All: the editor is emptied.
        x.seen.clear();
        x.press(x.c().btn_reset, key);
        EXPECT_TRUE(ExportWorld::pump_until([&] { return x.shown("Reset complete."); }))
            << "Reset All: " << x.seen_text();
        EXPECT_FALSE(x.s().video_path) << "Reset All";
        EXPECT_FALSE(x.playing()) << "Reset All";
    }
}

// Space keeps its meaning: it plays, also on a focused button, and presses nothing.
TEST(ExportControl_ReturnKey, SpaceOnAFocusedButtonStillPlays)
{
    GuiHangWatchdog watchdog(std::chrono::seconds(120), "Space on a button");
    KeyWindow x;
    const int before = int(x.dialogs->prompts().size());
    x.c().btn_options->setFocus(Qt::TabFocusReason);
    QTest::keyClick(x.w().windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(ExportWorld::pump_until([&] { return x.playing(); }, 10000));
    EXPECT_EQ(int(x.dialogs->prompts().size()), before) << x.prompt_dump();
}

namespace {

// The done box's "Total export time:" value.
QString total_export_time(QDialog *box)
{
    if (!box)
        return QStringLiteral("<no done box>");
    const QList<QLabel *> labels = box->findChildren<QLabel *>();
    for (qsizetype i = 0; i + 1 < labels.size(); ++i)
        if (labels[i]->text() == QLatin1String("Total export time:"))
            return labels[i + 1]->text();
    return QStringLiteral("<no time row>");
}

} // namespace

// An export started from the keyboard puts the focus on Stop, visible and
// one key from cancelling; the end and a cancel put it back on Export. "No"
// at the Replace question says so in the status line, and the time the
// question stood open is not export time.
TEST(ExportControl_ReturnKey, TheFocusFollowsTheExport)
{
    GuiHangWatchdog watchdog(std::chrono::seconds(300), "focus during exports");
    KeyWindow x;
    auto *clock = dynamic_cast<FakeMonotonicClock *>(x.w().seams().clock.get());
    ASSERT_TRUE(clock);
    QPushButton *stop = x.c().btn_stop;
    QPushButton *exp = x.c().btn_export;
    bool stop_focused_while_busy = false;
    const QMetaObject::Connection watch =
        QObject::connect(qApp, &QApplication::focusChanged, [&](QWidget *, QWidget *now) {
            if (now == stop && x.s()._export_busy)
                stop_focused_while_busy = true;
        });

    // A finished export.
    x.press(exp, Qt::Key_Return);
    ASSERT_TRUE(x.s()._export_busy) << x.status().toStdString();
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }, 120000)) << x.export_state();
    EXPECT_TRUE(stop_focused_while_busy);
    ASSERT_TRUE(QFile::exists(x.dir.file("out/clip_1.mp4"))) << x.status().toStdString();
    x.close_done_box();
    EXPECT_TRUE(ExportWorld::pump_until([&] { return QApplication::focusWidget() == exp; }, 5000))
        << "after the end: "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "nothing");

    // "No" at the Replace question.
    x.dialogs->queue(int(QMessageBox::No));
    x.seen.clear();
    x.press(exp, Qt::Key_Return);
    EXPECT_TRUE(x.prompted("question", "Replace existing files?"));
    EXPECT_TRUE(ExportWorld::pump_until(
        [&] { return x.shown("Export cancelled: the existing files were kept."); }, 5000))
        << x.seen_text();
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }, 10000));

    // "Yes" after ten minutes: the export's time is its own.
    x.dialogs->queueHandler([&](const DialogPrompt &, QDialog *) {
        clock->advance(600.0);
        return QVariant(int(QMessageBox::Yes));
    });
    x.press(exp, Qt::Key_Return);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }, 120000)) << x.export_state();
    EXPECT_EQ(total_export_time(x.s()._done_box), QStringLiteral("00:00:00"));
    x.close_done_box();

    // A cancelled export.
    x.slow_ffmpeg();
    x.c().in_out_video->setText(x.dir.file("out/second.mp4"));
    stop_focused_while_busy = false;
    x.press(exp, Qt::Key_Return);
    ASSERT_TRUE(x.s()._export_busy) << x.status().toStdString();
    ASSERT_TRUE(
        ExportWorld::pump_until([&] { return QApplication::focusWidget() == stop; }, 20000));
    EXPECT_TRUE(stop_focused_while_busy);
    QTest::keyClick(x.w().windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }, 30000)) << x.export_state();
    EXPECT_TRUE(ExportWorld::pump_until([&] { return QApplication::focusWidget() == exp; }, 5000));
    QObject::disconnect(watch);
}
