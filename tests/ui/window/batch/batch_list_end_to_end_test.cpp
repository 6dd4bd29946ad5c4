// A folder add end to end with the real ffprobe, ffmpeg and folder scan worker.

#include "batch_world.h"

#include "media_fixtures.h"
#include "subtitle_track_fixtures.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Builds real media files, presses the Add Folder button of a shown window and lets the scan,
// probing and subtitle extraction run until the dialogs and list rows appear. Dialogs are answered
// by handlers or values queued beforehand, so nothing waits for a user. The first test then
// follows the added rows through loading, switching and removal, and the second looks at the
// folder the picker starts in. Results of background work arrive through the event loop, so the
// waits pump events instead of sleeping.
const QByteArray kSrt = "1\n00:00:00,200 --> 00:00:01,500\nHello\n";

// Makes a two-second MKV whose French audio and subtitles carry the default flag while the English
// ones do not. A test that ends up on English has therefore not just followed the flag or taken
// the first track.
QString film_fixture()
{
    // The two subtitle inputs share their timing but not their words, so the text of an extracted
    // file tells which track it came from.
    const QString fre =
        cached_fixture_source("1\n00:00:00,200 --> 00:00:01,500\nBonjour\n", ".srt");
    const QString eng =
        cached_fixture_source("1\n00:00:00,200 --> 00:00:01,500\nGood morning\n", ".srt");
    // The -map numbers name inputs: 0 is the picture, 1 and 2 the tones, 3 and 4 the subtitle
    // files. Mapped in that order, the output has video at stream 0, French and English audio at 1
    // and 2, and French and English subtitles at 3 and 4. The -metadata and -disposition options
    // count within a stream type, so s:a:1 is the English audio.
    return media_fixture({{"-f",
                           "lavfi",
                           "-i",
                           "testsrc2=size=160x120:rate=25:duration=2",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=300:sample_rate=48000:duration=2",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=600:sample_rate=48000:duration=2",
                           "-i",
                           fre,
                           "-i",
                           eng,
                           "-map",
                           "0:v",
                           "-map",
                           "1:a",
                           "-map",
                           "2:a",
                           "-map",
                           "3",
                           "-map",
                           "4",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-pix_fmt",
                           "yuv420p",
                           "-c:a",
                           "aac",
                           "-c:s",
                           "srt",
                           "-metadata:s:a:0",
                           "language=fre",
                           "-metadata:s:a:1",
                           "language=eng",
                           "-metadata:s:s:0",
                           "language=fre",
                           "-metadata:s:s:1",
                           "language=eng",
                           "-disposition:a:0",
                           "default",
                           "-disposition:a:1",
                           "0",
                           "-disposition:s:0",
                           "default",
                           "-disposition:s:1",
                           "0",
                           "-t",
                           "2"},
                          ".mkv"});
}

// Creates the target's folder first because QFile::copy does not, and fails if the target already
// exists. ASSERT_TRUE requires the void return type.
void copy(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
}

