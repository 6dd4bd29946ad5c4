// Starting, ending, chaining and stopping exports, Smart Review, Reset All and the clean-up of
// originals, driven through the window.

#include "export_world.h"

#include "export/export_worker.h"
#include "media/tool_lookup.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "services/settings.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/shell/preview_player.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// A thread that stays up for a while after its job ended.
class LingeringThread : public QThread
{
public:
    // The window passed as parent owns the thread object, so the test that starts one does not
    // delete it.
    explicit LingeringThread(int ms, QObject *parent) : QThread(parent), ms_(ms) {}
    // No event loop runs here, so quit() could not end the thread early: it lives for the full ms_
    // whatever the export control asks of it.
    void run() override { QThread::msleep(ms_); }
    int ms_;
};

// Reads the whole configuration and writes it back with two keys changed, so the other settings
// survive. The change outlives the call; ~ExportWorld puts back what was saved when the world was
// built, so call this after constructing one.
void set_cleanup(bool recycle, bool wipe)
{
    QVariantMap cfg = _load_config();
    cfg.insert("recycle_originals_after_success", recycle);
    cfg.insert("secure_wipe_originals_after_success", wipe);
    _save_config(cfg);
}

// Whether the bin holds `name`, recycled from the world's "src" folder.
bool recycled(const ExportWorld &x, const QString &name)
{
    // Looks in the bin the world set up under xdg_data, and counts what came from "src". A test
    // that wants to find its file here has to write it under that folder.
    return recycled_from(x.dir.file("xdg_data"), x.dir.file("src")).contains(name);
}

} // namespace

// A refused export must not leave the busy lock on, or the window would stay locked with no worker
// to end it. The media check comes before the subtitle check, so the second half sets a video path
// and leaves the subtitle unset to reach the other warning.
TEST(ExportControl_Start, NoMediaAndNoSubtitlesLeaveTheWindowUnlocked)
{
    ExportWorld x;
    QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
    x.c().btn_export->click();
    x.ec().export_();
    EXPECT_TRUE(x.prompted("warning", "No media"));
    EXPECT_FALSE(x.s()._export_busy);
    // One byte is enough here: the refusal is expected before the content matters.
    x.s().video_path = x.dir.write("a.mp4", "x");
    x.ec().export_();
    EXPECT_TRUE(x.prompted("warning", "No subtitles"));
    EXPECT_FALSE(x.s()._export_busy);
    EXPECT_FALSE(x.s().worker);
}

// The rows go straight into the list widget with no jobs behind them, which is enough to make the
// export ask which of the two exports is meant.
TEST(ExportControl_Start, BatchQuestionCancelAndHandOver)
{
    ExportWorld x;
    x.c().list_batches->addItem("one");
    x.c().list_batches->addItem("two");
    // A queued answer is the index of a button in the order checked below: 0 is Export Current, 1
    // is Export Batch, 2 is Cancel. Each has to be queued before the export_() call that asks.
    x.dialogs->queue(2); // Cancel
    x.ec().export_();
    ASSERT_FALSE(x.dialogs->prompts().isEmpty());
    // The question being the last prompt also shows that Cancel led to no further box.
    const DialogPrompt q = x.dialogs->prompts().last();
    EXPECT_EQ(q.title, "Export");
    EXPECT_TRUE(q.text.startsWith("You have 2 batch jobs."));
    EXPECT_EQ(q.buttons, (QStringList{"Export Current", "Export Batch", "Cancel"}));
    EXPECT_FALSE(x.s()._export_busy);
    // Prompts pile up over the life of the world, so the loop below starts at this count and looks
    // at those the second call added.
    const int before = x.dialogs->prompts().size();
    x.dialogs->queue(1); // Export Batch
    x.ec().export_();
    // Handed to the batch export, which answers with its own boxes: no "No media" warning.
    for (int i = before; i < x.dialogs->prompts().size(); ++i)
        EXPECT_NE(x.dialogs->prompts().at(i).title, "No media");
    EXPECT_FALSE(x.s()._export_busy);
    x.dialogs->queue(0); // Export Current
    x.ec().export_();
    EXPECT_TRUE(x.prompted("warning", "No media"));
    EXPECT_FALSE(x.s()._export_busy);
}

