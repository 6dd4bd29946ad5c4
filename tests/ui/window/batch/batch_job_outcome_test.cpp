// What a batch run tells of its jobs: a job whose source is cut short while it runs is not
// reported complete, the status line counts the run's own jobs, the Audio track box shows the
// running job's track, and after the run the list's highlight is back on the row the editor
// shows. Through the real export.

#include "batch_world.h"

#include "media_fixtures.h"

#include <QComboBox>
#include <QListWidget>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

const QByteArray kSrt = "1\n00:00:00,100 --> 00:00:00,800\nhello\n";

// Two audio tracks.
MediaRecipe two_track_recipe()
{
    return {
        {"-f",      "lavfi",     "-i",       "testsrc2=size=160x120:rate=25:duration=1.5",
         "-f",      "lavfi",     "-i",       "sine=frequency=440:sample_rate=48000:duration=1.5",
         "-f",      "lavfi",     "-i",       "sine=frequency=660:sample_rate=48000:duration=1.5",
         "-map",    "0:v",       "-map",     "1:a",
         "-map",    "2:a",       "-c:v",     "libx264",
         "-preset", "ultrafast", "-pix_fmt", "yuv420p",
         "-c:a",    "aac",       "-t",       "1.5"},
        ".mkv"};
}

} // namespace

TEST(BatchExport_JobOutcome, ASourceCutShortDuringItsJobIsNotReportedComplete)
{
    BatchRoad t;
    const QString whole = media_fixture(video_audio_recipe(3.0, 160, 120));
    const QString shorter = media_fixture(video_audio_recipe(1.0, 160, 120));
    const QString first = t.copy_in(whole, "src/first.mp4");
    const QString second = t.copy_in(whole, "src/second.mp4");
    t.add_job(first, t.dir.write("src/first.srt", kSrt));
    t.add_job(second, t.dir.write("src/second.srt", kSrt));
    // The second job's source is cut short once the job has been planned.
    bool cut_short = false;
    QObject::connect(
        t.w().statusBar(), &QStatusBar::messageChanged, t.w().statusBar(), [&](const QString &m) {
            if (!cut_short && m.startsWith("Batch 2/2") && m.endsWith("Starting export...")) {
                cut_short = true;
                QFile::remove(second);
                QFile::copy(shorter, second);
            }
        });

    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    ASSERT_TRUE(cut_short);
    EXPECT_EQ(t.count_shown("Batch export complete. (2/2 jobs)"), 0);
    EXPECT_EQ(t.shown_ms("Batch export aborted (error). (1/2 jobs)"), 6000);
    QStringList failures;
    for (const DialogPrompt &p : t.dialogs->prompts())
        if (p.kind == "critical")
            failures << p.text;
    ASSERT_EQ(failures.size(), 1) << t.prompt_texts().join("\n").toStdString();
    EXPECT_TRUE(failures[0].startsWith("The output is shorter than planned:"))
        << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QDir::toNativeSeparators(second)));
    const BatchRoad::Box summary = t.box("Batch Export Summary");
    EXPECT_EQ(summary.text, "Batch export aborted (error).");
    EXPECT_TRUE(summary.info.startsWith("<b>Completed:</b> 1/2<br>")) << summary.info.toStdString();
    // The first job's output is whole; the short one is not left as if it were.
    EXPECT_NEAR(probe_media(t.dir.file("out/first_1.mp4")).duration_s, 3.0, 0.1);
    EXPECT_FALSE(QFile::exists(t.dir.file("out/second_1.mp4")));
}

TEST(BatchExport_JobOutcome, StatusCountsTheRunsJobsAndTheBoxShowsEachJobsTrack)
{
    BatchRoad t;
    // A row left out of the run (no media), then two jobs on their first and second audio
    // tracks (streams 1 and 2).
    const QString bad = t.dir.write("src/bad.mp4", "x\n");
    t.dir.write("src/bad.srt", kSrt);
    add_batch_items_and_wait(t.b(), {bad});
    ASSERT_TRUE(pump_until([&] { return !t.b()._is_load_in_progress(); }, 30000));
    ASSERT_EQ(t.list()->count(), 1);
    const QString fixture = media_fixture(two_track_recipe());
    QStringList sources;
    int track = 1;
    for (const char *stem : {"one", "two"}) {
        sources << t.copy_in(fixture, QStringLiteral("src/%1.mkv").arg(stem));
        t.add_job(sources.last(), t.dir.write(QStringLiteral("src/%1.srt").arg(stem), kSrt),
                  track++);
    }
    // The first row shown, as the user left it before the run.
    t.b()._load_selected_batch_item(t.list()->item(1));
    ASSERT_TRUE(pump_until([&] { return !t.b()._is_load_in_progress(); }, 30000));
    t.list()->setCurrentRow(1);

    // At each job's start: the status line's count and the Audio track box's choice.
    QStringList seen;
    QObject::connect(t.w().statusBar(), &QStatusBar::messageChanged, t.w().statusBar(),
                     [&](const QString &m) {
                         if (m.endsWith("Starting export..."))
                             seen << m.section(" [", 0, 0) + " track " +
                                         t.c().in_audio_track->currentData().toString();
                     });
    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    seen.removeDuplicates();
    EXPECT_EQ(seen, QStringList({"Batch 1/2 track 1", "Batch 2/2 track 2"}));
    EXPECT_EQ(t.count_shown("Batch export complete. (2/2 jobs)"), 1)
        << t.prompt_texts().join("\n").toStdString();
    // The highlight is back on the row the editor shows, not on the last job's.
    EXPECT_EQ(t.list()->currentRow(), 1);
}

// The batch's box for an output folder it cannot use names the job whose folder it is.
TEST(BatchExport_JobOutcome, AnUnusableOutputFolderIsNamedWithItsJob)
{
    BatchRoad t;
    const QString fixture = media_fixture(video_audio_recipe(1.0, 160, 120));
    const QString first = t.copy_in(fixture, "src/first.mp4");
    const QString second = t.copy_in(fixture, "src/second.mp4");
    t.add_job(first, t.dir.write("src/first.srt", kSrt));
    t.add_job(second, t.dir.write("src/second.srt", kSrt), 0,
              t.dir.file("blocked/sub/second_out.mp4"));
    t.dir.write("blocked", "a file where a folder would be");

    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    EXPECT_FALSE(t.worker_seen);
    QStringList boxes;
    for (const DialogPrompt &p : t.dialogs->prompts())
        if (p.kind == "critical")
            boxes << p.text;
    ASSERT_EQ(boxes.size(), 1) << t.prompt_texts().join("\n").toStdString();
    EXPECT_TRUE(boxes[0].startsWith("Job 2 of 2: " + QDir::toNativeSeparators(second) + "\n\n"))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("could not be created")) << boxes[0].toStdString();
}
