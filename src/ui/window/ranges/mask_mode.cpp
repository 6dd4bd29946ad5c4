// Mask Mode: the Mask Mode and Draw Mask buttons, the mask stage check box,
// held Ctrl, the mode label and the enabled state of the mask controls.

#include "ui/window/ranges/range_editing.h"

#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/ranges_internal.h"
#include "ui/window/updates/install_feature.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

#include <exception>

namespace purlo {

using namespace ranges_detail;

namespace {

// Turns a held Ctrl key, the Mask Mode button and the Draw Mask button into one drawing state.
// Ctrl drives the Mask Mode button, whose handler drops the selections and passes the state to the
// Draw Mask button; that button's handler switches drawing in the video view. Turning on is
// refused during an export, without the masking runtime or without loaded media, and a refusal
// resets the buttons with signals blocked. Strokes left on the canvas without a range are marked
// pending, which keeps the preview from wiping them.
void set_checked_quietly(QAbstractButton *button, bool checked)
{
    if (!button)
        return;
    try {
        // With signals blocked the button changes its look but sends no toggled signal, so a
        // toggle handler can correct a button without being entered again. The block ends with the
        // try scope.
        const QSignalBlocker blocker(button);
        button->setChecked(checked);
    } catch (const std::exception &) {
    }
}

bool is_checked(const QAbstractButton *button)
{
    return button && button->isChecked();
}

} // namespace

// A path alone is not enough, since masks are placed in time: the timeline must have a length
// above zero and the media must be flagged ready.
bool RangeEditing::_can_use_mask_mode()
{
    const WindowState &s = w_.state();
    const CutTimeline *t = w_.ui().timeline;
    return s.video_path.has_value() && t && t->duration_ms > 0 && s._media_ready;
}

// Wider than the two buttons: pending strokes or a single start or end mark also count, so a
// half-made mask range keeps the timeline in mask drafting after drawing is switched off.
bool RangeEditing::_mask_marker_mode_active()
{
    const WindowState &s = w_.state();
    const WindowControls &c = w_.ui();
    // The runtime check walks the file system; it is asked only when a mask
    // state is on, which it rarely is (a window losing focus asks here once
    // for each of its widgets).
    const bool mask_state = is_checked(c.btn_blur_draw) || is_checked(c.btn_mask_draw) ||
                            s._pending_blur_mask_context || s._blur_mark_start_s.has_value() ||
                            s._blur_mark_end_s.has_value();
    return mask_state && w_.installs()._masking_runtime_ready();
}

void RangeEditing::_update_mask_mode_indicator()
{
    const WindowControls &c = w_.ui();
    // The label follows the buttons alone, while the timeline follows the wider test. With a start
    // mark set, both buttons off and the runtime ready, the label reads OFF and the timeline still
    // drafts a mask.
    const bool active = is_checked(c.btn_blur_draw) || is_checked(c.btn_mask_draw);
    try {
        if (c.lbl_mask_mode_state) {
            c.lbl_mask_mode_state->setVisible(true);
            c.lbl_mask_mode_state->setText(active ? QStringLiteral("Mask Mode ON")
                                                  : QStringLiteral("Mask Mode OFF"));
        }
    } catch (const std::exception &) {
    }
    try {
        if (c.timeline)
            c.timeline->setDraftRangeMode(_mask_marker_mode_active() ? QStringLiteral("mask")
                                                                     : QStringLiteral("cut"));
    } catch (const std::exception &) {
    }
}

bool RangeEditing::_handle_ctrl_mask_key_event(QKeyEvent *event, bool pressed)
{
    if (!event)
        return false;
    // A held key sends repeated presses. Dropping them leaves one press and one release per hold,
    // so a refusal is not announced over and over.
    if (event->isAutoRepeat())
        return false;
    if (event->key() != Qt::Key_Control)
        return false;
    WindowState &s = w_.state();
    if (s._export_busy)
        return false;
    if (pressed) {
        // Shortcuts are checked on the press alone. The release skips this check, so a mode
        // started with Ctrl can still end if the conditions changed while the key was down.
        if (!w_.playback()._allow_marker_shortcuts())
            return false;
        _set_ctrl_mask_mode_active(true, true);
        return true;
    }
    // Read before switching off, because the next call clears the hold flag and unchecks the
    // button this test looks at. Releasing Ctrl also ends a mode that was started with a click.
    const bool had_mask_mode = s._ctrl_mask_mode_held || _mask_marker_mode_active();
    _set_ctrl_mask_mode_active(false);
    return had_mask_mode;
}

bool RangeEditing::_set_ctrl_mask_mode_active(bool enabled, bool show_warning)
{
    WindowState &s = w_.state();
    bool target = enabled;
    // The checks lower the request to off and do not return early, so a refused request still runs
    // the switch-off below and releases a mode that was on.
    if (s._export_busy || s._reset_in_progress)
        target = false;
    if (target && !w_.installs()._masking_runtime_ready()) {
        if (show_warning)
            status(w_.installs()._additional_features_options_message(QStringLiteral("Masking")),
                   3200);
        target = false;
    }
    if (target && !_can_use_mask_mode()) {
        if (show_warning)
            status(QStringLiteral("Load media first to enable mask mode."), 1800);
        target = false;
    }
    s._ctrl_mask_mode_held = target;
    QToolButton *mode = w_.ui().btn_mask_draw;
    if (mode && mode->isChecked() != target) {
        // Makes _on_blur_draw_toggled leave out its enabled and disabled messages while Ctrl
        // drives the button. The flag is dropped on the exception path too, or later clicks would
        // stay silent.
        s._suppress_mask_mode_status = true;
        try {
            mode->setChecked(target);
        } catch (...) {
            s._suppress_mask_mode_status = false;
            throw;
        }
        s._suppress_mask_mode_status = false;
    }
    _update_mask_mode_indicator();
    return target;
}

void RangeEditing::_notify_blur_stroke_committed()
{
    // Tells the preview and the merge step that the canvas holds strokes not yet stored with a
    // range.
    w_.state()._pending_blur_mask_context = true;
}

void RangeEditing::set_draw_off_quietly()
{
    if (VideoGraphicsView *view = w_.state().video_view)
        view->setBlurDrawEnabled(false);
}

void RangeEditing::_on_mask_draw_toggled(bool enabled)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    if (enabled) {
        // Both buttons go back quietly, because a normal uncheck would run the switch-off path,
        // which stores state and reports that drawing was disabled.
        const auto refuse = [&] {
            set_checked_quietly(c.btn_mask_draw, false);
            set_checked_quietly(c.btn_blur_draw, false);
            set_draw_off_quietly();
            s._ctrl_mask_mode_held = false;
        };
        if (s._export_busy) {
            refuse();
            _update_mask_mode_indicator();
            status(QStringLiteral("Export in progress. Stop or wait."), 1800);
            return;
        }
        if (!w_.installs()._masking_runtime_ready()) {
            refuse();
            _update_mask_mode_indicator();
            w_.installs()._prompt_install_additional_features(QStringLiteral("Masking"));
            return;
        }
        if (!_can_use_mask_mode()) {
            refuse();
            status(QStringLiteral("Load media first to enable mask mode."), 1800);
            _update_mask_mode_indicator();
            return;
        }
        // Read before the selection is cleared, because it tells whether a stored range was being
        // shown. If so, the canvas is wiped below and the new mask does not start from the old
        // one; without a selected row the canvas is left alone here.
        const int noted = c.list_blur_ranges ? c.list_blur_ranges->currentRow() : -1;
        quiet_row(c.list_blur_ranges, -1);
        try {
            if (c.timeline)
                c.timeline->setSelectedBlurIndex(-1);
        } catch (const std::exception &) {
        }
        quiet_row(c.list_ranges, -1);
        try {
            if (c.timeline)
                c.timeline->setSelectedCutIndex(-1);
        } catch (const std::exception &) {
        }
        if (noted >= 0 && s.video_view)
            s.video_view->clearBlurMask();
        // A one-shot request, collected by _consume_pending_new_blur_mask_clear. Picking a range
        // in the list cancels it.
        s._blur_clear_on_next_draw = true;
        s._pending_blur_mask_context = false;
    }
    try {
        // The Draw Mask button's handler does the actual switching. It sets the Mask Mode button
        // quietly in return, so the two do not bounce.
        if (c.btn_blur_draw && c.btn_blur_draw->isChecked() != enabled)
            c.btn_blur_draw->setChecked(enabled);
    } catch (const std::exception &) {
    }
    _update_blur_preview_visibility_for_ms();
    _update_mask_mode_indicator();
}

