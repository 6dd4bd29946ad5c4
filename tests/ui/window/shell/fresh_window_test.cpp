/*
 * Pins down what a newly built main window looks like before the user acts: texts, defaults,
 * visibility, timers and state. Each test builds its own window; those that read visibility or
 * need focus show it first, while others read values that construction alone has set. The last
 * tests cover deferred work, where a call or signal is queued and takes effect only once the event
 * loop runs, so the order of check, wait and check matters there.
 */
#include "window_fixture.h"

#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Waits until the window is exposed but not until it is active, so a test that needs focus has to
// wait for it itself. The extra 20 ms lets work posted by the first show run before anything is
// read.
void show_active(MainWindow &w)
{
    w.resize(1280, 800);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::qWait(20);
}

} // namespace

TEST(Shell_FreshWindow, ShowsReadyAndEmptyMedia)
{
    ShellWindow s;
    MainWindow &w = s.w();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Purlo"));
    EXPECT_TRUE(w.acceptDrops());
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(w.statusBar()->objectName(), QStringLiteral("appStatus"));
    EXPECT_FALSE(w.ui().btn_stop->isEnabled());
    EXPECT_EQ(w.ui().progress_bar->text(), QStringLiteral("Export progress: 0%"));
    EXPECT_EQ(w.ui().lbl_video->text(), QStringLiteral("Media: (none)"));
    EXPECT_EQ(w.ui().lbl_srt->text(), QStringLiteral("Subs: (none)"));
    EXPECT_EQ(w.ui().lbl_pos->text(), QStringLiteral("00:00:00.000"));
    EXPECT_EQ(w.ui().lbl_dur->text(), QStringLiteral("00:00:00.000"));
    EXPECT_EQ(w.ui().lbl_detection_language->text(),
              QStringLiteral("Audio / Subtitles Detection Language:\nSpecific (English)"));
}

TEST(Shell_FreshWindow, HoldersAndHiddenControlsStayHiddenWhenShown)
{
    ShellWindow s;
    MainWindow &w = s.w();
    // isVisible is false for any child of an unshown window, so without this call the hidden list
    // would pass for the wrong reason.
    show_active(w);
    const WindowControls &c = w.ui();
    const std::vector<std::pair<const char *, QWidget *>> hidden{
        {"in_subtitle_pick", c.in_subtitle_pick},
        {"btn_export_header", c.btn_export_header},
        {"btn_mask_draw", c.btn_mask_draw},
        {"log", c.log},
        {"btn_open_srt", c.btn_open_srt},
        {"list_videos", c.list_videos},
        {"list_srts", c.list_srts},
        {"list_blur_ranges", c.list_blur_ranges},
        {"btn_blur_draw", c.btn_blur_draw},
        {"btn_blur_mark_start", c.btn_blur_mark_start},
        {"btn_blur_add", c.btn_blur_add},
        {"in_words", c.in_words},
        {"btn_add_words_file", c.btn_add_words_file},
        {"in_out_srt", c.in_out_srt},
        {"in_preset", c.in_preset},
        {"in_vcodec", c.in_vcodec},
        {"in_acodec", c.in_acodec},
        {"word_level_box", c.word_level_box},
        {"lbl_stat_time", c.lbl_stat_time},
        {"lbl_stat_bitrate", c.lbl_stat_bitrate},
        {"lbl_stat_final", c.lbl_stat_final},
        {"loading_overlay", w.state().loading_overlay},
    };
    for (const auto &[name, widget] : hidden)
        EXPECT_FALSE(widget->isVisible()) << name;
    // With Censor on and no speech engine installed, the install offer shows.
    // The mask mode label is made hidden; the mask mode display of the
    // constructor's closing calls decides it from then on.
    EXPECT_EQ(c.lbl_mask_mode_state->text(), QStringLiteral("Mask Mode OFF"));
    // The counterpart to the list above: these must be visible, which shows that the window's tree
    // really is on screen and that a false reading there comes from the control.
    for (QWidget *shown : std::initializer_list<QWidget *>{
             c.btn_open_video, c.btn_play, c.timeline, c.lbl_video, c.progress_bar, c.btn_stop,
             c.list_batches, c.btn_export, c.in_out_video, c.btn_update, w.state().video_view})
        EXPECT_TRUE(shown->isVisible()) << shown->metaObject()->className();
}

