// The batch export start, its aborts and the end of a run.

#include "batch_world.h"
#include "env_guard.h"
#include "media_fixtures.h"
#include "model/app_constants.h"
#include "temp_dir.h"
#include "ui/window/batch/batch_export.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace purlo::test {
namespace {

struct RunWorld : BatchWorld
{
    RunWorld()
    {
        QSignalBlocker block(c().chk_censor);
        c().chk_censor->setChecked(false);
        c().chk_keyframes->setChecked(false);
    }
    BatchExport &b() { return window->batchExport(); }
    void add_row(const QVariant &payload)
    {
        auto *item = new QListWidgetItem("row");
        item->setData(Qt::UserRole, payload);
        c().list_batches->addItem(item);
    }
};

TEST(BatchRun, EmptyListAndBusyRefusals)
{
    RunWorld t;
    t.b().export_batch_all();
    ASSERT_EQ(t.dialogs->prompts().size(), 1);
    EXPECT_EQ(t.dialogs->prompts().last().text, "No batch jobs were added.");
    EXPECT_FALSE(t.s()._batch_export_started_at);
    t.s()._batch_export_active = true;
    t.b().export_batch_all();
    EXPECT_EQ(t.status(), "Batch export already running.");
    t.s()._export_busy = true;
    t.b().export_batch_all();
    EXPECT_EQ(t.status(), "Export in progress. Stop or wait.");
    t.s()._export_busy = false;
    t.s()._batch_export_active = false;
}

TEST(BatchRun, MissingRowsInOneBoxThenAborted)
{
    RunWorld t;
    const QString video = media_fixture(video_audio_recipe(1.0));
    const QString srt = t.dir.write("a.srt", "1\n00:00:00,100 --> 00:00:00,500\nhi\n");
    t.add_row(QVariantList{t.dir.file("gone1.mp4"), srt, 0});
    t.add_row(QVariantList{video, t.dir.file("gone.srt"), 0});
    t.s()._ranges_by_video[t.dir.file("gone1.mp4")] = {Range(0, 0.5)};
    t.s()._ranges_by_video[video] = {Range(0, 0.5)};
    t.b().export_batch_all();
    ASSERT_FALSE(t.dialogs->prompts().isEmpty());
    EXPECT_EQ(t.dialogs->prompts().last().text, "Some batch jobs have missing files:\n\n" +
                                                    t.dir.file("gone1.mp4") + "  +  " + srt + "\n" +
                                                    video + "  +  " + t.dir.file("gone.srt"));
    EXPECT_EQ(t.status(), "Batch export aborted (missing files).");
    EXPECT_FALSE(t.s()._batch_export_active);
    EXPECT_FALSE(t.s()._export_busy);
}

TEST(BatchRun, QueuedStatusThenChainRuns)
{
    RunWorld t;
    QDir().mkpath(t.dir.file("out"));
    QVariantMap cfg;
    const QString video = media_fixture(video_audio_recipe(1.0));
    QStringList srts;
    for (int i = 0; i < 3; ++i) {
        const QString srt =
            t.dir.write(QStringLiteral("s%1.srt").arg(i), "1\n00:00:00,100 --> 00:00:00,500\nhi\n");
        t.add_row(QVariantList{video, srt, 0});
    }
    t.s()._ranges_by_video[video] = {Range(0.2, 0.5)};
    t.c().lbl_video->setText("Media: single.mp4");
    t.b().export_batch_all();
    EXPECT_EQ(t.status(), "Batch export queued: 0/3. Preparing first job...");
    EXPECT_TRUE(t.s()._batch_export_active);
    EXPECT_EQ(t.s()._batch_export_plan.size(), 3);
    // Ended before the first job runs: the saved labels come back, no job counted.
    t.b()._end_batch_export("Batch export cancelled.");
    EXPECT_EQ(t.status(), "Batch export cancelled. (0/3 jobs)");
    EXPECT_EQ(t.c().lbl_video->text(), "Media: single.mp4");
    EXPECT_FALSE(t.s()._export_busy);
    // A second end shows its message alone.
    t.b()._end_batch_export("Batch export aborted.");
    EXPECT_EQ(t.status(), "Batch export aborted.");
}

TEST(BatchRun, LockWithNothingPendingIsStale)
{
    RunWorld t;
    t.s()._batch_export_active = true;
    t.s()._export_busy = true;
    EXPECT_TRUE(t.b()._has_stale_batch_export_state());
    t.s()._export_busy = false;
    t.s()._batch_export_active = false;
}

TEST(BatchRun, PreparingJobIsNotStaleAndARefusedJobAbortsTheRun)
{
    RunWorld t;
    // A fresh copy: its probes are not cached, so the preparation pumps events.
    const QString video = t.dir.file("fresh.mp4");
    ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(1.0)), video));
    const QString srt = t.dir.write("f.srt", "1\n00:00:00,100 --> 00:00:00,500\nhi\n");
    BatchExportEntry e;
    e.job.video = video;
    e.job.srt = srt;
    e.out_video = t.dir.file("out_1.mp4");
    e.out_srt = t.dir.file("out_1.srt");
    t.s()._batch_export_queue = {e};
    t.s()._batch_export_total = 1;
    t.s()._export_busy = true;
    t.s()._batch_export_active = true;
    int ticks = 0, stale = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ++ticks;
        if (t.b()._has_stale_batch_export_state())
            ++stale;
    });
    probe.start(0);
    t.b()._start_next_batch_export();
    probe.stop();
    EXPECT_GT(ticks, 0); // events were pumped while the job was prepared
    EXPECT_EQ(stale, 0);
    // The export's own checks refused the job (nothing to do).
    EXPECT_EQ(t.status(), "Export blocked: no options selected.");
    // Once the preview has loaded nothing is pending: the lock is stale and the
    // watchdog's test ends the run.
    auto &player = *static_cast<ScriptedPreviewPlayer *>(t.s().player);
    player.finishLoading(1000);
    EXPECT_TRUE(t.b()._has_stale_batch_export_state());
    t.b()._end_batch_export("Batch export aborted before export could start.");
    EXPECT_EQ(t.status(), "Batch export aborted before export could start. (0/1 jobs)");
    EXPECT_FALSE(t.s()._export_busy);
}