void RangeEditing::_on_blur_draw_toggled(bool enabled)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    if (enabled) {
        const auto refuse = [&] {
            set_checked_quietly(c.btn_blur_draw, false);
            set_draw_off_quietly();
            s._ctrl_mask_mode_held = false;
        };
        if (s._export_busy) {
            refuse();
            _update_mask_mode_indicator();
            status(QStringLiteral("Export in progress. Stop or wait."), 1800);
            return;
        }
        if (!w_.installs()._masking_runtime_ready()) {
            refuse();
            _update_mask_mode_indicator();
            w_.installs()._prompt_install_additional_features(QStringLiteral("Masking"));
            return;
        }
        if (!_can_use_mask_mode()) {
            status(QStringLiteral("Load media first to enable mask mode."), 1800);
            refuse();
            _update_mask_mode_indicator();
            return;
        }
        // Mask Mode can be clicked while the stage check box is off. The box has to be on for
        // drawing, since the preview hides the mask and cancels the active stroke without it.
        if (c.chk_blur_standalone && !c.chk_blur_standalone->isChecked())
            c.chk_blur_standalone->setChecked(true);
    }
    if (s.video_view)
        s.video_view->setBlurDrawEnabled(enabled);
    set_checked_quietly(c.btn_mask_draw, enabled);
    if (!enabled) {
        const int row = c.list_blur_ranges ? c.list_blur_ranges->currentRow() : -1;
        if (row >= 0 && row < int(s.blur_ranges.size())) {
            _merge_pending_canvas_mask_into_selected_blur_range();
        } else if (row < 0 && s.video_view &&
                   blur_mask_payload_has_strokes(
                       normalized_blur_mask_payload(s.video_view->blurMaskPayload()))) {
            // With no range to own them, the strokes stay on the canvas as pending. This must come
            // before the preview update below, which clears the canvas when drawing is off, no row
            // is selected and nothing is pending.
            s._pending_blur_mask_context = true;
        }
    }
    _update_blur_preview_visibility_for_ms();
    if (!enabled && s.video_path)
        _store_current_blur_state();
    _update_mask_mode_indicator();
    if (!s._suppress_mask_mode_status) {
        if (enabled)
            status(QStringLiteral("Blur mask draw mode enabled."), 1800);
        else
            status(QStringLiteral("Blur mask draw mode disabled."), 1200);
    }
}