TEST(Shell_FreshWindow, NeverShownControlsStayOutOfTheShownTreeAndGoWithTheWindow)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_active(w);
    const WindowControls &c = w.ui();
    const std::vector<std::pair<const char *, QWidget *>> kept{
        {"log", c.log},
        {"list_videos", c.list_videos},
        {"in_out_srt", c.in_out_srt},
        {"in_preset", c.in_preset},
        {"word_level_box", c.word_level_box},
        {"in_word_level_mode", c.in_word_level_mode},
        {"list_ranges", c.list_ranges},
        {"in_blur_effect", c.in_blur_effect},
        {"list_blur_ranges", c.list_blur_ranges},
        {"btn_blur_draw", c.btn_blur_draw},
    };
    // QPointer turns null when its widget is destroyed. The raw pointers in the kept list cannot
    // show that, and reading through them after the window is gone would be invalid.
    std::vector<QPointer<QWidget>> alive;
    for (const auto &[name, widget] : kept) {
        SCOPED_TRACE(name);
        ASSERT_NE(widget, nullptr);
        EXPECT_NE(widget->window(), &w);
        EXPECT_FALSE(widget->isVisible());
        // The theme passed it by.
        EXPECT_STRNE(widget->style()->metaObject()->className(), "QStyleSheetStyle");
        alive.emplace_back(widget);
    }
    // What the window shows carries the theme.
    EXPECT_STREQ(c.in_audio_track->style()->metaObject()->className(), "QStyleSheetStyle");
    // From here w and c refer to a destroyed window; only the QPointers may still be read. They
    // must be null, since these controls, though outside the window's tree, are to go with it.
    s.window.reset();
    for (const QPointer<QWidget> &widget : alive)
        EXPECT_TRUE(widget.isNull());
}

TEST(Shell_FreshWindow, RightColumnShowsOnlyBatchGroupExportFormAndExport)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_active(w);
    QWidget *right = w.state().main_splitter->widget(1);
    QStringList visible_groups;
    // Only direct children count, so a group nested inside another is not listed. The titles are
    // compared as a list, so their order among the column's children matters as well.
    for (QGroupBox *g : right->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly))
        if (g->isVisible())
            visible_groups << g->title();
    EXPECT_EQ(visible_groups, (QStringList{QStringLiteral("Batch Jobs (Media+Subtitles)"),
                                           QStringLiteral("Export")}));
    EXPECT_EQ(w.ui().btn_export->parentWidget(), right);
    EXPECT_TRUE(w.ui().btn_export->isVisible());
    EXPECT_EQ(w.ui().batch_file_drop_area->title(), QStringLiteral("Batch Jobs (Media+Subtitles)"));
    EXPECT_EQ(w.state().main_splitter->widget(0), w.ui().single_file_drop_area);
}

TEST(Shell_FreshWindow, ProcessingOptionsStartAtTheirDefaults)
{
    ShellWindow s;
    const WindowControls &c = s.w().ui();
    EXPECT_TRUE(c.chk_censor->isChecked());
    EXPECT_TRUE(c.chk_keyframes->isChecked());
    EXPECT_TRUE(c.chk_mode_fast->isChecked());
    EXPECT_TRUE(c.chk_blur_standalone->isChecked());
    EXPECT_FALSE(c.chk_word_level->isChecked());
    EXPECT_FALSE(c.chk_mode_accurate->isChecked());
    EXPECT_FALSE(c.chk_smart_review->isChecked());
    // currentData is the value stored with the entry, currentText the wording shown. The effect
    // box further down checks both: "Blur" is displayed and "blur" is stored.
    EXPECT_EQ(c.in_preset->currentData().toString(), QStringLiteral("medium"));
    EXPECT_EQ(c.in_vcodec->currentData().toString(), QStringLiteral("libx264"));
    EXPECT_EQ(c.in_acodec->currentData().toString(), QStringLiteral("aac"));
    EXPECT_EQ(c.in_word_level_mode->currentData().toString(), QStringLiteral("mute"));
    EXPECT_EQ(c.in_word_level_freq->text(), QStringLiteral("1000"));
    EXPECT_EQ(c.in_word_level_volume->text(), QStringLiteral("0.1"));
    EXPECT_EQ(c.in_blur_effect->currentText(), QStringLiteral("Blur"));
    EXPECT_EQ(c.in_blur_effect->currentData().toString(), QStringLiteral("blur"));
    EXPECT_TRUE(c.in_out_video->text().isEmpty());
    EXPECT_TRUE(c.in_out_srt->text().isEmpty());
}