// A worker may finish just as the user stops it, so its success signal can arrive after the stop
// request. The stop wins: no completion box, and no inputs remembered, so the clean-up has no
// originals to remove after an export the user cancelled.
TEST(ExportControl_End, LateFinishAfterStopIsACancellation)
{
    ExportWorld x;
    x.w().loading().set_export_busy(true);
    x.s()._export_stop_requested = true;
    x.ec().on_export_done("/tmp/o.mp4", "/tmp/o.srt");
    EXPECT_EQ(x.status(), "Export cancelled.");
    EXPECT_EQ(x.statusTimeout(), 3000);
    EXPECT_FALSE(x.s()._export_busy);
    EXPECT_FALSE(x.s()._done_box);
    EXPECT_TRUE(x.s()._successful_export_inputs.isEmpty());
}

// Checks how a failure message becomes either a status line with advice or a report dialog. The
// first two rows carry the same message apart from letter case, yet expect different tools: with
// ffmpeg found the missing one is FFPROBE, with neither found it is FFMPEG. So the lookup, not the
// message, picks the name.
TEST(ExportControl_End, FailureTexts)
{
    struct Case
    {
        const char *err;
        // What the scripted lookup lets through, not what the message claims.
        bool ffmpeg_found, ffprobe_found;
        const char *status;
        bool report;
    };
    // Joined to the row's status for the missing-tool rows, so the first expects "Missing:
    // FFPROBE. Extract FFmpeg to ..." in full. The report rows do not use it.
    const QString tail = QStringLiteral(". Extract FFmpeg to ") + FFMPEG_FOLDER_TEXT +
                         QStringLiteral(", then click Check next to Smart Cut.");
    for (const Case &c :
         {Case{"FFPROBE not found", true, false, "Missing: FFPROBE", false},
          Case{"ffprobe not found", false, false, "Missing: FFMPEG", false},
          Case{"Required tool not found: x", true, true, "Missing: FFMPEG", false},
          Case{"   ", true, true, "Error.", true}, Case{"boom", true, true, "Error.", true}}) {
        const bool mpeg = c.ffmpeg_found, probe = c.ffprobe_found;
        ExportWorld x([&](WindowSeams &seams) {
            // Captures copies, because the lookup is called from on_export_fail, long after the
            // tweak that installed it has returned.
            seams.find_tool = [mpeg, probe](const QString &name) -> std::optional<QString> {
                if ((name == "ffmpeg" && !mpeg) || (name == "ffprobe" && !probe))
                    return std::nullopt;
                // A true flag does not fake a hit; it hands over to the real lookup. The first row
                // therefore needs ffmpeg to be present on the machine.
                return find_tool(name);
            };
        });
        // No export ran, so the lock is set by hand; otherwise the check that the failure released
        // it would pass without proving anything.
        x.w().loading().set_export_busy(true);
        x.ec().on_export_fail(c.err);
        EXPECT_FALSE(x.s()._export_busy);
        if (c.report) {
            EXPECT_EQ(x.status(), "Error.");
            EXPECT_EQ(x.statusTimeout(), 5000);
            ASSERT_TRUE(x.prompted("error_report", "Error"));
            const DialogPrompt p = x.dialogs->prompts().last();
            // The blank row trims to nothing and gets the stock text "Export failed.", while
            // "boom" is shown as it came.
            EXPECT_EQ(p.text, QString(c.err).trimmed().isEmpty() ? "Export failed." : c.err);
            EXPECT_EQ(p.start, "Export");
        } else {
            EXPECT_EQ(x.status(), QString(c.status) + tail);
            EXPECT_EQ(x.statusTimeout(), 8000);
            EXPECT_TRUE(x.dialogs->prompts().isEmpty());
        }
    }
}

// The follow-up must not block the window while the thread winds down, nor drop the thread while
// it still runs. The thread lives 400 ms, so after the 150 ms pump about 250 ms remain and the
// state must still hold it.
TEST(ExportControl_End, FollowUpWaitsForTheThreadIn75msSteps)
{
    ExportWorld x;
    auto *t = new LingeringThread(400, &x.w());
    x.s().thread = t;
    t->start();
    x.ec()._after_export_finished();
    EXPECT_TRUE(x.s().thread);
    ExportWorld::pump_for(150);
    EXPECT_TRUE(x.s().thread);
    // The 5000 ms is a ceiling for slow machines, not an expected time; the wait returns as soon
    // as the thread is let go.
    ASSERT_TRUE(ExportWorld::pump_until([&] { return !x.s().thread; }, 5000));
}

