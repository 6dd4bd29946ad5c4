// The job chain of a batch run, through "Export Batch": Smart Cut per job, Stop during a
// preparation probe, a preparation error, no saved state, nothing to queue, the HEVC notice.

#include "batch_world.h"

#include "fake_tool.h"
#include "media/ffprobe_cache.h"
#include "media_fixtures.h"
#include "process_state.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Runs batch exports in a test window and checks what carries over from one job to the next, and
// what is left when a run is stopped, fails while preparing a job, or has nothing to do. Rows and
// their cuts are set up first; then the run starts through run_batch, or by a click where the test
// must act while the run is active. The status texts, prompts and summary boxes recorded on the
// way are compared afterwards. The shared cue ends at 0.4 s, where the cuts of 0.4 to 0.6 s begin,
// so no cut touches its text.
const QByteArray kSrt = "1\n00:00:00,100 --> 00:00:00,400\nhello\n";

// Callers copy this clip into the test's folder, so jobs that share it still have paths of their
// own; cuts and keyframe blocks are kept by path.
QString h264_fixture()
{
    return media_fixture(video_audio_recipe(1.0, 160, 120));
}

// The codec is what counts here: a job with an HEVC source cannot use Smart Cut and is re-encoded.
QString hevc_fixture()
{
    return media_fixture(flash_burst_recipe(hevc_args(false), ".mp4", 2.0));
}

// True while a process runs whose command line is exactly "sleep <arg>".
// Whether the fake tool that wrote `pid_file` (just before its sleep) still runs.
bool sleeping(const QString &pid_file)
{
    QFile f(pid_file);
    // No pid file yet means the tool has not reached its sleep.
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The last run's pid.
    const QByteArray number = f.readAll().trimmed().split('\n').last();
    // An empty file still splits into one empty piece, so last() is valid, and the empty check
    // keeps pid 0 from being looked up. With two runs in the file, "41\n52\n" gives 52.
    return !number.isEmpty() && !process_ended(number.toLongLong());
}

