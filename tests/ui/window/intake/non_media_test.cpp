// Files that are not media, opened through "Add Media + Subtitle" in a shown
// window with the real GStreamer player: the failed probe is told plainly
// before any subtitle question, nothing is left busy, and a good file then
// opens and exports.

#include "env_guard.h"
#include "gui_hang_watchdog.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "services/settings.h"
#include "temp_dir.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/export_control/export_control.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace purlo;
using namespace purlo::test;

namespace {

// Runs whole intake and export rounds in a real window and reads the outcome from its state, the
// recorded prompts and the status messages. A fixture owns the temporary folder, the config and
// the dialog recorder. A test queues its dialog answers first, starts an intake call, then pumps
// events until the state settles, because loading and exporting finish in the event loop. The
// first test takes the dialog route and goes on to a good file in the same window; the second
// drops a bad file with its subtitle.
const QByteArray kSrt = "1\n00:00:00,200 --> 00:00:00,900\nhello\n";

// Members are destroyed in reverse order, so the folder that holds the config and the output
// outlives the window and the dialogs.
struct RealWindow
{
    TempDir dir;
    EnvGuard env;
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::unique_ptr<MainWindow> window;
    QStringList shown;
    // Errors that escaped an event handler while the test pumped events.
    QStringList escaped;

    RealWindow()
    {
        QDir().mkpath(dir.file("appdata"));
        QDir().mkpath(dir.file("out"));
        env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
        // Starts without a config file, so what is saved below is the loaded state plus these
        // three settings. It has to be saved before the window is built, or a window that reads it
        // on construction would miss them.
        QFile::remove(CONFIG_FILE());
        QVariantMap cfg = _load_config();
        cfg.insert("output_dir", dir.file("out"));
        cfg.insert("recycle_originals_after_success", false);
        cfg.insert("secure_wipe_originals_after_success", false);
        _save_config(cfg);
        WindowSeams seams = WindowSeams::scripted();
        // The scripted seams are only the base. Clearing the two factories brings in the real
        // player, which the first test confirms with a cast.
        seams.make_player = nullptr;
        seams.make_audio = nullptr;
        seams.dialogs = dialogs;
        seams.tray_available = [] { return false; };
        window = std::make_unique<MainWindow>(false, seams);
        for (QCheckBox *box : {ui().chk_censor, ui().chk_word_level, ui().chk_smart_review,
                               ui().chk_blur_standalone, ui().chk_keyframes}) {
            // With signals blocked, the handlers connected to the boxes do not run, so only the
            // check marks change.
            const QSignalBlocker block(box);
            box->setChecked(false);
        }
        // A status message is soon replaced by the next, so all non-empty ones are kept and a test
        // can find one that is no longer on display. Messages from the window's construction are
        // not in the list.
        QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window->statusBar(),
                         [this](const QString &m) {
                             if (!m.isEmpty())
                                 shown.append(m);
                         });
        window->resize(1400, 900);
        window->show();
    }
    ~RealWindow()
    {
        // The window must go before the members do: the status bar's lambda appends to `shown`,
        // which is declared after `window` and would otherwise be destroyed first.
        window.reset();
        QFile::remove(CONFIG_FILE());
    }
    WindowState &s() { return window->state(); }
    WindowControls &ui() { return window->ui(); }
    // A path still waiting counts as busy too; the load flag alone could read false while a media
    // or subtitle path has yet to be taken up.
    bool idle()
    {
        return !window->batchList()._is_load_in_progress() && !s()._pending_load_path &&
               !s()._pending_srt_path;
    }
    // Returns true as soon as `done` holds and false on timeout. The condition is tested before
    // the deadline, so one that already holds needs no events, and one met in the last slice still
    // counts. A condition that is never true turns the call into a fixed wait.
    bool pump_until(const std::function<bool()> &done, int timeout_ms = 30000)
    {
        QDeadlineTimer deadline(timeout_ms);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            try {
                // An exception from a handler is stored and the loop goes on; error_reported()
                // later makes it a failure.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            } catch (const std::exception &e) {
                escaped.append(QString::fromUtf8(e.what()));
            }
            // processEvents returns at once when nothing is waiting, so the sleep keeps the loop
            // from spinning.
            QThread::msleep(2);
        }
        return true;
    }
    // "Add Media + Subtitle" with `media`; the missing-subtitle prompt, if it
    // comes, is answered with `subtitle` (Select Subtitle) or Skip when empty.
    void add_media(const QString &media, const QString &subtitle)
    {
        // Answers are queued in the order the dialogs ask for them, and before the call that opens
        // the first one.
        dialogs->queue(media);
        dialogs->queueHandler([this, subtitle](const DialogPrompt &, QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            // Another kind of dialog, or a null one, gets an empty answer and no click.
            if (!box)
                return QVariant();
            const QString want = subtitle.isEmpty() ? "Skip" : "Select Subtitle";
            for (QAbstractButton *b : box->buttons())
                if (b->text() == want)
                    b->click();
            // Queued only once the question is being answered, so the path is ready for the file
            // dialog that follows it.
            if (!subtitle.isEmpty())
                dialogs->queue(subtitle);
            return QVariant(int(QDialog::Accepted));
        });
        window->intake().add_media_with_subtitle();
    }
    // A "critical" prompt does not count: that is the expected refusal box. Only an "error_report"
    // prompt or a stored exception does.
    bool error_reported()
    {
        for (const DialogPrompt &p : dialogs->prompts())
            if (p.kind == "error_report")
                return true;
        return !escaped.isEmpty();
    }
};

} // namespace