// While an export waits for keyframes there is no worker to stop, so the stop has to release the
// lock and clear the pending flag itself. A pending flag left set could start the export after the
// user cancelled it.
TEST(ExportControl_Stop, KeyframeWaitIsCancelled)
{
    ExportWorld x;
    x.w().loading().set_export_busy(true);
    x.s()._pending_export_after_keyframes = true;
    // A disabled button ignores the click, and no real export has enabled it here.
    x.c().btn_stop->setEnabled(true);
    QTest::mouseClick(x.c().btn_stop, Qt::LeftButton);
    EXPECT_EQ(x.status(), "Export cancelled.");
    EXPECT_EQ(x.statusTimeout(), 3000);
    EXPECT_FALSE(x.s()._export_busy);
    EXPECT_FALSE(x.s()._pending_export_after_keyframes);
    // With nothing left to stop, a second call must not raise the stop flag: on_export_done would
    // read a leftover flag as a cancellation of the next export.
    x.ec().stop_export();
    EXPECT_FALSE(x.s()._export_stop_requested);
}

// The worker waits on an event for the review's answer, so an exception on the window's side must
// still set it, or the export would hang. The answer is then "skipped", and the user gets the
// error report.
TEST(ExportControl_Review, ThrowingDialogStillAnswersTheWorker)
{
    ExportWorld x;
    auto *worker = new ExportWorker(ExportOptions{});
    x.s().worker = worker;
    // The worker is never started; these two fields put it in the state of one waiting for an
    // answer. Starting from false makes the later true a real change.
    worker->_smart_review_waiting = true;
    worker->_smart_review_skipped = false;
    x.ec()._set_review_dialog_factory(
        [](const QList<SmartReviewDetection> &, QWidget *) -> QDialog * {
            throw std::runtime_error("review broke");
        });
    SmartReviewDetection d;
    d.term = "damn";
    x.ec()._on_smart_review_requested({d});
    EXPECT_TRUE(worker->_smart_review_event.is_set());
    EXPECT_TRUE(worker->_smart_review_skipped);
    EXPECT_TRUE(x.prompted("error_report", "Error"));
    // Cleared before the delete, since ~ExportWorld calls stop_export when the state still holds a
    // worker.
    x.s().worker = nullptr;
    delete worker;
}

// No factory is set and no answer queued, so the control's own dialog comes back rejected. That
// must release the worker just as an answer would, with no term approved.
TEST(ExportControl_Review, ClosedDialogSendsSkipped)
{
    ExportWorld x;
    auto *worker = new ExportWorker(ExportOptions{});
    x.s().worker = worker;
    worker->_smart_review_waiting = true;
    worker->_smart_review_skipped = false;
    SmartReviewDetection d;
    d.term = "damn";
    x.ec()._on_smart_review_requested({d}); // unanswered exec: Rejected
    EXPECT_TRUE(worker->_smart_review_event.is_set());
    EXPECT_TRUE(worker->_smart_review_skipped);
    EXPECT_TRUE(worker->_smart_review_approved_terms.isEmpty());
    x.s().worker = nullptr;
    delete worker;
}

// A reset finishes in a later turn of the event loop, so for a while it is started but not done.
// The button is disabled and further calls return false during that time; an export in progress
// refuses it too, with the reason in the status bar.
TEST(ExportControl_Reset, RefusedDuringExportAndOncePerTurn)
{
    ExportWorld x;
    x.w().loading().set_export_busy(true);
    EXPECT_FALSE(x.ec().reset_all());
    EXPECT_EQ(x.status(), "Export in progress. Stop or wait.");
    x.w().loading().set_export_busy(false);
    // Kept to compare addresses: the reset has to put a new player in place, not reuse this one.
    PreviewPlayer *old_player = x.s().player;
    QTest::mouseClick(x.c().btn_reset, Qt::LeftButton);
    EXPECT_TRUE(x.s()._reset_in_progress);
    EXPECT_FALSE(x.ec().reset_all());
    EXPECT_FALSE(x.c().btn_reset->isEnabled());
    ASSERT_TRUE(ExportWorld::pump_until([&] { return !x.s()._reset_in_progress; }, 5000));
    EXPECT_TRUE(x.c().btn_reset->isEnabled());
    EXPECT_NE(x.s().player, old_player);
    EXPECT_EQ(x.c().progress_bar->value(), 0);
    EXPECT_FALSE(x.s().video_path);
}