// A job that cannot use Smart Cut loses it for itself alone; the next job starts from the user's
// setting again.
TEST(BatchExportChain, SmartCutFollowsEachJob)
{
    struct Case
    {
        const char *name;
        bool smart_cut;
        // Per job: "h264", "hevc" or "blocked" (H.264 whose keyframes cannot be read).
        QStringList jobs;
        // Smart Cut as each job's export starts, in job order, with one entry per job.
        QStringList expected;
    };
    // The job that loses Smart Cut comes first, so a state that leaked would show in the second
    // entry. The last case guards the other direction: putting the setting back must not turn on
    // what the user had off.
    const Case cases[] = {
        {"forced precise, then back on", true, {"hevc", "h264"}, {"off", "on"}},
        {"keyframe-blocked, then back on", true, {"blocked", "h264"}, {"off", "on"}},
        {"off at the start stays off", false, {"h264", "h264"}, {"off", "off"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BatchRoad t;
        for (int i = 0; i < c.jobs.size(); ++i) {
            const QString kind = c.jobs[i];
            const QString video = t.copy_in(kind == "hevc" ? hevc_fixture() : h264_fixture(),
                                            QStringLiteral("src/job%1.mp4").arg(i));
            t.add_job(video, t.dir.write(QStringLiteral("src/job%1.srt").arg(i), kSrt));
            t.cut(video, {Range(0.4, 0.6)});
            // The file is the ordinary H.264 clip; this entry alone makes the job count as
            // blocked.
            if (kind == "blocked")
                t.s()._keyframe_blocked_for.insert(video);
        }
        t.c().chk_keyframes->setChecked(c.smart_cut);
        ASSERT_TRUE(t.run_batch());
        // One arg fills both places: two jobs give "(2/2 jobs)".
        EXPECT_EQ(
            t.count_shown(QStringLiteral("Batch export complete. (%1/%1 jobs)").arg(c.jobs.size())),
            1);
        EXPECT_EQ(smart_cut_at_each_start(t), c.expected);
        // The user's own choice is back afterwards.
        EXPECT_EQ(t.c().chk_keyframes->isChecked(), c.smart_cut);
    }
}

// The stop arrives while the GUI is waiting inside a probe for the second job, with the first job
// already exported. The run must end once, with one status text and one summary.
TEST(BatchExportChain, StopDuringAPreparationProbeCancelsOnce)
{
    // An ffprobe that hangs for the slow job once the flag file exists, its pid
    // written just before.
    TempDir tools;
    const QString flag = tools.file("slow.flag");
    const QString pid_file = tools.file("slow.pid");
    // Other calls go on to the real ffprobe, and so do the slow job's until the flag exists, which
    // lets its row be added normally. The sleep of 600 s is far longer than the waits below, so
    // the process does not end by itself within the test.
    write_fake_tool(tools.path(), "ffprobe",
                    FakeTool{.run = {.exec = exec_real(ffprobe_path())},
                             .cases = {{FakeWhen{.args = {"slowjob"}, .exists = flag},
                                        FakeStep{.pid_file = pid_file, .sleep_s = 600}}}});
    EnvGuard env;
    // Set only after ffprobe_path() was read above, so the tool that the fake one passes calls on
    // to was looked up without this override.
    env.set(kToolOverrideEnv, tools.path().toUtf8());
    BatchRoad t;
    const QString first = t.copy_in(h264_fixture(), "src/first.mp4");
    const QString slow = t.copy_in(h264_fixture(), "src/slowjob.mp4");
    t.add_job(first, t.dir.write("src/first.srt", kSrt));
    t.add_job(slow, t.dir.write("src/slowjob.srt", kSrt));
    t.cut(first, {Range(0.4, 0.6)});
    t.cut(slow, {Range(0.4, 0.6)});

    // A disabled button would ignore the click.
    t.c().btn_export_batch->setEnabled(true);
    QTest::mouseClick(t.c().btn_export_batch, Qt::LeftButton);
    ASSERT_TRUE(t.s()._batch_export_active);
    // Once the first job runs, the second job's probes hang.
    ASSERT_TRUE(pump_until([&] { return bool(t.s().worker); }, 30000));
    tools.write("slow.flag", "1");
    // The flag is written first, then the cache is emptied. A cached answer would start no process
    // and never hang, and clearing before the flag existed could let a real answer back in.
    _ffprobe_media_cache_clear();
    // The probe runs with the GUI pumped: the once-a-second watchdog ticks inside it and
    // must leave the run going; then the user's click lands inside it.
    bool clicked = false, done_at_click = false, active_at_click = false;
    // Forever stands for "no hang seen yet". The first sighting starts a countdown of 1.5 s,
    // longer than the watchdog's one second, so a tick falls inside the probe before the click.
    QDeadlineTimer slept(QDeadlineTimer::Forever);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (clicked || !sleeping(pid_file))
            return;
        if (slept.isForever())
            slept.setRemainingTime(1500);
        if (!slept.hasExpired())
            return;
        clicked = true;
        // Both are read before the click, since stopping changes them, and checked after the run,
        // because an ASSERT in this lambda would leave only the lambda.
        done_at_click = t.s()._batch_export_done == 1;
        active_at_click = t.s()._batch_export_active && t.c().btn_stop->isEnabled();
        QTest::mouseClick(t.c().btn_stop, Qt::LeftButton);
    });
    watch.start(20);
    ASSERT_TRUE(pump_until([&] { return !t.s()._batch_export_active; }, 60000))
        << t.status().toStdString();
    watch.stop();
    // Without this, a run that ended by itself could be taken for a stopped one.
    ASSERT_TRUE(clicked) << "the run ended before Stop: " << t.status().toStdString();
    EXPECT_TRUE(done_at_click);
    EXPECT_TRUE(active_at_click);
    EXPECT_TRUE(pump_until([&] { return !sleeping(pid_file); }, 10000)); // the probe was ended
    // Leaves time for a late second end message, which the counts below would then catch.
    pump_for(300);

    EXPECT_EQ(t.count_shown("Batch export cancelled. (1/2 jobs)"), 1);
    EXPECT_EQ(t.shown_ms("Batch export cancelled. (1/2 jobs)"), 6000);
    EXPECT_EQ(t.count_shown("Batch export cancelled."), 0);
    EXPECT_EQ(t.count_shown("Batch export aborted."), 0);
    EXPECT_EQ(t.count_shown("Batch export aborted before export could start. (1/2 jobs)"), 0);
    int summaries = 0;
    for (const BatchRoad::Box &b : t.boxes)
        summaries += b.title == "Batch Export Summary";
    EXPECT_EQ(summaries, 1);
    // The stopped job counts as pending: 2 jobs less 1 completed leaves 1.
    EXPECT_TRUE(t.box("Batch Export Summary")
                    .info.startsWith("<b>Completed:</b> 1/2<br><b>Pending:</b> 1<br>"));
    EXPECT_TRUE(QFile::exists(t.dir.file("out/first_1.mp4")));
    EXPECT_FALSE(QFile::exists(t.dir.file("out/slowjob_1.mp4")));
    EXPECT_FALSE(t.s()._export_busy);
}

