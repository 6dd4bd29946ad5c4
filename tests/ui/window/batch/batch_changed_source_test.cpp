// A batch source changed after its row was added: its job is refused as a single export
// refuses a changed source, no file of it is written, and the summary counts it as failed.
// The rows are added through the batch list, the change made before the run or while an
// earlier job runs, and the real export runs.

#include "batch_world.h"

#include "media_fixtures.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

struct Case
{
    const char *name;
    // The row whose source changes (0-based), and when: before the run, or once the first
    // job's export runs.
    int changed;
    bool while_running;
    // Its bytes become a shorter film; else only its modification time moves.
    bool shorter;
    int completed;
};

// The changed rows are not the last one added, which the editor loaded.
const Case kCases[] = {
    {"made shorter while the first job runs", 1, true, true, 1},
    {"touched before the run", 0, false, false, 0},
    {"made shorter before the run", 1, false, true, 1},
};

class BatchExport_ChangedSource : public testing::TestWithParam<Case>
{
};

void change(const QString &path, bool shorter)
{
    if (shorter) {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(0.5, 160, 120)), path));
        return;
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QDateTime was = f.fileTime(QFileDevice::FileModificationTime);
    ASSERT_TRUE(f.setFileTime(was.addSecs(-60), QFileDevice::FileModificationTime));
}

} // namespace

TEST_P(BatchExport_ChangedSource, IsRefusedAndCountedAsFailed)
{
    const Case c = GetParam();
    BatchRoad t;
    const QString fixture = media_fixture(video_audio_recipe(1.5, 160, 120));
    const QStringList stems{"one", "two", "three"};
    QStringList sources;
    for (const QString &stem : stems) {
        sources << t.copy_in(fixture, "src/" + stem + ".mp4");
        const QString srt =
            t.dir.write("src/" + stem + ".srt", "1\n00:00:00,200 --> 00:00:00,800\nhi\n");
        add_batch_items_and_wait(t.b(), {sources.last(), srt});
        ASSERT_TRUE(pump_until([&] { return !t.b()._is_load_in_progress(); }, 30000));
    }
    ASSERT_EQ(t.list()->count(), 3) << t.prompt_texts().join("\n").toStdString();
    const QString changed = sources[c.changed];

    if (!c.while_running)
        change(changed, c.shorter);
    bool done = !c.while_running;
    t.c().btn_export_batch->setEnabled(true);
    QTest::mouseClick(t.c().btn_export_batch, Qt::LeftButton);
    ASSERT_TRUE(pump_until(
        [&] {
            if (!done && t.s().worker &&
                QDir::fromNativeSeparators(t.s().video_path.value_or(QString())) == sources[0]) {
                change(changed, c.shorter);
                done = true;
            }
            return !t.s()._batch_export_active && !t.s().worker && !t.s().thread;
        },
        180000))
        << t.run_state();
    ASSERT_TRUE(done);

    const QStringList plain = t.prompt_texts("critical");
    ASSERT_EQ(plain.size(), 1) << t.prompt_texts().join("\n").toStdString();
    EXPECT_TRUE(plain[0].startsWith("The source media has changed since it was loaded:\n" +
                                    native(changed) + "\n\n"))
        << plain[0].toStdString();
    EXPECT_TRUE(t.prompt_texts("error_report").isEmpty());
    EXPECT_FALSE(QFile::exists(t.dir.file("out/" + stems[c.changed] + "_1.mp4")));
    for (int i = 0; i < c.completed; ++i)
        EXPECT_NEAR(probe_media(t.dir.file("out/" + stems[i] + "_1.mp4")).duration_s, 1.5, 0.1);

    const BatchRoad::Box summary = t.box("Batch Export Summary");
    EXPECT_EQ(summary.text, "Batch export aborted (error).");
    EXPECT_TRUE(summary.info.startsWith(QString("<b>Completed:</b> %1/3<br>").arg(c.completed)))
        << summary.info.toStdString();
    const qsizetype failed_at = summary.info.indexOf("<b>Failed (1):</b>");
    ASSERT_GE(failed_at, 0) << summary.info.toStdString();
    const QString failed = summary.info.mid(failed_at);
    EXPECT_TRUE(failed.contains("1. Media: " + native(changed))) << failed.toStdString();
    EXPECT_TRUE(failed.contains("<b>Why:</b> The source media has changed"))
        << failed.toStdString();
}

std::string case_name(const testing::TestParamInfo<Case> &info)
{
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, BatchExport_ChangedSource, testing::ValuesIn(kCases), case_name);