// The originals are touched some time after the reset has ended, not as part of it, so the end of
// the reset says nothing about the files.
TEST(ExportControl_Cleanup, RecycleAfterResetWaits350ms)
{
    ExportWorld x;
    set_cleanup(true, false);
    const QString media = x.dir.write("src/movie.mp4", "movie");
    const QString srt = x.dir.write("src/movie.srt", "1\n");
    const QString out = x.dir.write("out/movie.mp4", "out");
    const QString out_srt = x.dir.write("out/movie.srt", "out");
    // Each entry is media, subtitle, output media, output subtitle. The first two are the
    // originals to clean up; the last two must survive.
    x.s()._successful_export_inputs = {{media, srt, out, out_srt}};
    x.ec()._reset_then_recycle_successful_inputs();
    ASSERT_TRUE(ExportWorld::pump_until([&] { return !x.s()._reset_in_progress; }, 5000));
    // Stops 150 ms short of the 350 ms delay, which leaves room for a slow turn of the event loop.
    ExportWorld::pump_for(200);
    EXPECT_TRUE(QFile::exists(media)) << "not sooner than 350 ms";
    // The status message marks the end of the clean-up, so the file checks wait for it; made
    // earlier, they would race with the move.
    ASSERT_TRUE(ExportWorld::pump_until(
        [&] { return x.status() == "Originals moved to the Recycle Bin."; }, 10000))
        << x.status().toStdString();
    EXPECT_FALSE(QFile::exists(media));
    EXPECT_FALSE(QFile::exists(srt));
    EXPECT_TRUE(recycled(x, "movie.mp4"));
    EXPECT_TRUE(recycled(x, "movie.srt"));
    EXPECT_TRUE(QFile::exists(out));
    EXPECT_TRUE(QFile::exists(out_srt));
}

// With both options on, wiping wins over recycling: the file is gone and the bin does not hold it.
// The second half shows that an original already missing counts as a failure, not as work done.
TEST(ExportControl_Cleanup, WipeRemovesWithoutTrashAndMissingFails)
{
    ExportWorld x;
    set_cleanup(true, true);
    const QString media = x.dir.write("src/clip.mp4", QByteArray(10000, 'a'));
    // A null subtitle means there is none to clean up; it does not turn the result into a partial
    // failure.
    x.s()._successful_export_inputs = {
        {media, QString(), x.dir.file("out/a.mp4"), x.dir.file("out/a.srt")}};
    x.ec()._reset_then_recycle_successful_inputs();
    ASSERT_TRUE(
        ExportWorld::pump_until([&] { return x.status() == "Originals securely wiped."; }, 10000))
        << x.status().toStdString();
    EXPECT_FALSE(QFile::exists(media));
    EXPECT_FALSE(recycled(x, "clip.mp4"));
    // The flag has to be down again before the second clean-up below starts in the same world.
    EXPECT_FALSE(x.s()._background_original_cleanup_active);

    set_cleanup(true, false);
    x.s()._successful_export_inputs = {
        {x.dir.file("src/gone.mp4"), QString(), x.dir.file("out/b.mp4"), x.dir.file("out/b.srt")}};
    x.ec()._reset_then_recycle_successful_inputs();
    ASSERT_TRUE(ExportWorld::pump_until(
        [&] {
            return x.status() ==
                   "Export complete. Some originals could not be recycled; see the log.";
        },
        10000))
        << x.status().toStdString();
}

