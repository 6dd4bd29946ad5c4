// Removing, clearing, the single-pair clear, the Ready status, navigation and the folder scan.

#include "batch_world.h"

#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/folder_media_scan_worker.h"
#include "ui/window/loading/media_loading.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

using namespace purlo;
using namespace purlo::test;

namespace {

// Puts the window's shared state into a chosen condition by hand, calls a batch method and checks
// the list, status bar, widgets and recorded dialogs. The export, load and scan fields of that
// state decide whether a call runs, is queued or is refused, so tests raise one, make the call and
// lower it before the next step. Rows go in through add_row, which skips the intake and its
// prompts. Status restoring and thread release happen through the event loop, so those checks pump
// events first. The last tests start a real scan thread and watch it through QPointer, which turns
// null when the object is destroyed.
struct Rows
{
    QStringList media, subs;
};

// Adds rows backed by real files, because loading a row whose files are missing is refused. Index
// i in both lists belongs to row i, and no row is loaded here.
Rows three_rows(BatchWorld &t)
{
    Rows r;
    for (const char *n : {"r1", "r2", "r3"}) {
        r.media.append(t.touch(QString(n) + ".mkv"));
        r.subs.append(t.touch(QString(n) + ".srt"));
        t.add_row(r.media.last(), r.subs.last());
    }
    return r;
}

// Marks a pair as loaded by writing its two paths only. No load starts, so none can get in the way
// of the call under test.
void loaded(BatchWorld &t, const QString &media, const QString &srt)
{
    t.s().video_path = media;
    t.s().srt_path = srt;
}

// With row 0 both loaded and removed, the second pair moves up into row 0 and is loaded in its
// place.
TEST(BatchListRemoval, RemovingTheLoadedRowLoadsItsNeighbour)
{
    BatchWorld t;
    const Rows r = three_rows(t);
    loaded(t, r.media[0], r.subs[0]);
    t.list()->setCurrentRow(0);
    t.b().remove_selected_batch();
    EXPECT_EQ(t.list()->count(), 2);
    EXPECT_EQ(t.list()->currentRow(), 0);
    EXPECT_EQ(t.s().video_path.value_or(QString()), r.media[1]);
    EXPECT_EQ(t.status(), "Batch item removed.");
}

// Row 2 is removed while row 0 is the loaded one. The selection falls back to row 1, but the
// loaded pair stays as it was.
TEST(BatchListRemoval, RemovingTheLastRowLoadsNothing)
{
    BatchWorld t;
    const Rows r = three_rows(t);
    loaded(t, r.media[0], r.subs[0]);
    t.list()->setCurrentRow(2);
    t.b().remove_selected_batch();
    EXPECT_EQ(t.list()->currentRow(), 1);
    EXPECT_EQ(t.s().video_path.value_or(QString()), r.media[0]);
    EXPECT_EQ(t.status(), "Batch item removed.");
}

TEST(BatchListRemoval, OnlyRowAndRefusals)
{
    BatchWorld t;
    // Nothing is selected in the empty list, so the request ends in a message box.
    t.b().remove_selected_batch();
    EXPECT_EQ(t.dialogs->prompts().last().text, "Select a batch job to remove.");
    EXPECT_EQ(t.dialogs->prompts().last().title, "Batch jobs");
    const QString m = t.touch("a.mkv"), s = t.touch("a.srt");
    t.add_row(m, s);
    loaded(t, m, s);
    t.list()->setCurrentRow(0);
    // During a batch export the removal is refused in the status bar and the row stays; the same
    // call succeeds once the flag is down.
    t.s()._batch_export_active = true;
    t.b().remove_selected_batch();
    EXPECT_EQ(t.status(), "Export in progress. Stop or wait to remove batch items.");
    t.s()._batch_export_active = false;
    t.b().remove_selected_batch();
    EXPECT_EQ(t.status(), "Batch list is empty.");
    EXPECT_FALSE(t.c().btn_batch_up->isEnabled());
    EXPECT_FALSE(t.c().btn_batch_down->isEnabled());
    // Removing the only row leaves no neighbour to load, and the media already open is kept.
    EXPECT_EQ(t.s().video_path.value_or(QString()), m);
}

// The explicit subtitle and audio maps hold one entry per media file, while the list may hold
// several rows for the same file. After a removal the entry has to come from a row that is left,
// or disappear with the last one.
TEST(BatchListRemoval, PerMediaMapsFollowTheRemainingRows)
{
    BatchWorld t;
    t.add_row("/m/a.mkv", "/m/a.srt", 0);
    t.add_row("/m/a.mkv", "/m/a.en.srt", 2);
    t.add_row("/m/b.mkv", "/m/b.srt", 0);
    // A value that belongs to no row, so the check below proves that the entry was rewritten and
    // not merely left alone.
    t.s()._explicit_srt_by_video.insert("/m/a.mkv", "/m/zzz.srt");
    t.s()._explicit_srt_by_video.insert("/m/b.mkv", "/m/b.srt");
    t.s()._explicit_audio_track_by_video.insert("/m/b.mkv", 0);
    t.list()->setCurrentRow(0);
    t.b().remove_selected_batch();
    // The second a.mkv row is now the only one for that file and supplies both its subtitle path
    // and its track 2.
    EXPECT_EQ(t.s()._explicit_srt_by_video.value("/m/a.mkv"), "/m/a.en.srt");
    EXPECT_EQ(t.s()._explicit_audio_track_by_video.value("/m/a.mkv"), 2);
    // Two rows are left, a.mkv with its English subtitles and b.mkv, so row 1 is the only row for
    // b.mkv.
    t.list()->setCurrentRow(1);
    t.b().remove_selected_batch();
    EXPECT_FALSE(t.s()._explicit_srt_by_video.contains("/m/b.mkv"));
    EXPECT_FALSE(t.s()._explicit_audio_track_by_video.contains("/m/b.mkv"));
}

TEST(BatchListRemoval, ClearingAndSingleModeReady)
{
    BatchWorld t;
    // Empty list: only the buttons.
    t.s()._explicit_srt_by_video.insert("/m/a.mkv", "/m/a.srt");
    t.b()._clear_batch_jobs("reason");
    EXPECT_TRUE(t.s()._explicit_srt_by_video.contains("/m/a.mkv"));
    EXPECT_NE(t.status(), "reason");
    // With no batch rows there is nothing to give up, so single mode is granted without a
    // question.
    EXPECT_TRUE(t.b()._ensure_single_mode_ready("Drop cancelled."));
    EXPECT_TRUE(t.dialogs->prompts().isEmpty());

    t.add_row("/m/a.mkv", "/m/a.srt");
    // The question finds no queued answer, which counts as no: the row stays and the caller's own
    // text goes to the status bar.
    EXPECT_FALSE(t.b()._ensure_single_mode_ready("Drop cancelled."));
    EXPECT_EQ(t.status(), "Drop cancelled.");
    EXPECT_EQ(t.list()->count(), 1);

    // Even with a Yes queued, a running export keeps the list.
    t.s()._export_busy = true;
    t.dialogs->queue(int(QMessageBox::Yes));
    EXPECT_FALSE(t.b()._ensure_single_mode_ready("Drop cancelled."));
    EXPECT_EQ(t.status(), "Export in progress. Batch list cannot be cleared.");
    t.s()._export_busy = false;

    // Leftovers planted so that the clear can be seen to reset them along with the rows.
    t.s()._batch_export_total = 4;
    t.s()._pending_batch_switch = BatchJob{"/m/a.mkv", "/m/a.srt"};
    t.dialogs->queue(int(QMessageBox::Yes));
    // Agreeing empties the rows, the explicit subtitle map, the item index, the export total and
    // the queued switch together. Any of them left behind would refer to rows that no longer
    // exist.
    EXPECT_TRUE(t.b()._ensure_single_mode_ready("Drop cancelled."));
    EXPECT_EQ(t.status(), "Batch list cleared (single-pair mode).");
    EXPECT_EQ(t.list()->count(), 0);
    EXPECT_TRUE(t.s()._explicit_srt_by_video.isEmpty());
    EXPECT_TRUE(t.s()._batch_item_index.empty());
    EXPECT_EQ(t.s()._batch_export_total, 0);
    EXPECT_FALSE(t.s()._pending_batch_switch.has_value());
}

TEST(BatchListSinglePair, ClearRestingValuesAndStaleResults)
{
    BatchWorld t;
    const QString m = t.touch("a.mkv"), s = t.touch("a.srt");
    // A batch row that has nothing to do with the single pair; it must still be there after the
    // clear.
    t.add_row("/m/b.mkv", "/m/b.srt");
    t.s().video_path = m;
    t.s().srt_path = s;
    t.c().lbl_video->setText("Media: a.mkv");
    t.c().in_out_video->setText("/o/a.mkv");
    t.c().in_out_srt->setText("/o/a.srt");
    t.c().in_audio_track->addItem("Track 2 (eng)", 2);
    t.c().timeline->setDuration(5000);
    t.s()._pending_batch_switch = BatchJob{m, s};
    // Kept to play the part of a probe that started before the clear.
    const int probe_token = t.s()._probe_token;

    // While an export runs the clear is refused and the loaded pair stays.
    t.s()._export_busy = true;
    t.b()._clear_single_pair_state("Reason text.");
    EXPECT_EQ(t.status(), "Export in progress. Single pair cannot be cleared.");
    EXPECT_TRUE(t.s().video_path.has_value());
    t.s()._export_busy = false;

    t.b()._clear_single_pair_state("Reason text.");
    EXPECT_EQ(t.status(), "Reason text.");
    EXPECT_EQ(t.c().lbl_video->text(), "Media: (none)");
    EXPECT_EQ(t.c().lbl_srt->text(), "Subs: (none)");
    EXPECT_EQ(t.c().lbl_dur->text(), "00:00:00.000");
    // The audio box is not left empty: it goes back to one default entry whose data is 0, so
    // reading the current track still gives a value.
    ASSERT_EQ(t.c().in_audio_track->count(), 1);
    EXPECT_EQ(t.c().in_audio_track->itemText(0), "Track 0 (default)");
    EXPECT_EQ(t.c().in_audio_track->itemData(0).toInt(), 0);
    EXPECT_TRUE(t.c().in_out_video->text().isEmpty());
    EXPECT_TRUE(t.c().in_out_srt->text().isEmpty());
    EXPECT_FALSE(t.c().btn_export->isEnabled());
    EXPECT_EQ(t.c().timeline->duration_ms, 0);
    EXPECT_FALSE(t.s().video_path.has_value());
    EXPECT_FALSE(t.s()._pending_batch_switch.has_value());
    EXPECT_EQ(t.list()->count(), 1);
    // The clear moves the token on, so a result carrying the earlier value can be recognised as
    // outdated.
    EXPECT_GT(t.s()._probe_token, probe_token);
    // An old probe result changes nothing.
    t.w().loading().on_video_probe_done(probe_token, 9.0, QString("h264"), QString("aac"), 25.0,
                                        false);
    EXPECT_FALSE(t.s()._video_duration_s.has_value());
}

TEST(BatchListStatus, ReadyAndBusyTexts)
{
    BatchWorld t;
    QSignalSpy spy(t.w().statusBar(), &QStatusBar::messageChanged);
    // Two messages, one of them blank, are cleared before the event loop runs. The restore waits
    // for the loop, so both clears together give a single Ready.
    t.w().statusBar()->showMessage("x");
    t.w().statusBar()->clearMessage();
    t.w().statusBar()->showMessage("  ");
    t.w().statusBar()->clearMessage();
    pump_for(30);
    EXPECT_EQ(t.status(), "Ready");
    int readies = 0;
    // The spy also records the other messages and the clears, so only the Ready texts are counted.
    for (const auto &args : spy)
        readies += args.value(0).toString() == "Ready";
    EXPECT_EQ(readies, 1);

    // A load is no export: the media a batch's end puts back loads under "Batch export
    // complete." and its summary.
    for (const auto &[flag, text] :
         {std::pair{&WindowState::_loading_media, "Loading media and subtitles..."},
          std::pair{&WindowState::_loading_probe, "Loading media and subtitles..."},
          std::pair{&WindowState::_export_busy, "Export in progress..."}}) {
        // Raises one flag at a time through a member pointer and lowers it again, so each text is
        // tied to its own flag.
        t.s().*flag = true;
        t.w().statusBar()->clearMessage();
        pump_for(30);
        EXPECT_EQ(t.status(), text);
        t.s().*flag = false;
    }

    t.s()._batch_export_active = true;
    t.w().statusBar()->clearMessage();
    pump_for(30);
    // No row exists yet, so the text has no position to show.
    EXPECT_EQ(t.status(), "Batch export in progress...");
    for (int i = 0; i < 5; ++i)
        t.add_row(QString("/m/%1.mkv").arg(i), QString("/m/%1.srt").arg(i));
    t.list()->setCurrentRow(1);
    t.w().statusBar()->clearMessage();
    pump_for(30);
    // The position is the current row plus one over the number of rows: row 1 of five gives 2/5.
    EXPECT_EQ(t.status(), "Batch export in progress: 2/5.");
    t.s()._batch_export_active = false;

    // A message arriving before the restore runs stays.
    t.w().statusBar()->clearMessage();
    t.w().statusBar()->showMessage("Kept");
    pump_for(30);
    EXPECT_EQ(t.status(), "Kept");
}

TEST(BatchListNavigation, ButtonsAndMoves)
{
    BatchWorld t;
    const Rows r = three_rows(t);
    // With rows present but none current, updating the buttons selects row 0. It must only select,
    // so no video path may appear.
    t.list()->setCurrentRow(-1);
    t.b()._update_batch_nav_buttons();
    EXPECT_EQ(t.list()->currentRow(), 0);
    EXPECT_FALSE(t.s().video_path.has_value());
    EXPECT_FALSE(t.c().btn_batch_up->isEnabled());
    EXPECT_TRUE(t.c().btn_batch_down->isEnabled());
    // Already at the top, so a step up does nothing and loads nothing.
    t.b()._move_batch_selection(-1);
    EXPECT_FALSE(t.s().video_path.has_value());
    // Unlike the button update above, a step by button loads the row it lands on.
    QTest::mouseClick(t.c().btn_batch_down, Qt::LeftButton);
    EXPECT_EQ(t.list()->currentRow(), 1);
    EXPECT_EQ(t.s().video_path.value_or(QString()), r.media[1]);
    // A load runs now: moves are refused with the batch text.
    EXPECT_TRUE(t.b()._is_load_in_progress());
    t.b()._move_batch_selection(1);
    EXPECT_EQ(t.list()->currentRow(), 1);
    EXPECT_EQ(t.status(), "Batch export in progress. Stop or wait.");
    // Row 0 lies above the current row, yet Up is off because the running load blocks moves.
    EXPECT_FALSE(t.c().btn_batch_up->isEnabled());
}

TEST(BatchListNavigation, QueuedSwitchReplacedAndMissingFiles)
{
    BatchWorld t;
    const Rows r = three_rows(t);
    t.s()._loading_media = true;
    t.b()._load_selected_batch_item(t.list()->item(0));
    EXPECT_EQ(t.status(), "Load in progress. Batch switch queued.");
    // There is room for one waiting switch, so the later request for row 2 replaces the one for
    // row 0.
    t.b()._load_selected_batch_item(t.list()->item(2));
    ASSERT_TRUE(t.s()._pending_batch_switch.has_value());
    EXPECT_EQ(t.s()._pending_batch_switch->video, r.media[2]);
    t.s()._loading_media = false;
    t.s()._pending_batch_switch.reset();

    // Only the subtitle file is gone; the media file is still there. One missing file of the pair
    // is enough to refuse the row, and nothing is loaded.
    QFile::remove(r.subs[1]);
    t.b()._load_selected_batch_item(t.list()->item(1));
    EXPECT_EQ(t.dialogs->prompts().last().kind, "warning");
    EXPECT_EQ(t.dialogs->prompts().last().title, "Batch job");
    EXPECT_EQ(t.dialogs->prompts().last().text,
              "Batch job files are missing. Please re-add the item.");
    EXPECT_FALSE(t.s().video_path.has_value());

    // A load in progress queues the switch, but an export in progress refuses it.
    t.s()._export_busy = true;
    t.b()._load_selected_batch_item(t.list()->item(0));
    EXPECT_EQ(t.status(), "Export in progress. Stop or wait.");
    t.s()._export_busy = false;
}

TEST(BatchListNavigation, StoredOutputsReplaceDefaultNames)
{
    BatchWorld t;
    const Rows r = three_rows(t);
    t.b()._set_batch_item_outputs(t.list()->item(1), "/o/stored.mkv", "/o/stored.srt");
    t.list()->setCurrentRow(1);
    t.b()._load_selected_batch_item(t.list()->item(1));
    // Lets work posted by the load run before the output fields are read.
    pump_for(50);
    EXPECT_EQ(t.c().in_out_video->text(), QDir::toNativeSeparators("/o/stored.mkv"));
    EXPECT_EQ(t.c().in_out_srt->text(), QDir::toNativeSeparators("/o/stored.srt"));
    // The loaded item is remembered as the one the output fields belong to.
    EXPECT_EQ(t.s()._batch_output_item, t.list()->item(1));
    // The fallback of -1 keeps an unset value from passing as the expected track 0.
    EXPECT_EQ(t.s()._pending_batch_ui_audio_track_index.value_or(-1), 0);
    EXPECT_EQ(t.s()._explicit_srt_by_video.value(native(r.media[1])), native(r.subs[1]));
}

TEST(BatchListFolder, ScanRefusalsTokensAndForcedStop)
{
    BatchWorld t;
    // A plain QThread runs only an event loop and stays alive until quit, so it stands in for a
    // scan that has not finished.
    QThread busy;
    busy.start();
    t.s()._folder_scan_thread = &busy;
    t.b().add_batch_folder();
    EXPECT_EQ(t.status(), "Folder scan already in progress. Please wait.");
    EXPECT_TRUE(t.dialogs->prompts().isEmpty());
    // Forgets the thread before it goes out of scope. It is then stopped and waited for, because
    // destroying a running QThread aborts the process.
    t.s()._folder_scan_thread = nullptr;
    busy.quit();
    busy.wait();

    // Cancelled pickers change nothing.
    t.b().add_batch_folder();
    t.b().add_batch_pair();
    // Each picker is recorded as one prompt, and with no queued answer both count as cancelled.
    EXPECT_EQ(t.dialogs->prompts().size(), 2);
    EXPECT_TRUE(t.dialogs->prompts().last().filter.startsWith("Media + Subtitles (*.3g2 *.3gp"));
    EXPECT_TRUE(t.dialogs->prompts().last().filter.endsWith(
        "*.ass *.dfxp *.srt *.ssa *.sub *.ttml *.vtt)"));

    // Scan results carry the token of their scan. With 5 as the current one, both reports for 4
    // are dropped without a prompt.
    t.s()._folder_scan_token = 5;
    t.b().on_batch_folder_scan_done(4, {"/m/a.mkv"});
    t.b().on_batch_folder_scan_fail(4, "boom");
    EXPECT_EQ(t.dialogs->prompts().size(), 2);
    // The token is current, but blank and null paths are filtered out, so this ends like a scan
    // that found nothing.
    t.b().on_batch_folder_scan_done(5, {" ", QString()});
    EXPECT_EQ(t.dialogs->prompts().last().text,
              "No supported media files were found in the selected folder or its subfolders.");
    t.b().on_batch_folder_scan_fail(5, "boom");
    EXPECT_EQ(t.status(), "Folder scan failed.");
    EXPECT_EQ(t.dialogs->prompts().last().text,
              "Could not scan the selected folder for media files.");

    // A forced stop returns at once and forgets the pair; it is released when it ends, never
    // destroyed running.
    static QStringList warnings;
    // The message handler must be a plain function pointer, so its lambda cannot capture and the
    // list has to be static. It is emptied here because a static list would carry over into a
    // repeated run.
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &m) { warnings.append(m); });
    // Fifty nested folders give the scan some work to be interrupted in.
    for (int i = 0; i < 50; ++i)
        t.touch(QString("deep/%1/x%1.mkv").arg(i));
    t.b()._start_batch_folder_scan(t.dir.path());
    // Taken before the stop, which clears the state's own pointer and would leave no way to watch
    // the thread end.
    QPointer<QThread> thread = t.s()._folder_scan_thread.data();
    ASSERT_TRUE(thread);
    t.b()._stop_folder_scan_thread(true);
    EXPECT_FALSE(t.s()._folder_scan_thread);
    EXPECT_FALSE(t.s()._folder_scan_worker);
    EXPECT_TRUE(pump_until([&] { return thread.isNull(); }, 10000));
    // Put back only after the wait for the thread, so a warning given while it ends is still
    // collected.
    qInstallMessageHandler(previous);
    EXPECT_EQ(t.list()->count(), 0);
    for (const QString &m : warnings)
        EXPECT_FALSE(m.contains("Destroyed while thread")) << m.toStdString();
}

