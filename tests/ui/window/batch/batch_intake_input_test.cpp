// Add Folder on 50 files whose probes are slow (an ffprobe that sleeps before it answers): the
// window takes input throughout the intake. A click picks the row under the pointer at once and
// Remove Selected removes that row; what cannot act meanwhile says why; the event loop never
// stands still.

#include "batch_world.h"

#include "fake_tool.h"
#include "media_fixtures.h"
#include "stall_watch.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

const QByteArray kSrt = "1\n00:00:00,100 --> 00:00:00,800\nhello\n";

QStringList media_paths_of(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->data(Qt::UserRole).toList().value(0).toString();
    return out;
}

TEST(BatchIntake_Input, TheWindowTakesInputWhileFiftySlowFilesAreAdded)
{
    BatchWorld t;
    const QString tools = t.dir.file("tools");
    QDir().mkpath(tools);
    write_fake_tool(tools, "ffprobe", FakeStep{.sleep_s = 0.15, .exec = exec_real(ffprobe_path())});
    t.env.set(kToolOverrideEnv, QFile::encodeName(tools));
    const QString root = t.dir.file("clips");
    QDir().mkpath(root);
    const QString fixture = media_fixture(video_audio_recipe(1.0, 160, 120));
    QStringList clips;
    for (int i = 0; i < 50; ++i) {
        const QString name = QStringLiteral("clip %1").arg(i, 2, 10, QLatin1Char('0'));
        const QString clip = root + "/" + name + ".mp4";
        ASSERT_TRUE(QFile::copy(fixture, clip));
        t.dir.write("clips/" + name + ".srt", kSrt);
        clips << native(clip);
    }
    QString summary;
    int directory_prompts = 0;
    const auto handler = [&](const DialogPrompt &p, QDialog *d) -> QVariant {
        if (p.kind == "directory") {
            ++directory_prompts;
            return root;
        }
        if (auto *box = qobject_cast<QMessageBox *>(d))
            summary = box->informativeText();
        return int(QMessageBox::Ok);
    };
    for (int i = 0; i < 4; ++i)
        t.dialogs->queueHandler(handler);
    // The scripted preview loads each source at once, as a quick real player would.
    QObject::connect(&t.player(), &PreviewPlayer::mediaStatusChanged, t.w().statusBar(),
                     [&](QMediaPlayer::MediaStatus st) {
                         if (st == QMediaPlayer::LoadingMedia)
                             t.player().finishLoading(1000);
                     });
    t.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.w()));

    const StallWatch stalls;
    QElapsedTimer since;
    since.start();
    QTest::mouseClick(t.c().btn_add_batch_folder, Qt::LeftButton);
    ASSERT_TRUE(pump_until([&] { return since.elapsed() >= 1000 && t.list()->count() >= 2; },
                           60000));
    // Still adding: the rows so far are the first ones.
    ASSERT_TRUE(t.b()._is_batch_intake_running());
    ASSERT_LT(t.list()->count(), 50);
    EXPECT_TRUE(summary.isEmpty());

    // The click picks the row under the pointer, now.
    QListWidgetItem *first = t.list()->item(0);
    QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, {},
                      t.list()->visualItemRect(first).center());
    EXPECT_EQ(t.list()->currentItem(), first);
    EXPECT_EQ(t.s().video_path.value_or(QString()), clips.first());

    // Remove Selected removes that very row.
    QTest::mouseClick(t.c().btn_load_batch, Qt::LeftButton);
    EXPECT_FALSE(media_paths_of(t.list()).contains(clips.first()));

    // What cannot act during the intake says why, and starts nothing (once the row's own load
    // has ended, which Export Batch would wait for too).
    ASSERT_TRUE(pump_until([&] { return !t.b()._is_load_in_progress(); }, 30000));
    ASSERT_TRUE(t.b()._is_batch_intake_running());
    const struct
    {
        const char *name;
        QPushButton *button;
    } refused[] = {
        {"Add Folder", t.c().btn_add_batch_folder},
        {"Add Media + Subtitle", t.c().btn_add_batch},
        {"Export Batch", t.c().btn_export_batch},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        t.w().statusBar()->clearMessage();
        ASSERT_TRUE(r.button->isEnabled());
        QTest::mouseClick(r.button, Qt::LeftButton);
        EXPECT_EQ(t.status(), "Folder scan already in progress. Please wait.");
        // It stays to be read: the intake's progress lines do not replace it.
        pump_for(600);
        EXPECT_EQ(t.status(), "Folder scan already in progress. Please wait.");
        EXPECT_TRUE(t.b()._is_batch_intake_running());
    }
    EXPECT_EQ(directory_prompts, 1);

    ASSERT_TRUE(pump_until([&] { return !summary.isEmpty(); }, 120000));
    EXPECT_FALSE(t.b()._is_batch_intake_running());
    EXPECT_LT(stalls.longest_ms(), 300);
    EXPECT_TRUE(summary.contains("<b>Added:</b> 50")) << summary.toStdString();
    // Every other clip is a row, in its order; the removed one stays out.
    EXPECT_EQ(media_paths_of(t.list()), clips.mid(1));
    // The user's pick stands: the end does not move the selection to the last row.
    EXPECT_NE(t.list()->currentRow(), t.list()->count() - 1);
}

} // namespace
