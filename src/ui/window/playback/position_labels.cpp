// The window follows the player: playhead, time labels, subtitle, mask preview, and the pacing of
// scrub and hold seeks by position reports when frames do not pace them.

#include "ui/window/playback/playback.h"

#include "model/time_text.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QTimer>

#include <cstdlib>

namespace purlo {

namespace {

bool arrow_key(const std::optional<int> &key)
{
    return key && (*key == Qt::Key_Left || *key == Qt::Key_Right);
}

} // namespace

void Playback::on_position(qint64 pos_ms)
{
    WindowState &s = w_.state();
    if (_skip_defined_cut_during_playback(pos_ms))
        return;
    const bool holding = arrow_key(s._arrow_hold_key);
    // While the arrow keys run ahead of the player, the playhead and the
    // time show where they go, not the step the player is still on.
    const std::optional<qint64> key_target = _key_seek_target_ms();
    const qint64 shown = key_target && !player_playing() ? *key_target : pos_ms;
    if (CutTimeline *timeline = w_.ui().timeline)
        timeline->setPosition(int(shown));
    _set_position_label_ms(shown);
    if (!s._scrubbing && !holding && !key_target)
        _set_subtitle_for_ms(pos_ms);
    if (_blur_preview_tracks_playhead())
        w_.ranges()._update_blur_preview_visibility_for_ms(int(shown));

    if (s._scrubbing && !frame_pacing()) {
        s._scrub_seek_inflight = false;
        if (s._pending_seek_ms && std::llabs(*s._pending_seek_ms - pos_ms) > half_step_tolerance())
            QTimer::singleShot(0, this, [this] { _drive_scrub_seek(); });
    }
    if ((holding || key_target || s._arrow_hold_seek_inflight) && !frame_pacing())
        key_seek_answered(pos_ms);
    _advance_range_preview(pos_ms);
}

void Playback::on_duration(qint64 dur_ms)
{
    if (CutTimeline *timeline = w_.ui().timeline)
        timeline->setDuration(int(dur_ms));
    _update_timeline_end_label();
    w_.ranges()._update_blur_ui_state();
}

void Playback::on_timeline_viewport_changed(int, int, bool)
{
    _update_timeline_end_label();
}

void Playback::_update_timeline_end_label()
{
    CutTimeline *timeline = w_.ui().timeline;
    qint64 end = 0;
    bool zoomed = false;
    try {
        if (timeline) {
            const CutTimeline::Viewport view = timeline->visibleViewportMs();
            end = view.end_ms;
            zoomed = view.zoomed;
        }
    } catch (...) {
        end = 0;
        zoomed = false;
    }
    if (!zoomed) {
        try {
            end = 0;
            if (timeline && timeline->duration_ms != 0)
                end = timeline->duration_ms;
            else
                end = player_duration();
        } catch (...) {
            end = 0;
        }
    }
    if (QLabel *label = w_.ui().lbl_dur)
        label->setText(ms_to_hms_ms(end));
}

void Playback::_set_position_label_ms(qint64 pos_ms)
{
    const QString text = ms_to_hms_ms(pos_ms);
    WindowControls &ui = w_.ui();
    if (text == ui._last_pos_label_text)
        return;
    ui._last_pos_label_text = text;
    if (ui.lbl_pos)
        ui.lbl_pos->setText(text);
}

bool Playback::_blur_preview_tracks_playhead()
{
    WindowState &s = w_.state();
    WindowControls &ui = w_.ui();
    try {
        if (!ui.chk_blur_standalone || !ui.chk_blur_standalone->isChecked())
            return false;
    } catch (...) {
        return false;
    }
    try {
        if (s._pending_blur_mask_context)
            return true;
    } catch (...) {
    }
    try {
        if (VideoGraphicsView *view = s.video_view)
            if (view->blurDrawEnabled() || view->hasBlurMask() || view->hasBlurReferenceMask() ||
                view->hasActiveBlurStroke())
                return true;
    } catch (...) {
    }
    try {
        if (ui.list_blur_ranges && ui.list_blur_ranges->currentRow() >= 0)
            return true;
    } catch (...) {
    }
    return w_.ranges()._has_requested_blur_ranges(s.blur_ranges);
}

} // namespace purlo
