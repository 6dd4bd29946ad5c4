// A batch whose job fails, and a batch with a row that is no media, through
// "Export Batch" with the real export: the failed job leaves no file of its
// own, the run still ends at it, and the summary names the job that failed
// (and why), the jobs that did not run and the rows left out.

#include "batch_world.h"

#include "media_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QListWidget>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

const QByteArray kSrt = "1\n00:00:00,200 --> 00:00:00,800\ndamn it\n";

QStringList entries_under(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

QString pair(BatchRoad &t, const QString &stem)
{
    const QString video =
        t.copy_in(media_fixture(video_audio_recipe(1.5, 160, 120)), "src/" + stem + ".mp4");
    t.dir.write("src/" + stem + ".srt", kSrt);
    return video;
}

} // namespace

TEST(BatchExport_FailedJob, LeavesNoFileOfItsOwnAndTheSummaryNamesItAndTheJobsNotRun)
{
    BatchRoad t;
    const QString one = pair(t, "one"), two = pair(t, "two"), three = pair(t, "three");
    for (const QString &v : {one, two, three})
        t.add_job(v, QFileInfo(v).path() + "/" + QFileInfo(v).completeBaseName() + ".srt");
    const QString out = t.dir.file("out/");
    // Once job two's worker runs (past every check), its media name is taken by a folder.
    bool blocked = false;
    t.c().btn_export_batch->setEnabled(true);
    QTest::mouseClick(t.c().btn_export_batch, Qt::LeftButton);
    ASSERT_TRUE(pump_until(
        [&] {
            if (!blocked && t.s().worker && t.s().video_path == two) {
                QDir().mkpath(out + "two_1.mp4");
                t.dir.write("out/two_1.mp4/inside", "x");
                blocked = true;
            }
            return !t.s()._batch_export_active && !t.s().worker && !t.s().thread;
        },
        180000))
        << t.status().toStdString();
    ASSERT_TRUE(blocked);

    EXPECT_EQ(entries_under(out),
              QStringList({"one_1.mp4", "one_1.srt", "two_1.mp4", "two_1.mp4/inside"}))
        << "job two left a file of its own";
    EXPECT_TRUE(t.prompt_texts("error_report").isEmpty())
        << t.prompt_texts().join("\n").toStdString();
    const QStringList plain = t.prompt_texts("critical");
    ASSERT_EQ(plain.size(), 1) << t.prompt_texts().join("\n").toStdString();
    EXPECT_TRUE(plain[0].contains(out + "two_1.mp4")) << plain[0].toStdString();

    const BatchRoad::Box summary = t.box("Batch Export Summary");
    EXPECT_EQ(summary.text, "Batch export aborted (error).");
    EXPECT_TRUE(summary.info.startsWith("<b>Completed:</b> 1/3<br><b>Pending:</b> 2<br>"))
        << summary.info.toStdString();
    const qsizetype failed_at = summary.info.indexOf("<b>Failed (1):</b>");
    const qsizetype not_run_at = summary.info.indexOf("<b>Not run (1):</b>");
    ASSERT_GE(failed_at, 0) << summary.info.toStdString();
    ASSERT_GT(not_run_at, failed_at) << summary.info.toStdString();
    const QString failed = summary.info.mid(failed_at, not_run_at - failed_at);
    const QString not_run = summary.info.mid(not_run_at);
    EXPECT_TRUE(failed.contains("1. Media: " + QDir::toNativeSeparators(two)))
        << failed.toStdString();
    EXPECT_TRUE(failed.contains("<b>Why:</b> Could not write the output file:"))
        << failed.toStdString();
    EXPECT_TRUE(not_run.contains("1. Media: " + QDir::toNativeSeparators(three)))
        << not_run.toStdString();
    EXPECT_FALSE(summary.info.contains("<b>Pending (")) << summary.info.toStdString();
}

// A row added through the batch list whose file is no media: it says so, is
// left out of the run, and the summary gives the reason; the other job runs.
TEST(BatchExport_NonMediaRow, IsMarkedLeftOutAndNamedInTheSummary)
{
    BatchRoad t;
    const QString good = pair(t, "good");
    const QString bad = t.dir.write("src/bad.mp4", "x\n");
    t.dir.write("src/bad.srt", kSrt);
    add_batch_items_and_wait(t.b(), {bad, t.dir.file("src/bad.srt")});
    add_batch_items_and_wait(t.b(), {good, t.dir.file("src/good.srt")});
    ASSERT_TRUE(pump_until([&] { return !t.b()._is_load_in_progress(); }, 30000));
    ASSERT_EQ(t.list()->count(), 2);
    EXPECT_TRUE(t.list()->item(0)->text().contains("not readable media"))
        << t.list()->item(0)->text().toStdString();
    EXPECT_FALSE(t.list()->item(1)->text().contains("not readable media"));
    EXPECT_TRUE(t.prompt_texts("error_report").isEmpty());

    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();

    // Rows added this way write into the run's output folder, as every other row.
    EXPECT_EQ(entries_under(t.dir.file("src")),
              QStringList({"bad.mp4", "bad.srt", "good.mp4", "good.srt"}))
        << entries_under(t.dir.path()).join("\n").toStdString();
    EXPECT_TRUE(QFile::exists(t.dir.file("out/good_1.mp4")))
        << entries_under(t.dir.path()).join("\n").toStdString();
    EXPECT_TRUE(t.prompt_texts("error_report").isEmpty())
        << t.prompt_texts().join("\n").toStdString();
    const BatchRoad::Box summary = t.box("Batch Export Summary");
    EXPECT_EQ(summary.text, "Batch export complete.");
    EXPECT_TRUE(summary.info.startsWith("<b>Completed:</b> 1/1<br>")) << summary.info.toStdString();
    const qsizetype left_at = summary.info.indexOf("<b>Left out (1):</b>");
    ASSERT_GE(left_at, 0) << summary.info.toStdString();
    const QString left = summary.info.mid(left_at);
    EXPECT_TRUE(left.contains("1. " + QDir::toNativeSeparators(bad))) << left.toStdString();
    EXPECT_TRUE(left.contains("<b>Why:</b> Not readable media")) << left.toStdString();
}