void RangeEditing::_on_blur_standalone_toggled(bool enabled)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    if (enabled && !w_.installs()._masking_runtime_ready()) {
        set_checked_quietly(c.chk_blur_standalone, false);
        w_.installs()._prompt_install_additional_features(QStringLiteral("Masking"));
        return;
    }
    // Drawing ends quietly here, so _on_blur_draw_toggled does not do its own merge. The store
    // call at the end does it instead, for pending strokes with a range selected.
    if (!enabled && is_checked(c.btn_blur_draw)) {
        set_checked_quietly(c.btn_blur_draw, false);
        set_draw_off_quietly();
        set_checked_quietly(c.btn_mask_draw, false);
    }
    _update_blur_preview_visibility_for_ms();
    _update_blur_ui_state();
    if (s.video_path)
        _store_current_blur_state();
}

void RangeEditing::_update_blur_ui_state()
{
    WindowControls &c = w_.ui();
    if (!c.chk_blur_standalone)
        return;
    WindowState &s = w_.state();
    const bool R = w_.installs()._masking_runtime_ready();
    const bool U = _can_use_mask_mode();
    const bool B = s._export_busy;
    const bool S = c.chk_blur_standalone->isChecked();
    // Example: media loaded, runtime ready, no export and the box off give marker_enabled true and
    // base_enabled false. Mask Mode can then be clicked, which turns the box on, while Draw Mask
    // and the mask list stay disabled.
    const bool base_enabled = S && !B && U;
    const bool marker_enabled = !B && U && R;
    const auto enable = [](QWidget *widget, bool on) {
        try {
            if (widget)
                widget->setEnabled(on);
        } catch (const std::exception &) {
        }
    };
    // Does not depend on media, so the stage can be chosen before a video is loaded.
    enable(c.chk_blur_standalone, !B && R);
    enable(c.btn_mask_draw, marker_enabled);
    enable(c.btn_delete_selected_range, marker_enabled);
    for (QWidget *widget : std::initializer_list<QWidget *>{
             c.btn_blur_draw, c.btn_blur_mark_start, c.btn_blur_mark_end, c.btn_blur_add,
             c.in_blur_effect, c.btn_blur_remove_range, c.btn_blur_clear_ranges,
             c.btn_blur_clear_mask, c.list_blur_ranges})
        enable(widget, base_enabled);
    if (!R) {
        s._ctrl_mask_mode_held = false;
        s._pending_blur_mask_context = false;
    }
    // Disabling a checked button leaves it checked, so drawing is ended explicitly once its
    // conditions are gone, for example when an export is running. The pending flag goes too, which
    // lets the preview clear unowned strokes.
    if (!base_enabled && is_checked(c.btn_blur_draw)) {
        set_checked_quietly(c.btn_blur_draw, false);
        set_draw_off_quietly();
        s._ctrl_mask_mode_held = false;
        s._pending_blur_mask_context = false;
    }
    // Draw Mask is the reference here, and Mask Mode is made to match it after the corrections
    // above.
    if (c.btn_mask_draw)
        set_checked_quietly(c.btn_mask_draw, is_checked(c.btn_blur_draw));
    _update_blur_preview_visibility_for_ms();
    _update_mask_mode_indicator();
}

} // namespace purlo