// Four inputs, each with and without a chosen subtitle, make eight rounds. Each round has its own
// window, and the good file is opened in the one that has just refused the bad file.
TEST(Intake_NonMedia, ProbeFailureLeavesNothingBusyAndAGoodFileThenExports)
{
    struct Case
    {
        const char *name;
        std::function<QString(TempDir &)> make;
    };
    const Case inputs[] = {
        {"text renamed .mp4", [](TempDir &d) { return d.write("in/text.mp4", "x\n"); }},
        {"zero-byte .mp4", [](TempDir &d) { return d.write("in/empty.mp4", QByteArray()); }},
        {"an MP4 cut to its first 2 KB",
         [](TempDir &d) {
             QFile f(media_fixture(video_audio_recipe(3.0, 160, 120)));
             // The copy begins like a real MP4 but lacks everything after byte 2048.
             f.open(QIODevice::ReadOnly);
             return d.write("in/short.mp4", f.read(2048));
         }},
        {"a folder named x.mp4",
         [](TempDir &d) {
             QDir().mkpath(d.file("in/x.mp4"));
             // The name carries a media suffix, so only a look at the path itself can tell that it
             // is a folder.
             return d.file("in/x.mp4");
         }},
    };
    for (const Case &input : inputs) {
        for (const bool with_subtitle : {true, false}) {
            SCOPED_TRACE(std::string(input.name) + (with_subtitle ? ", subtitle chosen" : ""));
            // Created before the window and so destroyed after it, which puts the teardown under
            // the watchdog as well.
            GuiHangWatchdog watchdog(std::chrono::seconds(240), input.name);
            RealWindow t;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(t.window.get()));
            ASSERT_NE(qobject_cast<QtPreviewPlayer *>(t.s().player), nullptr) << "the real player";
            const QString bad = input.make(t.dir);
            const QString chosen = with_subtitle ? t.dir.write("subs/chosen.srt", kSrt) : "";

            t.add_media(bad, chosen);
            // Idle alone may already hold before the failure is told, so two recorded prompts are
            // required too.
            ASSERT_TRUE(t.pump_until([&] { return t.idle() && t.dialogs->prompts().size() >= 2; }))
                << "still loading; escaped: " << t.escaped.join("\n").toStdString();
            // Pumps for half a second so that a late prompt, load or exception can still show up
            // before the checks.
            t.pump_until([] { return false; }, 500);
            ASSERT_TRUE(t.pump_until([&] { return t.idle(); }));
            EXPECT_FALSE(t.error_reported()) << t.escaped.join("\n").toStdString();
            EXPECT_FALSE(t.s()._export_busy);
            EXPECT_FALSE(t.s()._video_duration_s);
            EXPECT_FALSE(t.s().source_vcodec || t.s().source_acodec);
            // The probe's verdict comes before any subtitle question: a plain
            // box naming the file, and the file is not taken.
            QStringList kinds;
            QList<DialogPrompt> plain;
            for (const DialogPrompt &p : t.dialogs->prompts()) {
                kinds << p.kind + ": " + p.title;
                if (p.kind == "critical")
                    plain << p;
                // The subtitle question never comes.
                EXPECT_FALSE(p.title == "Media + Subtitle" && p.kind != "critical")
                    << kinds.join("\n").toStdString();
            }
            ASSERT_EQ(plain.size(), 1) << kinds.join("\n").toStdString();
            EXPECT_EQ(plain[0].title, "Media + Subtitle");
            // The box shows the path with the platform's separators, so the expected path is
            // converted first.
            EXPECT_TRUE(plain[0].text.contains(QDir::toNativeSeparators(bad)))
                << plain[0].text.toStdString();
            EXPECT_TRUE(plain[0].text.contains("not readable media"));
            EXPECT_FALSE(t.s().video_path);
            EXPECT_FALSE(t.ui().btn_export->isEnabled());
            EXPECT_TRUE(t.shown.contains("Media skipped (not readable media)."))
                << t.shown.join("\n").toStdString();
            // Once the last message times out the window says it is ready, not busy.
            EXPECT_TRUE(t.pump_until(
                [&] { return t.window->statusBar()->currentMessage() == "Ready"; }, 15000))
                << t.window->statusBar()->currentMessage().toStdString();

            // A good file with its subtitle beside it opens and exports.
            const QString good = t.dir.file("in/good.mp4");
            // The fixture is copied so that good.srt can lie beside it under the same base name.
            ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(2.0, 160, 120)), good));
            t.dir.write("in/good.srt", kSrt);
            // If the subtitle question came, it would be answered with Skip and srt_path would
            // stay unset, so the wait below also proves that the sidecar was found.
            t.add_media(good, "");
            ASSERT_TRUE(t.pump_until([&] {
                return t.s().video_path == std::optional<QString>(good) && t.s().srt_path &&
                       t.idle() && t.s()._media_ready;
            })) << t.window->statusBar()->currentMessage().toStdString();
            ASSERT_TRUE(t.pump_until([&] { return t.ui().btn_export->isEnabled(); }, 10000));
            // Removes 0.5 s of the 2.0 s clip, hence the 1.5 s expected of the output.
            t.s().cut_ranges = {Range(0.5, 1.0)};
            const QString out = t.ui().in_out_video->text();
            QTest::mouseClick(t.ui().btn_export, Qt::LeftButton);
            // No events are pumped between the click and this check, so the flag has to be set by
            // the click itself.
            EXPECT_TRUE(t.s()._export_busy);
            // The worker and its thread must be gone too, not just the busy flag, before the round
            // ends and the window is destroyed.
            ASSERT_TRUE(t.pump_until(
                [&] { return !t.s()._export_busy && !t.s().worker && !t.s().thread; }, 120000))
                << t.window->statusBar()->currentMessage().toStdString();
            EXPECT_TRUE(t.shown.contains("Export complete.")) << t.shown.join("\n").toStdString();
            EXPECT_NEAR(probe_media(out).duration_s, 1.5, 0.1) << out.toStdString();
            EXPECT_FALSE(t.error_reported()) << t.escaped.join("\n").toStdString();
        }
    }
}