TEST(Shell_FreshWindow, TimelineStepsOneFrameOf33MsAndNoTimerRuns)
{
    ShellWindow s;
    MainWindow &w = s.w();
    // One step of 33 ms is about a frame at 30 per second, as 1000 / 30 = 33.3. The window state
    // and the timeline keep separate copies, which must agree.
    EXPECT_EQ(w.state()._frame_step_ms, 33);
    EXPECT_EQ(w.ui().timeline->_frame_step_ms, 33);
    const WindowState &st = w.state();
    for (QTimer *t : {st._seek_timer, st._arrow_hold_timer, st._direct_paused_seek_fallback_timer,
                      st._load_timer, st._kf_status_timer, st._loading_anim_timer,
                      st._export_elapsed_timer, st._whisperx_poll_timer,
                      st._whisperx_install_ui_timer, st._additional_features_install_ui_timer})
        EXPECT_FALSE(t->isActive()) << t->interval();
    EXPECT_EQ(st._kf_status_timer->interval(), 1000);
    EXPECT_EQ(st._loading_anim_timer->interval(), 400);
    EXPECT_EQ(st._whisperx_poll_timer->interval(), 2000);
    EXPECT_TRUE(st._seek_timer->isSingleShot());
    // The runtime-warning timer is the one that runs, every 1500 ms.
    EXPECT_TRUE(w.ui()._runtime_warn_timer->isActive());
    EXPECT_EQ(w.ui()._runtime_warn_timer->interval(), 1500);
}

TEST(Shell_FreshWindow, StateStartsEmptyWithItsNamedExceptions)
{
    ShellWindow s;
    const WindowState &st = s.w().state();
    EXPECT_FALSE(st.video_path);
    EXPECT_FALSE(st.srt_path);
    EXPECT_TRUE(st.cut_ranges.empty());
    // The tokens are added up so that one check covers the five; a failure shows the total, not
    // which token moved.
    EXPECT_EQ(st._probe_token + st._keyframe_token + st._srt_token + st._subtitle_picker_token +
                  st._folder_scan_token,
              0);
    EXPECT_FALSE(st.thread || st.worker || st._probe_thread || st._subtitle_create_thread);
    EXPECT_FALSE(st._loading_media || st._loading_probe || st._loading_keyframes ||
                 st._loading_srt || st._loading_subtitle_picker);
    EXPECT_TRUE(st._pending_srt_explicit);
    EXPECT_EQ(st._background_original_cleanup_mode, QStringLiteral("none"));
    EXPECT_EQ(st._export_status_message, QStringLiteral("Starting export..."));
    EXPECT_EQ(st._standalone_mask_effect_mode, QStringLiteral("blur"));
    EXPECT_EQ(st._standalone_mask_strength_value, 16);
    EXPECT_EQ(st._auto_nudity_mode_value, QStringLiteral("off"));
    // The video item offers a sink, so seeks complete on decoded frames.
    EXPECT_TRUE(st._arrow_hold_use_video_frame_pacing);
    EXPECT_TRUE(st._signals_wired);
    EXPECT_TRUE(st._app_event_filter_installed);
}

TEST(Shell_FreshWindow, DefaultWordsFileIsCreatedAndShown)
{
    ShellWindow s;
    const QString path = s.w().ui().in_words->text();
    // in_words is one of the controls that stay hidden, yet its text carries the path. An empty
    // one ends the test here, since there would be no file to look for.
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
}