// The second job's subtitle cannot be converted, so its preparation fails after the first job was
// exported. The run ends there with an error report, and the first output stays.
TEST(BatchExportChain, UnconvertibleSubtitleEndsTheRunWithAReport)
{
    BatchRoad t;
    const QString first = t.copy_in(h264_fixture(), "src/first.mp4");
    const QString second = t.copy_in(h264_fixture(), "src/second.mp4");
    const QString bad = t.dir.write("src/second.ass", "this is not a subtitle\n");
    t.add_job(first, t.dir.write("src/first.srt", kSrt));
    t.add_job(second, bad);
    t.cut(first, {Range(0.4, 0.6)});
    t.cut(second, {Range(0.4, 0.6)});
    ASSERT_TRUE(t.run_batch());

    // Held in a local so that begin, end and the found iterator belong to one list that outlives
    // the checks.
    const QList<DialogPrompt> prompts = t.dialogs->prompts();
    const auto report = std::find_if(prompts.begin(), prompts.end(), [](const DialogPrompt &p) {
        return p.kind == "error_report";
    });
    ASSERT_NE(report, prompts.end());
    EXPECT_EQ(report->title, "Batch export error");
    EXPECT_TRUE(report->text.startsWith(
        "Failed to prepare batch job before export.\n\nFailed to convert subtitle to SRT:"))
        << report->text.toStdString();
    EXPECT_EQ(report->start, "Batch export preparation\nMedia: " + second + "\nSubtitle: " + bad);
    EXPECT_EQ(t.count_shown("Batch export aborted (preparation error). (1/2 jobs)"), 1);
    EXPECT_EQ(t.shown_ms("Batch export aborted (preparation error). (1/2 jobs)"), 6000);
    EXPECT_TRUE(QFile::exists(t.dir.file("out/first_1.mp4")));
    EXPECT_FALSE(QFile::exists(t.dir.file("out/second_1.mp4")));
    EXPECT_FALSE(t.s()._export_busy);
}

