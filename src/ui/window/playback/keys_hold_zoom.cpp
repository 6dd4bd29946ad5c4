// The window's keys for the preview (Escape, Space, Left, Right), the accelerating arrow hold,
// the timeline's keyboard zoom and pan, and the gate of the marker shortcuts.

#include "ui/window/playback/playback.h"

#include "model/time_text.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/preview_player.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace purlo {

namespace {

constexpr int kFirstRepeatMs = 220;

bool is_arrow(const std::optional<int> &key)
{
    return key && (*key == Qt::Key_Left || *key == Qt::Key_Right);
}

bool text_field_has_focus()
{
    QWidget *focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus);
}

} // namespace

void Playback::keyPressEvent(QKeyEvent *event)
{
    try {
        if (w_.ranges()._handle_ctrl_mask_key_event(event, true)) {
            event->accept();
            return;
        }
        const int key = event->key();
        const bool plain = event->modifiers() == Qt::NoModifier;
        if (key == Qt::Key_Escape && plain && w_.ranges()._cancel_timeline_range_selection()) {
            event->accept();
            return;
        }
        if (key == Qt::Key_Space && plain) {
            if (text_field_has_focus()) {
                event->ignore();
                return;
            }
            toggle_play();
            event->accept();
            return;
        }
        if ((key == Qt::Key_Left || key == Qt::Key_Right) && plain) {
            if (text_field_has_focus()) {
                event->ignore();
                return;
            }
            if (!event->isAutoRepeat())
                _start_arrow_hold(key);
            event->accept();
            return;
        }
    } catch (...) {
    }
    // The base class handler of a main window ignores the key.
    event->ignore();
}

void Playback::keyReleaseEvent(QKeyEvent *event)
{
    try {
        if (w_.ranges()._handle_ctrl_mask_key_event(event, false)) {
            event->accept();
            return;
        }
        const int key = event->key();
        if ((key == Qt::Key_Left || key == Qt::Key_Right) && event->modifiers() == Qt::NoModifier) {
            if (!event->isAutoRepeat() && w_.state()._arrow_hold_key == key)
                _stop_arrow_hold();
            event->accept();
            return;
        }
    } catch (...) {
    }
    event->ignore();
}

void Playback::_start_arrow_hold(int key)
{
    WindowState &s = w_.state();
    s._arrow_hold_key = key;
    s._arrow_hold_started_at = w_.now_s();
    s._arrow_hold_target_ms = step_base_ms();
    // The hold takes over a released one's target.
    settle_ms_.reset();
    _step_frames(key == Qt::Key_Left ? -1 : 1, false, true);
    s._arrow_hold_timer->start(kFirstRepeatMs);
}

void Playback::_stop_arrow_hold()
{
    WindowState &s = w_.state();
    s._arrow_hold_timer->stop();
    // A tap released while the player still works on an earlier step: its
    // answer sends the last step, so the key never waits for the player.
    if (s._arrow_hold_target_ms && s.player &&
        (s._arrow_hold_seek_inflight ||
         std::llabs(player_position(-1) - *s._arrow_hold_target_ms) > half_step_tolerance()))
        settle_ms_ = *s._arrow_hold_target_ms;
    s._arrow_hold_key.reset();
    s._arrow_hold_started_at.reset();
    s._arrow_hold_target_ms.reset();
    if (settle_ms_)
        _drive_arrow_hold_seek();
    _set_subtitle_for_ms(player_position(0));
}

void Playback::_on_arrow_hold_tick()
{
    WindowState &s = w_.state();
    if (!is_arrow(s._arrow_hold_key)) {
        _stop_arrow_hold();
        return;
    }
    const double now = w_.now_s();
    if (!s._arrow_hold_started_at)
        s._arrow_hold_started_at = now;
    const double elapsed = std::max(0.0, now - *s._arrow_hold_started_at);
    const int direction = *s._arrow_hold_key == Qt::Key_Left ? -1 : 1;
    const int frames = 1 << std::min(7, int(std::floor(elapsed / 0.6)));
    _step_frames(direction * frames, false, true);
    const int halvings = std::min(1, int(std::floor(elapsed / 1.2)));
    const int interval = std::max(33, int(std::floor(90.0 / double(1 << halvings))));
    s._arrow_hold_timer->start(interval);
}