// The folder holds one media file per situation: Clip with two subtitle files beside it, Talk in a
// subfolder with one, Film with embedded tracks, Song with none. Four are found, Song is skipped
// and three become rows.
TEST(BatchListEndToEnd, AddFolderChoosesSubtitlesAndAudio)
{
    BatchWorld t;
    const QString root = t.dir.file("media");
    copy(media_fixture(video_audio_recipe(1.0, 160, 120)), root + "/Clip.mp4");
    t.dir.write("media/Clip.srt", kSrt);
    t.dir.write("media/Clip.en.srt", kSrt);
    copy(media_fixture(video_audio_recipe(1.0, 160, 120)), root + "/sub/Talk.mp4");
    t.dir.write("media/sub/Talk.srt", kSrt);
    copy(film_fixture(), root + "/Film.mkv");
    copy(media_fixture(audio_only_recipe(1.0)), root + "/Song.m4a");

    QStringList statuses;
    // Connected before the click because each message replaces the one before it; reading the
    // status bar at the end would miss the scan messages.
    QObject::connect(t.w().statusBar(), &QStatusBar::messageChanged,
                     [&](const QString &m) { statuses.append(m); });
    QString summary;
    QStringList prompted;
    // Tells the dialogs apart by kind and text. The missing-subtitle box has to be recognised
    // before the general message box branch, or its text would land in summary and end the wait
    // below too early.
    auto handler = [&](const DialogPrompt &p, QDialog *d) -> QVariant {
        if (p.kind == "directory")
            return root;
        auto *subtitle_box = qobject_cast<QMessageBox *>(d);
        if (subtitle_box && subtitle_box->text() == "Subtitle not found") {
            prompted.append(subtitle_box->informativeText());
            for (QAbstractButton *b : subtitle_box->buttons())
                if (b->text() == "Skip")
                    b->click();
            return int(QDialog::Rejected);
        }
        if (auto *box = qobject_cast<QMessageBox *>(d)) {
            summary = box->informativeText();
            return int(QMessageBox::Ok);
        }
        return QVariant();
    };
    // Three dialogs are expected, the folder picker, the prompt for Song and the summary, which
    // leaves one handler spare.
    for (int i = 0; i < 4; ++i)
        t.dialogs->queueHandler(handler);
    t.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.w()));
    QTest::mouseClick(t.c().btn_add_batch_folder, Qt::LeftButton);
    // The summary box comes at the end of the add, so its text marks completion. The long limit
    // leaves room for the external tools.
    ASSERT_TRUE(pump_until([&] { return !summary.isEmpty(); }, 120000));

    EXPECT_TRUE(statuses.contains("Scanning folder for media files..."));
    EXPECT_TRUE(statuses.contains("Found 4 media file(s). Starting batch add..."));
    ASSERT_EQ(prompted.size(), 1);
    EXPECT_TRUE(prompted.first().contains("Song.m4a"));
    ASSERT_EQ(t.list()->count(), 3);
    EXPECT_EQ(t.list()->item(0)->text(), "Clip.mp4  +  Clip.en.srt");
    EXPECT_TRUE(t.list()->item(1)->text().startsWith("Film.mkv  +  "));
    EXPECT_EQ(t.list()->item(2)->text(), "Talk.mp4  +  Talk.srt");
    // The row's user data is a list with the subtitle path at index 1 and the audio track at index
    // 2. For Film the path leads to a file extracted from the MKV.
    const QVariantList film = t.list()->item(1)->data(Qt::UserRole).toList();
    QFile extracted(film.value(1).toString());
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    EXPECT_TRUE(extracted.readAll().contains("Good morning"));
    EXPECT_EQ(film.value(2).toInt(), 2);
    EXPECT_TRUE(t.list()->item(1)->toolTip().contains("\n\nAudio Track:\n2"));
    EXPECT_TRUE(statuses.contains("Batch add complete: 3 added, 0 already present, 1 skipped."));
    EXPECT_TRUE(summary.contains("<b>Added:</b> 3"));
    EXPECT_TRUE(
        summary.contains("1. " + QDir::toNativeSeparators(root + "/Song.m4a").toHtmlEscaped()));

    // The panel with its rows, for a look.
    QWidget *panel = t.list()->parentWidget();
    // The result of save is ignored, so a picture that cannot be written does not fail the test.
    panel->grab().save(QCoreApplication::applicationDirPath() + "/../batch_panel.png");

    // Clicking Film's row loads it on its English audio track.
    // The last row added (Talk) is loading; let it finish.
    ASSERT_TRUE(pump_until(
        [&] {
            // Checked on each pass because the flag may go up only after some events have run; the
            // player's part of the load is completed from here.
            if (t.s()._loading_media)
                t.player().finishLoading(1000);
            return !t.b()._is_load_in_progress();
        },
        60000));
    QListWidgetItem *film_row = t.list()->item(1);
    const QRect rect = t.list()->visualItemRect(film_row);
    // Item views take mouse events on their viewport, and visualItemRect gives its rectangle in
    // the viewport's coordinates.
    QTest::mouseClick(t.list()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(t.list()->currentRow(), 1);
    EXPECT_EQ(t.s().video_path.value_or(QString()), native(root + "/Film.mkv"));
    ASSERT_TRUE(pump_until(
        [&] {
            if (t.s()._loading_media)
                t.player().finishLoading(2000);
            // The end of the load is not enough: the subtitle path must be set and the audio box
            // must stand on track 2 as well.
            return !t.b()._is_load_in_progress() && t.s().srt_path.has_value() &&
                   t.c().in_audio_track->currentData().toInt() == 2;
        },
        60000));

    // Removing it loads its neighbour.
    t.b().remove_selected_batch();
    // Film was row 1 of three, so Talk moves up into row 1 and becomes the loaded media.
    EXPECT_EQ(t.list()->count(), 2);
    EXPECT_EQ(t.s().video_path.value_or(QString()), native(root + "/sub/Talk.mp4"));
}

} // namespace

// Add Folder opens in the home folder, not the folder the program runs from,
// and then where the user last chose a folder.
TEST(BatchListEndToEnd, AddFolderStartsAtHomeThenAtTheLastFolder)
{
    BatchWorld t;
    const QString root = t.dir.file("empty");
    QDir().mkpath(root);
    t.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.w()));
    t.dialogs->queue(root);
    QTest::mouseClick(t.c().btn_add_batch_folder, Qt::LeftButton);
    // The picker is the first prompt; the second follows from a scan that finds no media in the
    // empty folder.
    ASSERT_TRUE(pump_until([&] { return t.dialogs->prompts().size() >= 2; }, 60000));
    EXPECT_EQ(t.dialogs->prompts().at(0).kind, "directory");
    EXPECT_EQ(t.dialogs->prompts().at(0).start, QDir::homePath());
    // While a scan thread is still registered, another Add Folder is refused without opening a
    // picker, so the second click has to wait for this.
    ASSERT_TRUE(pump_until([&] { return !t.s()._folder_scan_thread; }, 60000));

    // Drops the recorded prompts so that index 0 is the next picker. Nothing is queued for it,
    // which counts as a cancel.
    t.dialogs->clear();
    QTest::mouseClick(t.c().btn_add_batch_folder, Qt::LeftButton);
    ASSERT_FALSE(t.dialogs->prompts().isEmpty());
    EXPECT_EQ(t.dialogs->prompts().at(0).start, root);
}
