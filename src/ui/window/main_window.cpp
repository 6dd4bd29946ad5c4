/*
 * Builds the main window in a fixed order and takes it down again. The feature objects come first,
 * because the timers, the player's view and the signal connections made afterwards take them as
 * receivers or hosts. Widgets and timers are kept in state_, which the features reach through the
 * window. On the way out, threads are let go and signals are blocked while the members are still
 * whole. The seams given at construction supply the player, the audio output and the dialogs, and
 * can veto single operations.
 */
#include "ui/window/main_window.h"

#include "model/app_constants.h"
#include "model/processing_defaults.h"
#include "services/icons.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/batch/batch_export.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/batch/pre_export_checks.h"
#include "ui/window/export_control/export_control.h"
#include "ui/window/help/help_dialogs.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/subtitle_creation/subtitle_creation.h"
#include "ui/window/updates/install_feature.h"
#include "ui/window/updates/update_feature.h"
#include "ui/window/words/word_actions.h"

#include <QApplication>
#include <QGraphicsVideoItem>
#include <QLabel>
#include <QStackedLayout>
#include <QTimer>
#include <QVideoSink>

namespace purlo {

// The body calls make_player and make_audio without a null check, so they have to be set in what
// withRealDefaults() returns. startup_step and operation_probe are tested before use and may stay
// empty.
MainWindow::MainWindow(bool start_minimized_to_tray, WindowSeams seams)
    : QMainWindow(nullptr), seams_(seams.withRealDefaults())
{
    setWindowTitle(APP_NAME);
    setAcceptDrops(true);

    // The feature objects only keep the window here; the timers, controls
    // and hookups made below reach their slots.
    help_ = new HelpDialogs(*this);
    loading_ = new MediaLoading(*this);
    intake_ = new MediaIntake(*this);
    playback_ = new Playback(*this);
    ranges_ = new RangeEditing(*this);
    export_control_ = new ExportControl(*this);
    subtitle_creation_ = new SubtitleCreation(*this);
    words_ = new WordActions(*this);
    batch_list_ = new BatchList(*this);
    batch_export_ = new BatchExport(*this);
    pre_export_checks_ = new PreExportChecks(*this);
    options_ = new OptionsFeature(*this);
    updates_ = new UpdateFeature(*this);
    installs_ = new InstallFeature(*this);

    state_._start_minimized_to_tray = start_minimized_to_tray;
    state_._standalone_mask_effect_mode = STANDALONE_MASK_EFFECT_DEFAULT;
    state_._standalone_mask_strength_value = STANDALONE_BLUR_STRENGTH_DEFAULT;
    state_._auto_nudity_mode_value = AUTO_NUDITY_MODE_DEFAULT;
    // Queued, so the slot runs from the event loop of the receiver's thread even when a clean-up
    // thread emits the signal.
    connect(this, &MainWindow::recycle_operation_finished, export_control_,
            &ExportControl::_on_background_recycle_finished, Qt::QueuedConnection);

    // Called after a stage has run, so the name reported is that of finished work.
    const auto step = [this](const char *name) {
        if (seams_.startup_step)
            seams_.startup_step(name);
    };
    step("feature objects");
    _make_timers();
    state_.lbl_app_title = new QLabel(APP_NAME, this);
    state_.lbl_app_title->setObjectName(QStringLiteral("appTitle"));
    state_._kf_status_timer = new QTimer(this);
    state_._kf_status_timer->setInterval(1000);
    connect(state_._kf_status_timer, &QTimer::timeout, loading_,
            &MediaLoading::_refresh_keyframe_status);
    step("timers");
    _make_preview();
    step("preview");

    _make_controls();
    step("controls");
    _make_layout();
    step("layout, theme, tray, options");
    _make_constructor_hookups();
    step("constructor hookups");

    _update_setup_buttons();
    step("wiring and setup buttons");
    // A zero timer fires when the event loop next runs, which refreshes the buttons a second time
    // after the work queued so far. With the window as context object, the call is dropped if the
    // window goes first.
    QTimer::singleShot(0, this, [this] { _update_setup_buttons(); });
    ranges_->_update_blur_ui_state();
    ranges_->_sync_blur_preview_effect_mode();
    step("mask state");
    // Last: the icon is drawn beside the making of the window.
    setWindowIcon(app_icon());
}

MainWindow::~MainWindow()
{
    // qApp is null once the application object is gone. The filter is taken off by hand at the
    // start, so that no application event enters eventFilter while the members are being
    // destroyed.
    if (qApp && state_._app_event_filter_installed)
        qApp->removeEventFilter(this);
    // The originals clean-up thread emits on this window only while it lives.
    if (export_control_)
        export_control_->_mark_window_gone();
    _let_go_of_running_threads();
    // The state and controls go before the base class deletes the children:
    // nothing a control or timer emits while it goes may reach the hookups.
    // Jobs keep their signals, so their own clean-up still runs.
    for (QWidget *child : findChildren<QWidget *>())
        child->blockSignals(true);
    // findChildren follows parent links down from the window, so widgets under never_shown need a
    // pass of their own when that holder is not among its children.
    if (ui_.never_shown)
        for (QWidget *child : ui_.never_shown->findChildren<QWidget *>())
            child->blockSignals(true);
    for (QTimer *timer : findChildren<QTimer *>())
        timer->blockSignals(true);
}

// The choice is made at each call from _shutdown_started. A reference kept from before the
// shutdown would still lead to the real dialogs, so ask again for every box. The dismissing object
// is made on first need and then reused.
WindowDialogs &MainWindow::dialogs()
{
    if (!state_._shutdown_started)
        return *seams_.dialogs;
    if (!dismissing_dialogs_)
        dismissing_dialogs_ = std::make_unique<DismissingWindowDialogs>();
    return *dismissing_dialogs_;
}

bool MainWindow::_probe(const QString &operation, const QVariantList &values)
{
    return !seams_.operation_probe || seams_.operation_probe(operation, values);
}

void MainWindow::on_selection_changed(double, double) {}

void MainWindow::_make_timers()
{
    // Takes the pointer by reference, so the field in state_ itself is filled. No timer is started
    // here; each fires once per start.
    auto single_shot = [this](QTimer *&slot, auto receiver, auto method) {
        slot = new QTimer(this);
        slot->setSingleShot(true);
        connect(slot, &QTimer::timeout, receiver, method);
    };
    single_shot(state_._seek_timer, playback_, &Playback::_flush_seek);
    single_shot(state_._arrow_hold_timer, playback_, &Playback::_on_arrow_hold_tick);
    single_shot(state_._direct_paused_seek_fallback_timer, playback_,
                &Playback::_on_direct_paused_seek_fallback_timeout);
    single_shot(state_._load_timer, loading_, &MediaLoading::_flush_pending_load);
}

void MainWindow::_make_preview()
{
    state_.player = seams_.make_player(this);
    state_.audio = seams_.make_audio(this);
    state_.player->setAudioOutput(state_.audio);
    loading_->_ensure_preview_audio_output();

    if (qApp)
        connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::_on_app_about_to_quit);