std::optional<qint64> Playback::_key_seek_target_ms() const
{
    const WindowState &s = w_.state();
    if (is_arrow(s._arrow_hold_key))
        return s._arrow_hold_target_ms;
    return settle_ms_;
}

void Playback::_drive_arrow_hold_seek()
{
    WindowState &s = w_.state();
    const std::optional<qint64> wanted = _key_seek_target_ms();
    // One seek at a time: the player's answer sends the next.
    if (s._arrow_hold_seek_inflight || !wanted || !s.player)
        return;
    // A direct paused seek or the priming in flight sends it when answered.
    if ((s._pending_direct_paused_seek_target_ms && !player_playing()) ||
        s._preview_prime_inflight)
        return;
    // A seek now would hold the window until the player has settled.
    if (s.player->isSettling()) {
        if (!settle_wait_timer_->isActive())
            settle_wait_timer_->start(10);
        return;
    }
    const qint64 target = *wanted;
    if (player_position(-1) == target) {
        settle_ms_.reset();
        return;
    }
    s._seek_timer->stop();
    s._pending_seek_ms.reset();
    s._arrow_hold_seek_inflight = true;
    // Released after this long without an answer, frames or not: a seek
    // that changes nothing is not reported.
    hold_answer_timer_->start(kFramePacingAnswerMs);
    key_sent_ms_ = target;
    s.player->setPosition(target);
}

void Playback::key_seek_answered(qint64 position_ms)
{
    WindowState &s = w_.state();
    s._arrow_hold_seek_inflight = false;
    hold_answer_timer_->stop();
    const std::optional<qint64> wanted = _key_seek_target_ms();
    if (!wanted)
        return;
    // A released hold ends with the answer to its own target, wherever the
    // player landed (the end of a source may have no frame there).
    const bool settled = settle_ms_ && key_sent_ms_ == settle_ms_;
    if (!settled && std::llabs(*wanted - position_ms) > half_step_tolerance()) {
        QTimer::singleShot(0, this, [this] { _drive_arrow_hold_seek(); });
        return;
    }
    if (settle_ms_) {
        // The window shows the target, so the next frame step starts there,
        // even where the player landed up to half a frame off it (as where
        // the priming's run left it).
        step_target_ms_ = *settle_ms_;
        step_target_source_ = w_.state().video_path.value_or(QString());
        settle_ms_.reset();
        _set_subtitle_for_ms(position_ms);
    }
}

void Playback::_zoom_timeline(int direction)
{
    CutTimeline *timeline = w_.ui().timeline;
    if (!timeline || timeline->duration_ms <= 0)
        return;
    std::optional<int> anchor;
    try {
        anchor = timeline->zoomAnchorForHoveredPoint();
    } catch (...) {
        anchor.reset();
    }
    if (!anchor) {
        try {
            if (!w_.state().player)
                throw std::runtime_error("no player");
            qint64 p = w_.state().player->position();
            if (p == 0)
                p = timeline->position_ms;
            anchor = int(std::max<qint64>(0, p));
        } catch (...) {
            anchor = timeline->position_ms;
        }
    }
    const double factor = direction > 0 ? timeline->zoomIn(anchor) : timeline->zoomOut(anchor);
    try {
        show_status(QStringLiteral("Timeline zoom: ") + QString::number(factor, 'g', 6) +
                        QStringLiteral("x"),
                    1200);
    } catch (...) {
    }
}

void Playback::_pan_timeline(int direction)
{
    CutTimeline *timeline = w_.ui().timeline;
    if (!timeline || timeline->duration_ms <= 0)
        return;
    const int start = timeline->panVisibleWindow(direction, 0.8);
    try {
        const qint64 end = qint64(start) + timeline->_visible_duration_ms();
        show_status(QStringLiteral("Timeline view: ") + ms_to_hms_ms(start) +
                        QStringLiteral(" - ") + ms_to_hms_ms(end),
                    1400);
    } catch (...) {
    }
}

bool Playback::_allow_marker_shortcuts()
{
    return !text_field_has_focus();
}

} // namespace purlo
