// A row that was no readable media when added follows the batch's output rule as every other
// row: clicked, its Output media field names the run's output folder, and once its file is
// mended (clicked again or not) its job writes there and nothing beside its source. Through
// the shown window, rows added through the batch list, and the real export.

#include "batch_world.h"

#include "media_fixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// The cue ends at 0.8 s, inside the fixture's one second, so it lies within the exported media.
const QByteArray kSrt = "1\n00:00:00,200 --> 00:00:00,800\nhi\n";

// Lists files and folders at every depth, relative to the root. The iterator promises no order, so
// the result is sorted before it is compared.
QStringList entries_under(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

class BatchExport_MendedRow : public testing::TestWithParam<bool>
{
};

::testing::AssertionResult click_row(BatchRoad &t, int i, const QString &source)
{
    // A real mouse click, so the row loads the way it does for a user. The item's rectangle is in
    // viewport coordinates, which is why the click goes to the viewport and not to the list.
    const QRect rect = t.list()->visualItemRect(t.list()->item(i));
    QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, {}, rect.center());
    if (pump_until(
            [&] {
                // Both conditions are needed: right after the click no load may have begun yet,
                // and the path alone may match while loading still runs. Separators are made equal
                // on both sides first.
                return QDir::fromNativeSeparators(t.s().video_path.value_or(QString())) ==
                           QDir::fromNativeSeparators(source) &&
                       !t.b()._is_load_in_progress();
            },
            30000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "row " << i << " did not load";
}

} // namespace

TEST_P(BatchExport_MendedRow, WritesIntoTheRunsOutputFolder)
{
    const bool clicked_after_mending = GetParam();
    BatchRoad t;
    t.w().resize(1280, 800);
    t.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.w()));
    const QString fixture = media_fixture(video_audio_recipe(1.0, 160, 120));
    const QString good = t.copy_in(fixture, "src/a.mp4");
    const QString fake = t.dir.write("src/zfake.mp4", "x\n");
    // Each pair is added and loaded before the next, which fixes the good media as row 0 and the
    // fake as row 1; the later clicks rely on it.
    add_batch_items_and_wait(t.b(), {good, t.dir.write("src/a.srt", kSrt)});
    ASSERT_TRUE(pump_until([&] { return !t.b()._is_load_in_progress(); }, 30000));
    add_batch_items_and_wait(t.b(), {fake, t.dir.write("src/zfake.srt", kSrt)});
    ASSERT_TRUE(pump_until([&] { return !t.b()._is_load_in_progress(); }, 30000));
    ASSERT_EQ(t.list()->count(), 2);
    ASSERT_TRUE(t.list()->item(1)->text().contains("not readable media"))
        << t.list()->item(1)->text().toStdString();

    // Looked at while it is no media: its field names the run's folder.
    const QString planned = t.dir.file("out/zfake_1.mp4");
    ASSERT_TRUE(click_row(t, 0, good));
    ASSERT_TRUE(click_row(t, 1, fake));
    ASSERT_TRUE(pump_until([&] { return t.c().in_out_video->text() == native(planned); }, 5000))
        << t.c().in_out_video->text().toStdString();
    // Moves back to the good row, so that a later click on row 1 is a real change of row and the
    // other variant starts its run with row 1 not current.
    ASSERT_TRUE(click_row(t, 0, good));

    // The fake is removed first because QFile::copy does not overwrite an existing file.
    ASSERT_TRUE(QFile::remove(fake));
    ASSERT_TRUE(QFile::copy(fixture, fake));
    if (clicked_after_mending) {
        ASSERT_TRUE(click_row(t, 1, fake));
        // Waits for the mark to go and for the field to name the planned output, since a probe
        // that succeeds must not move the output beside the source.
        ASSERT_TRUE(pump_until(
            [&] {
                return !t.list()->item(1)->text().contains("not readable media") &&
                       t.c().in_out_video->text() == native(planned);
            },
            10000))
            << t.list()->item(1)->text().toStdString() << " / "
            << t.c().in_out_video->text().toStdString();
    }

    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    EXPECT_EQ(t.count_shown("Batch export complete. (2/2 jobs)"), 1)
        << t.prompt_texts().join("\n").toStdString();
    EXPECT_TRUE(t.prompt_texts("critical").isEmpty()) << t.prompt_texts().join("\n").toStdString();
    // A length near one second shows that the output was made from the mended media.
    EXPECT_NEAR(probe_media(planned).duration_s, 1.0, 0.1);
    EXPECT_TRUE(QFile::exists(t.dir.file("out/zfake_1.srt")));
    EXPECT_TRUE(QFile::exists(t.dir.file("out/a_1.mp4")));
    // Just the four inputs remain in the source folder; an output or a leftover written there
    // would appear as a further entry.
    EXPECT_EQ(entries_under(t.dir.file("src")),
              QStringList({"a.mp4", "a.srt", "zfake.mp4", "zfake.srt"}));
}

INSTANTIATE_TEST_SUITE_P(Table, BatchExport_MendedRow, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ClickedAgain" : "NotClickedAgain");
                         });