    state_.video_view = new VideoGraphicsView(this);
    state_.video_view->setMaskEditingHost(ranges_);
    state_.video_view->setFileDropHost(intake_);
    loading_->_bind_preview_video_output(state_.player);

    // The video item offers a sink, so seeks may complete on decoded frames;
    // it is made with the first media, and its frames are heard from then.
    state_._arrow_hold_use_video_frame_pacing = true;
    // Runs for every video item the view makes, so a replacement item is heard too. The connection
    // to an old sink ends when that sink is destroyed.
    connect(state_.video_view, &VideoGraphicsView::videoItemMade, playback_,
            [this](QGraphicsVideoItem *item) {
                connect(item->videoSink(), &QVideoSink::videoFrameChanged, playback_,
                        &Playback::_on_video_frame_changed);
            });

    state_.lbl_drop_hint = new QLabel(
        QStringLiteral("Upload a media file. Subtitle will be auto-detected or selected."));
    state_.lbl_drop_hint->setObjectName(QStringLiteral("dropHint"));
    state_.lbl_drop_hint->setAlignment(Qt::AlignCenter);
    state_.loading_overlay = new QLabel(QString());
    state_.loading_overlay->setObjectName(QStringLiteral("loadingOverlay"));
    state_.loading_overlay->setAlignment(Qt::AlignCenter);
    // The overlay lies in the same stack as the view, so without this it would take the mouse
    // events meant for the view.
    state_.loading_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    state_.loading_overlay->setStyleSheet(
        QStringLiteral("background: transparent; color: transparent;"));
    state_.loading_overlay->hide();

    // Made without a parent. Its layout makes the view and the overlay its children, so whoever
    // places this widget comes to own all three.
    state_.video_stack = new QWidget;
    state_.video_stack->setMinimumSize(0, 0);
    state_.video_stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    state_.video_stack_l = new QStackedLayout(state_.video_stack);
    // The default mode would show only the current widget, and the overlay could not appear
    // together with the video.
    state_.video_stack_l->setStackingMode(QStackedLayout::StackAll);
    state_.video_stack_l->setContentsMargins(0, 0, 0, 0);
    state_.video_stack_l->addWidget(state_.video_view);
    state_.video_stack_l->addWidget(state_.loading_overlay);

    auto repeating = [this](QTimer *&slot, int interval, auto receiver, auto method) {
        slot = new QTimer(this);
        slot->setInterval(interval);
        connect(slot, &QTimer::timeout, receiver, method);
    };
    repeating(state_._loading_anim_timer, 400, loading_, &MediaLoading::_tick_loading_anim);
    repeating(state_._export_elapsed_timer, 1000, export_control_,
              &ExportControl::_refresh_export_elapsed_status);
    repeating(state_._whisperx_poll_timer, 2000, installs_,
              &InstallFeature::_poll_whisperx_install);
    repeating(state_._whisperx_install_ui_timer, 250, installs_,
              &InstallFeature::_poll_whisperx_install_progress);
    repeating(state_._additional_features_install_ui_timer, 250, installs_,
              &InstallFeature::_poll_additional_features_install_progress);
}

} // namespace purlo
