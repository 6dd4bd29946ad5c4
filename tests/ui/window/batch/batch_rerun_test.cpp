// A batch run twice: every row without a typed name gets the next free number on each run,
// whether the user clicked it or never did, so the second run replaces nothing and asks
// nothing; each row's Output media field shows the name the next run writes. Through the
// shown window, its rows clicked, and the real export.

#include "batch_world.h"

#include "media_fixtures.h"

#include <QDir>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

QByteArray bytes_of(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Clicks row `i` and waits until its media is loaded and its field shows `shown`.
::testing::AssertionResult click_row(BatchRoad &t, int i, const QString &source,
                                     const QString &shown)
{
    const QRect rect = t.list()->visualItemRect(t.list()->item(i));
    QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, {}, rect.center());
    if (pump_until(
            [&] {
                return t.s().video_path == source && !t.b()._is_load_in_progress() &&
                       t.c().in_out_video->text() == shown;
            },
            30000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "row " << i << " shows " << t.c().in_out_video->text().toStdString() << ", not "
           << shown.toStdString();
}

} // namespace

TEST(BatchExport_Rerun, ClickedAndNeverClickedRowsAllTakeTheNextNumber)
{
    BatchRoad t;
    t.w().resize(1280, 800);
    t.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.w()));
    const QString fixture = media_fixture(video_audio_recipe(1.0, 160, 120));
    const QStringList stems{"a", "b", "c"};
    QStringList sources;
    for (const QString &stem : stems) {
        sources << t.copy_in(fixture, "src/" + stem + ".mp4");
        t.add_job(sources.last(),
                  t.dir.write("src/" + stem + ".srt", "1\n00:00:00,100 --> 00:00:00,500\nhi\n"));
    }
    const auto out = [&](const QString &stem, int n, const char *ext = ".mp4") {
        return t.dir.file("out/" + stem + "_" + QString::number(n) + ext);
    };
    // The first and last rows are clicked; the middle one never is before the first run.
    for (int i : {0, 2})
        ASSERT_TRUE(click_row(t, i, sources[i], native(out(stems[i], 1))));

    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    ASSERT_EQ(t.count_shown("Batch export complete. (3/3 jobs)"), 1)
        << t.prompt_texts().join("\n").toStdString();
    QList<QByteArray> first_run;
    for (const QString &stem : stems) {
        ASSERT_TRUE(QFile::exists(out(stem, 1))) << stem.toStdString();
        first_run << bytes_of(out(stem, 1)) + bytes_of(out(stem, 1, ".srt"));
    }

    // After the run every row, the never-clicked one too, shows its next number.
    for (int i : {1, 0, 2})
        ASSERT_TRUE(click_row(t, i, sources[i], native(out(stems[i], 2))));

    const qsizetype asked_before = t.dialogs->prompts().size();
    t.shown.clear();
    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    for (const DialogPrompt &p : t.dialogs->prompts().mid(asked_before))
        EXPECT_NE(p.title, "Replace existing files?") << p.text.toStdString();
    EXPECT_EQ(t.count_shown("Batch export complete. (3/3 jobs)"), 1)
        << t.prompt_texts().join("\n").toStdString();
    for (int i = 0; i < stems.size(); ++i) {
        const QString media = out(stems[i], 2);
        EXPECT_NEAR(probe_media(media).duration_s, 1.0, 0.1) << media.toStdString();
        EXPECT_TRUE(QFile::exists(out(stems[i], 2, ".srt"))) << stems[i].toStdString();
        EXPECT_FALSE(QFile::exists(out(stems[i], 3))) << stems[i].toStdString();
        // The first run's files are as that run left them.
        EXPECT_EQ(bytes_of(out(stems[i], 1)) + bytes_of(out(stems[i], 1, ".srt")), first_run[i])
            << stems[i].toStdString();
    }
}