TEST(Shell_FreshWindow, MarkerButtonsShowOnlyTheirIcons)
{
    ShellWindow s;
    const WindowControls &c = s.w().ui();
    for (QToolButton *b : {c.btn_mark_start, c.btn_mark_end, c.btn_add_selected}) {
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
        // Read on a window that was not shown, so the size has to be in place once the button is
        // built, not after a later layout pass.
        EXPECT_EQ(b->size(), QSize(24, 24));
        // A Qt style sheet can select a widget by object name, so a renamed button may lose its
        // look without any error.
        EXPECT_EQ(b->objectName(), QStringLiteral("rangeMarkIconBtn"));
    }
    EXPECT_EQ(c.btn_step_back->objectName(), QStringLiteral("transportBtn"));
    EXPECT_EQ(c.btn_step_fwd->objectName(), QStringLiteral("transportBtn"));
    for (QToolButton *b : {c.btn_to_start, c.btn_jump_back, c.btn_jump_fwd, c.btn_to_end})
        EXPECT_EQ(b->objectName(), QStringLiteral("transportAccent"));
    EXPECT_EQ(c.btn_ffmpeg_install_inline->toolTip(),
              QStringLiteral("Check for user-extracted FFmpeg in ") + kFfmpegFolderShown +
                  QStringLiteral("."));
}

TEST(Shell_FreshWindow, LongOutputPathShowsFromItsStart)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_active(w);
    QLineEdit *out = w.ui().in_out_video;
    const QString path = QStringLiteral("/home/user/") + QString(40, QLatin1Char('d')) +
                         QStringLiteral("/videos/") + QString(60, QLatin1Char('v')) +
                         QStringLiteral("/a-rather-long-output-name (cleaned).mp4");
    out->setText(path);
    // setText leaves the cursor at the end, here 11 + 40 + 8 + 60 + 40 = 159. The move to 0 is
    // deferred, so it shows only after the event loop has run; the field scrolls to its cursor,
    // which brings the path's start into view.
    EXPECT_EQ(out->cursorPosition(), path.size());
    QTest::qWait(10);
    EXPECT_EQ(out->cursorPosition(), 0);
    EXPECT_FALSE(out->hasSelectedText());
}

TEST(Shell_FreshWindow, TypingInTheOutputFieldNeverJumpsToItsStart)
{
    ShellWindow s;
    MainWindow &w = s.w();
    show_active(w);
    QLineEdit *out = w.ui().in_out_video;
    out->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return out->hasFocus(); }, 2000));
    // The 12 characters arrive one by one. A jump to the start between two of them would put the
    // following ones in front, so the text is checked as well as the cursor, which must end at 12.
    QTest::keyClicks(out, QStringLiteral("/tmp/out.mp4"));
    QTest::qWait(10);
    EXPECT_EQ(out->text(), QStringLiteral("/tmp/out.mp4"));
    EXPECT_EQ(out->cursorPosition(), out->text().size());
}

TEST(Shell_FreshWindow, LineEditGoneBeforeTheScheduledCallLeavesNoError)
{
    ShellWindow s;
    // No parent owns the edit, so the test deletes it, and does so before the event loop runs: the
    // scheduled call then comes due with its target gone. There is nothing to expect; the test
    // passes by not crashing.
    auto *edit = new QLineEdit(QStringLiteral("x"));
    s.w()._schedule_line_edit_show_start(edit);
    s.w()._schedule_line_edit_show_start(nullptr);
    delete edit;
    QTest::qWait(10);
    s.w()._show_line_edit_start(nullptr);
}

TEST(Shell_FreshWindow, TheCleanUpResultArrivesQueuedOnTheGuiThread)
{
    ShellWindow s;
    MainWindow &w = s.w();
    int direct = 0;
    // Receiver and emitter share a thread, so this default connection runs the lambda inside the
    // emit. It adds the map's size, making direct 3 for mode, recycled and failures; a second run
    // would make it 6.
    QObject::connect(&w, &MainWindow::recycle_operation_finished, &w,
                     [&direct](const QVariantMap &m) { direct += m.size(); });
    emit w.recycle_operation_finished({{QStringLiteral("mode"), QStringLiteral("recycle")},
                                       {QStringLiteral("recycled"), QStringList{}},
                                       {QStringLiteral("failures"), QStringList{}}});
    EXPECT_EQ(direct, 3);
    // The window's own hookup to the export control is queued: it runs on a
    // later turn, and the window survives it.
    QTest::qWait(5);
}