// The saved editor state is dropped while the run is active, so its end has nothing to put back
// and the last job stays in the editor.
TEST(BatchExportChain, NoSavedStateRestoresNothing)
{
    BatchRoad t;
    const QString job = t.copy_in(h264_fixture(), "src/job.mp4");
    const QString job_srt = t.dir.write("src/job.srt", kSrt);
    t.add_job(job, job_srt);
    t.cut(job, {Range(0.4, 0.6)});
    // The path, label and output name all differ from the job's, so a restore would show in the
    // checks below. The file is no real media.
    t.s().video_path = t.dir.write("single/own.mp4", "m");
    t.c().lbl_video->setText("Media: own.mp4");
    t.c().in_out_video->setText("own_clean.mp4");

    t.c().btn_export_batch->setEnabled(true);
    QTest::mouseClick(t.c().btn_export_batch, Qt::LeftButton);
    ASSERT_TRUE(t.s()._batch_export_active);
    ASSERT_TRUE(t.s()._batch_saved_state);
    t.s()._batch_saved_state.reset(); // as when saving the state failed
    ASSERT_TRUE(t.wait_run_end(60000));

    EXPECT_EQ(t.count_shown("Batch export complete. (1/1 jobs)"), 1);
    // The editor keeps the last job's media, labels, outputs and ranges.
    EXPECT_EQ(t.s().video_path, std::optional<QString>(job));
    EXPECT_EQ(t.c().lbl_video->text(), "Media: " + QDir::toNativeSeparators(job));
    EXPECT_EQ(t.c().in_out_video->text(), QDir::toNativeSeparators(t.dir.file("out/job_1.mp4")));
    ASSERT_EQ(t.s().cut_ranges.size(), 1u);
    EXPECT_NEAR(t.s().cut_ranges[0].start_s(), 0.4, 1e-9);
}

// One row holds a list with a media path only, the other a plain string. Neither becomes a job, so
// the run ends with an information box.
TEST(BatchExportChain, NothingToQueueAbortsWithoutASummary)
{
    BatchRoad t;
    // Rows the start cannot read are skipped without a message.
    for (const QVariant &payload :
         {QVariant(QVariantList{t.dir.file("only.mp4")}), QVariant(QStringLiteral("junk"))}) {
        auto *item = new QListWidgetItem("bad");
        item->setData(Qt::UserRole, payload);
        // The list takes ownership of the item.
        t.list()->addItem(item);
    }
    ASSERT_TRUE(t.run_batch(10000));
    EXPECT_FALSE(t.worker_seen);
    ASSERT_EQ(t.prompt_texts("information"), QStringList{"No valid batch jobs to export."});
    EXPECT_EQ(t.status(), "Batch export aborted.");
    EXPECT_EQ(t.statusTimeout(), 6000);
    EXPECT_TRUE(t.boxes.isEmpty()); // no summary
    EXPECT_FALSE(t.s()._export_busy);
    EXPECT_FALSE(t.s()._batch_export_started_at);
}

TEST(BatchExportChain, TwelveHevcSourcesFillTheNoticeToTen)
{
    BatchRoad t;
    QStringList sources;
    // Media names are padded to two digits, h00 to h11.
    for (int i = 0; i < 12; ++i) {
        const QString video =
            t.copy_in(hevc_fixture(), QStringLiteral("src/h%1.mp4").arg(i, 2, 10, QChar('0')));
        sources << video;
        t.add_job(video, t.dir.write(QStringLiteral("src/h%1.srt").arg(i), kSrt));
        t.cut(video, {Range(0.4, 0.6)});
    }
    t.c().chk_keyframes->setChecked(true);
    t.c().btn_export_batch->setEnabled(true);
    QTest::mouseClick(t.c().btn_export_batch, Qt::LeftButton);
    ASSERT_TRUE(t.s()._batch_export_active);
    // The notice came before the run was queued; stop the run before its first job.
    QTest::mouseClick(t.c().btn_stop, Qt::LeftButton);
    ASSERT_TRUE(pump_until([&] { return !t.s()._batch_export_active && !t.s().worker; }, 10000));

    // The notice lists the first ten sources in row order and sums up the rest: 12 less 10 gives
    // "2 more".
    QStringList lines;
    for (int i = 0; i < 10; ++i)
        lines << "- " + sources[i];
    const BatchRoad::Box notice = t.box("Batch export notice");
    EXPECT_TRUE(notice.text.endsWith("Affected files:\n" + lines.join("\n") + "\n- ...and 2 more"))
        << notice.text.toStdString();
    EXPECT_EQ(t.s()._batch_force_precise_for.size(), 0); // reset by the end of the run
    EXPECT_EQ(t.count_shown("Batch export cancelled. (0/12 jobs)"), 1);
}

} // namespace
