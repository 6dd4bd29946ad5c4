/*
 * Checks how the window fills its audio track box, which entry it selects, and how that choice
 * reaches the batch row, the per-video map and the player. The tests set the window state by hand,
 * trigger a refresh or a change of the box, and read the results back from the box, the state and
 * the player. The video path has to be in the state before a refresh, since the listing is made
 * for that file. Track numbers in the labels and item data start at 1, with 0 for a placeholder,
 * while box positions and player tracks start at 0.
 */
#include "loading_world.h"

#include "media_fixtures.h"
#include "real_player_backend.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QListWidget>
#include <QMediaMetaData>
#include <QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

QString two_track_mkv()
{
    // The -map options are needed: without them ffmpeg takes just one audio stream and the file
    // would have a single track. The two languages differ and just the second track has a title,
    // so the labels cover both forms.
    return media_fixture(
        {{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
          "sine=frequency=440:sample_rate=48000:duration=2", "-f", "lavfi", "-i",
          "sine=frequency=660:sample_rate=48000:duration=2", "-map", "0:v", "-map", "1:a", "-map",
          "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
          "-b:a", "64k", "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=fre",
          "-metadata:s:a:1", "title=Commentary", "-shortest"},
         ".mkv"});
}

// Texts in box order, so one comparison checks count, wording and order.
QStringList entries(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

TEST(Loading_AudioTracks, PlaceholdersWithoutMediaOrAudio)
{
    LoadingWorld world;
    QComboBox *box = world.w().ui().in_audio_track;
    // No video path has been set yet, and the box still gets one entry.
    world.loading()._refresh_audio_track_options();
    EXPECT_EQ(entries(box), QStringList{QStringLiteral("Track 0 (default)")});
    EXPECT_EQ(world.s()._selected_audio_track_index, 0);

    world.s().video_path = media_fixture(video_only_recipe(1.0, 160, 120));
    world.loading()._refresh_audio_track_options();
    EXPECT_EQ(entries(box), QStringList{QStringLiteral("No audio track")});
    // The text differs from the case without media, but the item data is 0 in both.
    EXPECT_EQ(box->itemData(0).toInt(), 0);
}

TEST(Loading_AudioTracks, TwoTracksListedAndABatchRowsTrackKept)
{
    LoadingWorld world;
    QComboBox *box = world.w().ui().in_audio_track;
    // The same string is the map key and the row's first entry below, so it is kept in one
    // variable.
    const QString media = two_track_mkv();
    world.s().video_path = media;
    world.loading()._refresh_audio_track_options();
    // The parentheses stop the macro from splitting the brace list at its commas.
    EXPECT_EQ(entries(box), (QStringList{QStringLiteral("Track 1 (eng, aac)"),
                                        QStringLiteral("Track 2 (fre, aac) - Commentary")}));
    EXPECT_EQ(world.status(), QStringLiteral("Multiple audio tracks detected. Current pipeline "
                                             "processes one selected track per export."));
    // Single-file use with an empty batch list always picks the first entry.
    world.s()._explicit_audio_track_by_video.insert(media, 2);
    world.loading()._refresh_audio_track_options();
    // The map names track 2, yet position 0 (track 1) is chosen: without a batch row the stored
    // choice does not move the selection.
    EXPECT_EQ(box->currentIndex(), 0);

    // The current batch row holds track 2: the refill keeps it, and neither the
    // row nor the explicit map is overwritten on the way.
    QListWidget *list = world.w().ui().list_batches;
    auto *row = new QListWidgetItem(QStringLiteral("clip"), list);
    // Media, subtitle, track: a row of three entries, shorter than the five written after a choice
    // in the box.
    row->setData(Qt::UserRole, QVariantList{media, QStringLiteral("/m/clip.srt"), 2});
    list->setCurrentItem(row);
    world.loading()._refresh_audio_track_options();
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(world.s()._selected_audio_track_index, 2);
    EXPECT_EQ(row->data(Qt::UserRole).toList().value(2).toInt(), 2);
    EXPECT_EQ(world.s()._explicit_audio_track_by_video.value(media), 2);

    // The user's choice updates the map and the matching row (all five entries).
    world.s().srt_path = QStringLiteral("/m/clip.srt");
    // No refresh is called here; the box's own change signal runs the update. Moving from position
    // 1 to 0 is a real change, and Qt emits nothing when the index stays the same.
    box->setCurrentIndex(0);
    EXPECT_EQ(world.s()._explicit_audio_track_by_video.value(media), 1);
    const QVariantList payload = row->data(Qt::UserRole).toList();
    // Asserted first, because reading an entry beyond the end of the list is not allowed.
    ASSERT_EQ(payload.size(), 5);
    EXPECT_EQ(payload[2].toInt(), 1);
    EXPECT_EQ(payload[3].toString(), QString());
}

TEST(Loading_AudioTracks, PreviewTrackFollowsTheSelectorPosition)
{
    LoadingWorld world;
    ScriptedPreviewPlayer &player = world.player();
    QComboBox *box = world.w().ui().in_audio_track;
    world.s().video_path = QStringLiteral("/m/a.mkv");
    // Filled by hand, so that the box can hold three entries while the player reports two.
    box->clear();
    box->addItem(QStringLiteral("Track 1"), 1);
    box->addItem(QStringLiteral("Track 2"), 2);
    box->addItem(QStringLiteral("Track 3"), 3);
    box->setCurrentIndex(2);
    // No tracks listed yet: the apply waits.
    world.loading()._apply_selected_audio_track_to_player_preview();
    EXPECT_TRUE(world.s()._pending_preview_audio_track_apply);
    // Loaded with two tracks: position 2 is beyond them, the last one is taken.
    player.scriptAudioTracks({QMediaMetaData(), QMediaMetaData()});
    world.loading().on_media_status(QMediaPlayer::LoadedMedia);
    // The flag is polled, so the test does not rely on the apply happening inside the slot call.
    ASSERT_TRUE(pump_until([&] { return !world.s()._pending_preview_audio_track_apply; }));
    // Two player tracks have indexes 0 and 1, so position 2 is limited to 1.
    EXPECT_EQ(player.activeAudioTrack(), 1);
}

TEST(Loading_AudioTracks, RealPlayerTakesTheChosenTrack)
{
    // The player is real; dialogs, tray and the startup update check are replaced or turned off so
    // that they don't interfere.
    WindowSeams seams = WindowSeams::real();
    seams.dialogs = std::make_shared<RecordingWindowDialogs>();
    seams.tray_available = [] { return false; };
    seams.startup_update_check = false;
    MainWindow w(false, seams);
    QCoreApplication::processEvents();
    const QString media = two_track_mkv();
    w.state().video_path = media;
    w.loading()._refresh_audio_track_options();
    ASSERT_EQ(w.ui().in_audio_track->count(), 2);
    // Placed after the count check, so the listing is tested whatever this macro decides about
    // playback.
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    w.state().player->setSource(QUrl::fromLocalFile(media));
    w.state().player->pause();
    // Chosen right after the source is set, so the choice may have to wait until the media is
    // ready. Position 1 is the player's track 1.
    w.ui().in_audio_track->setCurrentIndex(1);
    ASSERT_TRUE(pump_until([&] {
        return w.state()._media_ready && !w.state()._pending_preview_audio_track_apply &&
               w.state().player->activeAudioTrack() == 1;
    }, 20000));
    EXPECT_EQ(w.state().player->audioTracks().size(), 2);
}

// The popup of a two-track file opens tall enough for both entries: no
// scroll arrow covers "Track 2".
TEST(Loading_AudioTracks, TwoTrackPopupShowsBothEntries)
{
    LoadingWorld world;
    MainWindow &w = world.w();
    w.resize(1600, 1000);
    w.show();
    // The click and the popup need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QComboBox *box = w.ui().in_audio_track;
    world.s().video_path = two_track_mkv();
    world.loading()._refresh_audio_track_options();
    ASSERT_EQ(box->count(), 2);
    // Some styles place the popup by its current row, so both rows take a turn as the current one.
    for (int current : {0, 1}) {
        SCOPED_TRACE(current);
        box->setCurrentIndex(current);
        QTest::mouseClick(box, Qt::LeftButton);
        QAbstractItemView *view = box->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }, 3000));
        QTest::qWait(100);
        QStringList covered;
        // Qt's scroll arrows are a private class, found here by name. They belong to the popup
        // window and not to the view, hence the search from view->window().
        for (QWidget *child : view->window()->findChildren<QWidget *>())
            if (child->inherits("QComboBoxPrivateScroller") && child->isVisible())
                covered << QStringLiteral("scroll arrow at y %1").arg(child->y());
        for (int row = 0; row < 2; ++row) {
            // A row counts as shown when its whole rectangle lies inside the viewport.
            const QRect r = view->visualRect(view->model()->index(row, 0));
            if (!view->viewport()->rect().contains(r))
                covered << QStringLiteral("row %1 at y %2 h %3 in %4")
                               .arg(row)
                               .arg(r.y())
                               .arg(r.height())
                               .arg(view->viewport()->height());
        }
        // Comparing lists makes a failure print what was covered and where.
        EXPECT_EQ(covered, QStringList());
        box->hidePopup();
        // Lets the popup close before the next click is meant to open it again.
        QTest::qWait(50);
    }
}