// A window destroyed while its folder scan is still busy: the thread is left to finish and
// released then, never destroyed running (which aborts the process).
TEST(BatchListFolder, WindowDestroyedDuringASlowScanLeavesTheThreadToFinish)
{
    BatchWorld t;
    t.touch("a/x.mkv");
    t.b()._start_batch_folder_scan(t.dir.path());
    QPointer<QThread> thread = t.s()._folder_scan_thread.data();
    QPointer<FolderMediaScanWorker> worker = t.s()._folder_scan_worker.data();
    ASSERT_TRUE(thread && worker);
    // The scan's thread stays busy for a while, as a slow folder keeps it.
    std::atomic_bool busy{false};
    // The worker is the context object and lives in the scan's thread, so the queued call runs
    // there and blocks that thread for 1.5 seconds.
    QMetaObject::invokeMethod(
        worker,
        [&busy] {
            // Set before the sleep, which tells the test that the thread is occupied from now on.
            busy = true;
            QThread::msleep(1500);
        },
        Qt::QueuedConnection);
    // Sleeps without pumping, so no queued scan result can be handled on this side before the
    // window is destroyed.
    QDeadlineTimer deadline(10000);
    while (!busy && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(busy);
    ASSERT_TRUE(thread->isRunning());

    // Destroys the window while the scan thread is still inside its sleep. Its destructor must
    // neither delete the thread nor leave it without an owner for good.
    t.window.reset();
    ASSERT_TRUE(thread) << "a running thread was destroyed with the window";
    // Once the sleep is over, both the thread and the worker have to be released, which needs
    // events to be pumped.
    EXPECT_TRUE(pump_until([&] { return thread.isNull() && worker.isNull(); }, 10000));
}

} // namespace