// The log's recycle, wipe and completed lines show paths as its other lines
// do: in the platform's form ("\\" on Windows).
TEST(ExportControl_Cleanup, LogLinesShowThePlatformsPaths)
{
    ExportWorld x;
    const QString log = x.dir.file("app.log");
    // Set before the first call that logs, so the lines checked below land in a fresh file.
    _override_app_log_file_path_for_tests(log);
    const auto text = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString media = x.dir.write("src/clip.mp4", "m");
    const QString missing = x.dir.file("src/gone.srt");
    set_cleanup(true, false);
    // Called directly, with no reset or delay, so its lines are written by the time it returns.
    // One existing and one missing original yield both the success and the failure line from a
    // single call.
    ExportControl::_recycle_successful_export_inputs(media, missing, x.dir.file("o.mp4"),
                                                     x.dir.file("o.srt"));
    // Turned off so that the finished export below logs its completion without starting a
    // clean-up.
    set_cleanup(false, false);
    x.ec().on_export_done(x.dir.file("out/o.mp4"), x.dir.file("out/o.srt"));
    _override_app_log_file_path_for_tests({});
    const QString lines = text();
    EXPECT_TRUE(lines.contains("[EXPORT] recycled original=" + QDir::toNativeSeparators(media)))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains("[EXPORT] recycle failed original=" +
                               QDir::toNativeSeparators(missing) + " error="))
        << lines.toStdString();
    // One string spans both fields, so their order and the single space between them are checked
    // as well.
    EXPECT_TRUE(lines.contains(" out=" + QDir::toNativeSeparators(x.dir.file("out/o.mp4")) +
                               " srt=" + QDir::toNativeSeparators(x.dir.file("out/o.srt"))))
        << lines.toStdString();
}

TEST(ExportControl_Cleanup, OutputsAndExtractedSubtitlesStay)
{
    ExportWorld x;
    set_cleanup(true, false);
    const QString media = x.dir.write("same.mp4", "m");
    const QString extracted = x.dir.write("same.embedded-track1.srt", "s");
    // filePath() does not tidy the path, so the output reads "..././same.mp4" while the original
    // reads ".../same.mp4". Comparing the strings would miss that they are one file and recycle
    // the export's own result.
    const auto [recycled, failures] = ExportControl::_recycle_successful_export_inputs(
        media, extracted, QDir(x.dir.path()).filePath("./same.mp4"), x.dir.file("o.srt"));
    // Both lists empty means the files were passed over: neither recycled nor reported as a
    // failure.
    EXPECT_TRUE(recycled.isEmpty());
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_TRUE(QFile::exists(media));
    set_cleanup(false, false);
    // With both options off no reset starts, yet the remembered inputs are dropped, so a later
    // clean-up cannot pick them up.
    x.s()._successful_export_inputs = {{media, QString(), "a", "b"}};
    x.ec()._reset_then_recycle_successful_inputs();
    EXPECT_FALSE(x.s()._reset_in_progress);
    EXPECT_TRUE(x.s()._successful_export_inputs.isEmpty());
}

// A failed batch names the job it was on, and must cope with an active batch whose queue is empty:
// the context is then the bare heading "Batch export".
TEST(ExportControl_End, BatchFailureContextsAndDroppedInputs)
{
    for (const bool with_job : {true, false}) {
        ExportWorld x;
        x.s()._batch_export_active = true;
        x.w().loading().set_export_busy(true);
        if (with_job) {
            BatchJob job;
            job.video = "/m/v.mp4";
            job.srt = "/m/v.srt";
            x.s()._batch_export_queue = {BatchExportEntry{job, "/o/v.mp4", "/o/v.srt"}};
        }
        // Stands for inputs remembered from exports that succeeded earlier in the batch; the
        // failure drops them, so those originals are not cleaned up.
        x.s()._successful_export_inputs = {{"/a", "/b", "/c", "/d"}};
        x.ec().on_export_fail("boom");
        ASSERT_TRUE(x.prompted("error_report", "Batch export error"));
        EXPECT_EQ(x.dialogs->prompts().last().start,
                  with_job ? "Batch export\nMedia:\n/m/v.mp4\n\nSRT:\n/m/v.srt" : "Batch export");
        EXPECT_TRUE(x.s()._successful_export_inputs.isEmpty());
        EXPECT_FALSE(x.s()._batch_export_active);
        EXPECT_FALSE(x.s()._export_busy);
    }
}
