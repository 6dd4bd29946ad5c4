// Every control the export locks looks locked while it is, whatever it shows (a button, a tick
// box, a list, the Audio track box); the lock's end leaves locked what stays locked on its own
// (Word-level censor without the speech files); and a click on the Audio track box gives it the
// focus, so that Up and Down then choose its tracks.

#include "loading_world.h"


#include "ui/window/options/options_feature.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

QList<std::pair<QString, QWidget *>> locked_controls(WindowControls &ui)
{
    return {{"btn_open_video", ui.btn_open_video},
            {"btn_open_srt", ui.btn_open_srt},
            {"btn_add_selected", ui.btn_add_selected},
            {"btn_play_selected_ranges", ui.btn_play_selected_ranges},
            {"btn_clear_selection", ui.btn_clear_selection},
            {"btn_mark_start", ui.btn_mark_start},
            {"btn_mark_end", ui.btn_mark_end},
            {"btn_mask_draw", ui.btn_mask_draw},
            {"btn_remove_selected_range", ui.btn_remove_selected_range},
            {"btn_clear_ranges", ui.btn_clear_ranges},
            {"btn_reset", ui.btn_reset},
            {"btn_import_ranges", ui.btn_import_ranges},
            {"btn_export_ranges", ui.btn_export_ranges},
            {"chk_blur_standalone", ui.chk_blur_standalone},
            {"btn_blur_draw", ui.btn_blur_draw},
            {"btn_blur_mark_start", ui.btn_blur_mark_start},
            {"btn_blur_mark_end", ui.btn_blur_mark_end},
            {"btn_blur_add", ui.btn_blur_add},
            {"btn_blur_remove_range", ui.btn_blur_remove_range},
            {"btn_blur_clear_ranges", ui.btn_blur_clear_ranges},
            {"btn_blur_clear_mask", ui.btn_blur_clear_mask},
            {"btn_delete_selected_range", ui.btn_delete_selected_range},
            {"list_blur_ranges", ui.list_blur_ranges},
            {"chk_censor", ui.chk_censor},
            {"chk_word_level", ui.chk_word_level},
            {"chk_smart_review", ui.chk_smart_review},
            {"chk_mode_accurate", ui.chk_mode_accurate},
            {"chk_mode_fast", ui.chk_mode_fast},
            {"chk_keyframes", ui.chk_keyframes},
            {"btn_add_batch", ui.btn_add_batch},
            {"btn_add_batch_folder", ui.btn_add_batch_folder},
            {"btn_load_batch", ui.btn_load_batch},
            {"btn_export_batch", ui.btn_export_batch},
            {"btn_batch_up", ui.btn_batch_up},
            {"btn_batch_down", ui.btn_batch_down},
            {"btn_add_words_file", ui.btn_add_words_file},
            {"btn_edit_words", ui.btn_edit_words},
            {"list_batches", ui.list_batches},
            {"word_level_install_btn", ui.word_level_install_btn},
            {"btn_ffmpeg_install_inline", ui.btn_ffmpeg_install_inline},
            {"in_audio_track", ui.in_audio_track}};
}

} // namespace

TEST(Loading_ExportLock, EveryLockedControlIsDrawnLocked)
{
    LoadingWorld world;
    WindowControls &ui = world.w().ui();
    world.w().resize(1600, 1000);
    world.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&world.w()));
    // Something to show in each box and list.
    ui.in_audio_track->addItem("Track 1 (eng, aac)", 1);
    ui.in_audio_track->addItem("Track 2 (fre, aac)", 2);
    ui.list_batches->addItem("a.mp4  +  a.srt");
    ui.list_blur_ranges->addItem("00:00:01.000 - 00:00:02.000");
    const auto controls = locked_controls(ui);
    ASSERT_EQ(controls.size(), 41);
    world.loading().set_export_busy(true);
    int shown = 0;
    for (const auto &[name, control] : controls) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(control->isEnabled());
        // What is not on screen shows no look.
        if (!control->isVisibleTo(&world.w()))
            continue;
        ++shown;
        const QImage locked = control->grab().toImage();
        // The same control taking clicks, at the same moment.
        control->setEnabled(true);
        const QImage open = control->grab().toImage();
        control->setEnabled(false);
        EXPECT_NE(locked, open) << "drawn as if it took clicks";
    }
    EXPECT_GE(shown, 20);
    world.loading().set_export_busy(false);
}

TEST(Loading_ExportLock, TheLocksEndLeavesWordLevelLockedWithoutTheSpeechFiles)
{
    LoadingWorld world;
    WindowControls &ui = world.w().ui();
    world.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&world.w()));
    // No speech engine here: no whisperx and no managed runtime.
    ui.chk_censor->setChecked(true);
    world.w().options()._update_word_level_ui();
    ASSERT_TRUE(ui.chk_word_level->isVisible());
    ASSERT_FALSE(ui.chk_word_level->isEnabled());
    const QImage before = ui.chk_word_level->grab().toImage();
    for (int round = 0; round < 2; ++round) {
        world.loading().set_export_busy(true);
        EXPECT_FALSE(ui.chk_word_level->isEnabled());
        world.loading().set_export_busy(false);
        EXPECT_FALSE(ui.chk_word_level->isEnabled()) << "round " << round;
        EXPECT_EQ(ui.chk_word_level->grab().toImage(), before);
    }
}

TEST(Loading_AudioTrackBox, AClickGivesItTheFocusAndUpDownChooseTracks)
{
    LoadingWorld world;
    WindowControls &ui = world.w().ui();
    world.w().resize(1600, 1000);
    world.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&world.w()));
    QApplication::setActiveWindow(&world.w());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&world.w()));
    QComboBox *box = ui.in_audio_track;
    box->clear();
    box->addItem("Track 1 (eng, aac)", 1);
    box->addItem("Track 2 (fre, aac)", 2);
    box->setCurrentIndex(0);
    ASSERT_TRUE(box->isVisible());
    ASSERT_TRUE(box->isEnabled());
    ui.btn_play->setFocus();
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->view()->isVisible());
    ASSERT_TRUE(box->view()->hasFocus());
    // The list it opens is closed again with Escape; the window is active again and the focus
    // goes back to the box, as the display server does (the offscreen one leaves it nowhere).
    QTest::keyClick(box->view(), Qt::Key_Escape);
    ASSERT_TRUE(pump_until([&] { return !box->view()->isVisible(); }, 3000));
    world.w().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&world.w()));
    box->setFocus(Qt::PopupFocusReason);
    ASSERT_TRUE(box->hasFocus());
    // The hand-back as the display server reports it: from the popup's list to the box.
    emit qApp->focusChanged(box->view(), box);
    QTest::qWait(100);
    EXPECT_TRUE(box->hasFocus()) << (QApplication::focusWidget()
                                         ? QApplication::focusWidget()->metaObject()->className()
                                         : "none");
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Down);
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_TRUE(box->hasFocus());
}