// Dropped together with its subtitle the file is loaded without a scan: its
// failed probe leaves Export disabled, and an export asked for anyway is
// refused in a plain box naming the file.
TEST(Intake_NonMedia, LoadedWithItsSubtitleItCannotBeExported)
{
    GuiHangWatchdog watchdog(std::chrono::seconds(120), "dropped pair");
    RealWindow t;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.window.get()));
    const QString bad = t.dir.write("in/f.mp4", "x\n");
    const QString srt = t.dir.write("in/f.srt", kSrt);

    t.window->intake().handle_dropped_files({bad, srt}, QString());
    // Unlike the dialog route, this one keeps the bad file as video_path. The path can be set
    // while the probe still runs, so the probe flag is awaited as well.
    ASSERT_TRUE(t.pump_until([&] {
        return t.idle() && t.s().video_path == std::optional<QString>(bad) && t.s().srt_path &&
               !t.s()._loading_probe;
    })) << t.window->statusBar()->currentMessage().toStdString();
    t.pump_until([] { return false; }, 300);
    EXPECT_FALSE(t.ui().btn_export->isEnabled());

    // Called directly, since a click on the disabled button would do nothing.
    t.window->exportControl().export_(false, true);
    t.pump_until([] { return false; }, 300);
    EXPECT_FALSE(t.s().worker);
    EXPECT_FALSE(t.s()._export_busy);
    EXPECT_FALSE(t.error_reported()) << t.escaped.join("\n").toStdString();
    // Any one matching prompt is enough; other prompts may come before or after it.
    bool named = false;
    for (const DialogPrompt &p : t.dialogs->prompts())
        named |= p.kind == "critical" && p.text.contains(QDir::toNativeSeparators(bad)) &&
                 p.text.contains("not readable media");
    EXPECT_TRUE(named);
}