// Two one-second jobs, each with a cut.
void add_two_cut_jobs(BatchRoad &t)
{
    const QByteArray srt = "1\n00:00:00,100 --> 00:00:00,400\nhello\n";
    for (int i = 0; i < 2; ++i) {
        const QString video = t.copy_in(media_fixture(video_audio_recipe(1.0, 160, 120)),
                                        QStringLiteral("src/job%1.mp4").arg(i));
        t.add_job(video, t.dir.write(QStringLiteral("src/job%1.srt").arg(i), srt));
        t.cut(video, {Range(0.2, 0.4)});
    }
}

// The once-a-second watchdog runs whenever its tick is due; on a busy machine
// that can be just before the chain's queued call for the next job, when
// neither a worker nor a thread exists. Here a tick comes before each such call.
struct TickBeforeQueuedCalls : QObject
{
    explicit TickBeforeQueuedCalls(ExportControl &ec) : ec(ec) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MetaCall)
            ec._refresh_export_elapsed_status();
        return false;
    }
    ExportControl &ec;
};

TEST(BatchRun, AWatchdogTickBeforeEachJobsStartLeavesTheRunGoing)
{
    BatchRoad t;
    add_two_cut_jobs(t);
    TickBeforeQueuedCalls ticks(t.w().exportControl());
    t.w().batchExport().installEventFilter(&ticks);
    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    t.w().batchExport().removeEventFilter(&ticks);
    EXPECT_EQ(t.status(), "Batch export complete. (2/2 jobs)");
    for (const ShownStatus &st : t.shown)
        EXPECT_FALSE(st.text.startsWith("Batch export aborted")) << st.text.toStdString();
}

// A job's end handler tells the export thread to quit and looks again at once;
// a thread that ends in between is left set, ended. The chain's call for the
// next job then meets it, planted here before that call.
struct EndedThreadBeforeTheNextJob : QObject
{
    explicit EndedThreadBeforeTheNextJob(WindowState &s) : s(s) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MetaCall && !planted && s._batch_export_done == 1 && !s.worker &&
            !s.thread) {
            planted = true;
            QThread *ended = QThread::create([] {});
            ended->start();
            ended->wait();
            s.thread = ended;
        }
        return false;
    }
    WindowState &s;
    bool planted = false;
};

TEST(BatchRun, AnEndedExportThreadLeftSetDoesNotStopTheNextJob)
{
    BatchRoad t;
    add_two_cut_jobs(t);
    EndedThreadBeforeTheNextJob plant(t.s());
    t.w().batchExport().installEventFilter(&plant);
    const ::testing::AssertionResult ended = t.run_batch(60000);
    t.w().batchExport().removeEventFilter(&plant);
    ASSERT_TRUE(plant.planted);
    ASSERT_TRUE(ended) << t.run_state();
    EXPECT_EQ(t.status(), "Batch export complete. (2/2 jobs)");
}

} // namespace
} // namespace purlo::test
