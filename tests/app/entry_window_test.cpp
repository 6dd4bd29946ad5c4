// The entry's window side in this process: start-up showing, the channel's
// requests and their replay, and the hand-over checks.

#include "app/entry.h"
#include "app/single_instance_channel.h"

#include "ui/window/batch/batch_list.h"
#include "ui/window/main_window.h"

#include "event_pump.h"
#include "temp_dir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace purlo;
using purlo::test::run_meanwhile;
using purlo::test::TempDir;

namespace {

// A main window built on scripted seams for one test. The fixture and the seams share the
// recording dialogs, so a test can read the prompts the window raised. `dialogs` is declared
// before `window` and so outlives it in the fixture.
struct EntryWindow
{
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::unique_ptr<MainWindow> window;
    explicit EntryWindow(bool tray = false, bool start_in_tray = false)
    {
        WindowSeams seams = WindowSeams::scripted();
        seams.dialogs = dialogs;
        // `tray` is captured by value, because the window keeps its seams after this constructor
        // has returned.
        seams.tray_available = [tray] { return tray; };
        window = std::make_unique<MainWindow>(start_in_tray, seams);
    }
    MainWindow &w() { return *window; }
};

// Unlike wait_without_events, this runs the thread's events between checks, since the signals and
// queued calls awaited here are delivered by them. The condition is tested before the deadline, so
// one that already holds passes even with `ms` at 0.
bool wait_for(const std::function<bool()> &done, int ms = 3000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace

TEST(App_EntryWindow, WithoutATrayTheTrayStartShowsTheWindowMaximised)
{
    EntryWindow ew(false, true);
    // The start asks for the tray, but the seam reports none; staying hidden would leave the user
    // no way to reach the window.
    _show_startup_window(ew.w(), true);
    EXPECT_TRUE(ew.w().isVisible());
    EXPECT_TRUE(ew.w().windowState() & Qt::WindowMaximized);
}

TEST(App_EntryWindow, ActivationBringsAHiddenOrMinimisedWindowBack)
{
    EntryWindow ew;
    EXPECT_FALSE(ew.w().isVisible());
    _activate_main_window(ew.w());
    EXPECT_TRUE(ew.w().isVisible());
    ew.w().showMinimized();
    _activate_main_window(ew.w());
    EXPECT_FALSE(ew.w().windowState() & Qt::WindowMinimized);
    // Minimised again so that the start-up function is tested on its own, not on the state the
    // activation left.
    ew.w().showMinimized();
    _bring_startup_window_to_front(ew.w());
    EXPECT_FALSE(ew.w().windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(ew.w().isVisible());
}

TEST(App_EntryWindow, HandedOverPathThatCannotBeOpenedWarns)
{
    TempDir dir;
    const QString text = dir.write("notes.txt", "x");
    // In turn: no such file, a file that exists but is not media, a null path, blanks only, and a
    // folder. Each gets the same warning.
    for (const QString &path :
         {dir.file("missing.mp4"), text, QString(), QStringLiteral("   "), dir.path()}) {
        // A new window for each path starts with an empty record, so the count of one below
        // belongs to this path alone.
        EntryWindow ew;
        _open_explorer_media(ew.w(), path);
        EXPECT_TRUE(ew.w().isVisible());
        ASSERT_EQ(ew.dialogs->prompts().size(), 1) << path.toStdString();
        const DialogPrompt &p = ew.dialogs->prompts().first();
        EXPECT_EQ(p.kind, "warning");
        EXPECT_EQ(p.title, "Open with Purlo");
        EXPECT_EQ(p.text, "The selected media file is missing or is not supported.");
    }
}

TEST(App_EntryWindow, RequestsBeforeTheWindowReplayAsOneActivationThenEachPath)
{
    TempDir runtime;
    const QString name = runtime.file("purlo_test");
    SingleInstanceChannel server(name);
    ASSERT_TRUE(server.start_listening());
    SingleInstanceChannel client(name);
    // The requests arrive while nothing is connected yet.
    QSignalSpy arrived(&server, &SingleInstanceChannel::activation_requested);
    // The && chain stops at the first request refused, so true means that all four were accepted,
    // in this order.
    ASSERT_TRUE(run_meanwhile([&] {
        return client.request_existing_activation() &&
               client.request_existing_activation(500, QStringLiteral("/a.mp4")) &&
               client.request_existing_activation() &&
               client.request_existing_activation(500, QStringLiteral("/b.mkv"));
    }));
    // A request with a path raises activation_requested too, so two plain ones and two with paths
    // count four. All must be in before the callbacks are connected: a late one would go straight
    // to them and add a second "activate".
    ASSERT_TRUE(wait_for([&] { return arrived.size() >= 4; }));

    QObject context;
    QStringList calls;
    _connect_channel_requests(
        server, &context, [&] { calls << "activate"; },
        [&](const QString &path) { calls << "open " + path; });
    // Connecting calls nothing by itself; the replay comes once events run in the wait below. The
    // four requests then give three calls: one activation for all, and the two paths in the order
    // sent.
    EXPECT_TRUE(calls.isEmpty());
    QTest::qWait(50);
    EXPECT_EQ(calls, (QStringList{"activate", "open /a.mp4", "open /b.mkv"}));

    // Later requests go straight to the callbacks.
    calls.clear();
    ASSERT_TRUE(run_meanwhile(
        [&] { return client.request_existing_activation(500, QStringLiteral("/c.mp4")); }));
    // One request with a path makes two calls, the activation first and then the open.
    ASSERT_TRUE(wait_for([&] { return calls.size() >= 2; }));
    EXPECT_EQ(calls, (QStringList{"activate", "open /c.mp4"}));
}

// Media handed over while an export or a batch runs waits until its end has been
// seen: the Export Complete box or the batch summary closed, the reset after it done.
TEST(App_EntryWindow, HandedOverMediaWaitsForTheExportAndItsEndBox)
{
    EntryWindow ew;
    WindowState &s = ew.w().state();
    EXPECT_TRUE(_window_takes_handed_over_media(ew.w()));
    // Each entry switches a single state on or off, so the loop shows that any one of them is
    // enough to hold the media.
    const std::function<void(bool)> holds[] = {
        [&](bool on) { s._export_busy = on; },
        [&](bool on) { s._batch_export_active = on; },
        [&](bool on) { s._reset_in_progress = on; },
        [&](bool on) {
            if (on) {
                s._done_box = new QDialog(&ew.w());
                s._done_box->show();
            } else {
                delete s._done_box.data();
            }
        },
    };
    for (const auto &hold : holds) {
        hold(true);
        EXPECT_TRUE(_export_holds_handed_over_media(ew.w()));
        EXPECT_FALSE(_window_takes_handed_over_media(ew.w()));
        hold(false);
        // Checked after each release, so that no hold leaks into the next round and hides a state
        // that holds nothing.
        EXPECT_TRUE(_window_takes_handed_over_media(ew.w()));
    }
    EXPECT_EQ(_held_media_note({}), QString());
    EXPECT_EQ(_held_media_note({"/v/a.mp4"}), "a.mp4 opens when the export ends.");
    // The note shows file names without folders or surrounding blanks, and the verb follows the
    // count: one file "opens", two "open".
    EXPECT_EQ(_held_media_note({"/v/a.mp4", " /w/b.mkv "}),
              "a.mp4, b.mkv open when the export ends.");
}

// The note of a waiting hand-off says what it waits for, moment by moment: the export, the
// folder intake, the box open over the window (Options, a batch's summary after its end).
TEST(App_EntryWindow, TheHeldNoteSaysWhatTheFileWaitsFor)
{
    EntryWindow ew;
    WindowState &s = ew.w().state();
    ew.w().show();
    EXPECT_EQ(_handed_over_media_wait(ew.w()), QString());
    // With nothing to wait for, the note is empty even though a file is given.
    EXPECT_EQ(_held_media_note({"/v/a.mp4"}, QString()), QString());

    s._export_busy = true;
    EXPECT_EQ(_handed_over_media_wait(ew.w()), "the export ends");
    s._export_busy = false;

    // A plain QThread runs an event loop, so it stays running until quit() and stands in for a
    // scan at work.
    QThread scan;
    scan.start();
    s._folder_scan_thread = &scan;
    EXPECT_FALSE(_window_takes_handed_over_media(ew.w()));
    EXPECT_EQ(_handed_over_media_wait(ew.w()), "the folder intake ends");
    // The state lets go of the thread before it stops. The wait() below must come before `scan`
    // leaves scope, as destroying a running QThread aborts the program.
    s._folder_scan_thread = nullptr;
    scan.quit();
    scan.wait();
    EXPECT_TRUE(_window_takes_handed_over_media(ew.w()));

    for (const char *title : {"Options", "Batch Export Summary"}) {
        SCOPED_TRACE(title);
        QDialog box(&ew.w());
        box.setWindowTitle(QString::fromLatin1(title));
        // Modal with show() rather than exec(), which would block the test here until the box
        // closed.
        box.setModal(true);
        box.show();
        ASSERT_TRUE(wait_for([&] { return QApplication::activeModalWidget() == &box; }));
        EXPECT_FALSE(_window_takes_handed_over_media(ew.w()));
        // The box is named by its window title: "Options" gives "a.mp4 opens when Options closes."
        EXPECT_EQ(_held_media_note({"/v/a.mp4"}, _handed_over_media_wait(ew.w())),
                  QString("a.mp4 opens when %1 closes.").arg(QString::fromLatin1(title)));
        box.hide();
    }
    EXPECT_EQ(_handed_over_media_wait(ew.w()), QString());
}
