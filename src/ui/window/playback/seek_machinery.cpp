// Seeks from the timeline and the other playback parts: throttled scrubbing, direct paused seeks
// with their fallback, decoder priming and pre-roll.

#include "ui/window/playback/playback.h"

#include "model/python_semantics.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/preview_player.h"

#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace purlo {

namespace {

constexpr qint64 kPreRollThresholdMs = 120;
constexpr qint64 kPreRollDistanceMs = 220;
constexpr int kPrimePlayMs = 80;

} // namespace

void Playback::on_seek_requested(int pos_ms)
{
    WindowState &s = w_.state();
    if (!s.video_path || s.video_path->isEmpty())
        return;
    if (!s._media_ready) {
        bool usable = false;
        try {
            const QUrl source = s.player ? s.player->source() : QUrl();
            usable = source.isValid() && (source.isLocalFile() || !source.toString().isEmpty());
        } catch (...) {
            usable = false;
        }
        if (!usable)
            return;
    }
    if (s._scrubbing)
        _queue_seek(pos_ms);
    else
        _seek_now(pos_ms);
}

void Playback::on_scrub_state(bool active)
{
    WindowState &s = w_.state();
    s._scrubbing = active;
    if (active) {
        s._last_preview_seek_at = 0.0;
        s._scrub_seek_inflight = false;
        s._seek_timer->stop();
        return;
    }
    const qint64 final_ms = s._pending_seek_ms ? *s._pending_seek_ms : player_position(0);
    s._scrub_seek_inflight = false;
    s._seek_timer->stop();
    _flush_seek();
    _set_subtitle_for_ms(final_ms);
}

void Playback::_queue_seek(qint64 pos_ms)
{
    WindowState &s = w_.state();
    pos_ms = std::max<qint64>(0, pos_ms);
    forget_step_target();
    _cancel_pending_direct_paused_seek_fallback();
    s._pending_seek_ms = pos_ms;
    if (CutTimeline *timeline = w_.ui().timeline)
        timeline->setPosition(int(pos_ms));
    _set_position_label_ms(pos_ms);
    if (_blur_preview_tracks_playhead())
        w_.ranges()._update_blur_preview_visibility_for_ms(int(pos_ms));
    _drive_scrub_seek(false);
}

void Playback::_drive_scrub_seek(bool force)
{
    WindowState &s = w_.state();
    if (!s._scrubbing) {
        s._scrub_seek_inflight = false;
        return;
    }
    if (s._scrub_seek_inflight || s._preview_prime_inflight)
        return;
    if (!s._pending_seek_ms)
        return;
    // A key seek in flight is answered first; a settling player would hold the window.
    if (s._arrow_hold_seek_inflight || (s.player && s.player->isSettling())) {
        if (!settle_wait_timer_->isActive())
            settle_wait_timer_->start(10);
        return;
    }
    const qint64 target = std::max<qint64>(0, *s._pending_seek_ms);
    const qint64 current = player_position(-1);
    if (current == target) {
        s._pending_seek_ms.reset();
        return;
    }
    const double now = w_.now_s();
    if (!force) {
        const double elapsed = (now - s._last_preview_seek_at) * 1000.0;
        if (elapsed < s._seek_throttle_ms) {
            const int wait =
                std::max(1, int(py::round_half_even(double(s._seek_throttle_ms) - elapsed)));
            if (!s._seek_timer->isActive() || s._seek_timer->remainingTime() > wait)
                s._seek_timer->start(wait);
            return;
        }
    }
    s._seek_timer->stop();
    s._last_preview_seek_at = now;
    s._scrub_seek_inflight = true;
    s._pending_seek_ms.reset();
    if (frame_pacing())
        scrub_answer_timer_->start(kFramePacingAnswerMs);
    _set_player_position_stable(target);
}

void Playback::_flush_seek()
{
    WindowState &s = w_.state();
    if (!s._pending_seek_ms)
        return;
    if (s._scrubbing) {
        _drive_scrub_seek(true);
        return;
    }
    s._last_preview_seek_at = w_.now_s();
    const qint64 target = *s._pending_seek_ms;
    s._pending_seek_ms.reset();
    if (seek_busy()) {
        pace_seek(target);
        return;
    }
    _set_player_position_stable(target);
}

void Playback::_seek_now(qint64 pos_ms)
{
    WindowState &s = w_.state();
    pos_ms = std::max<qint64>(0, pos_ms);
    if (!stepping_)
        forget_step_target();
    s._seek_timer->stop();
    s._last_preview_seek_at = w_.now_s();
    s._scrub_seek_inflight = false;
    s._pending_seek_ms = pos_ms;

    if (CutTimeline *timeline = w_.ui().timeline)
        timeline->setPosition(int(pos_ms));
    _set_position_label_ms(pos_ms);
    if (_blur_preview_tracks_playhead())
        w_.ranges()._update_blur_preview_visibility_for_ms(int(pos_ms));

    const bool playing = player_playing();
    if (s._pending_direct_paused_seek_target_ms && !playing &&
        std::llabs(*s._pending_direct_paused_seek_target_ms - pos_ms) <= 1) {
        settle_ms_.reset();
        s._pending_seek_ms.reset();
        return;
    }
    _set_subtitle_for_ms(pos_ms);
    s._pending_seek_ms.reset();
    // One seek in flight: a later one only moves the target, which the
    // answer of the one in flight sends.
    if (seek_busy()) {
        pace_seek(pos_ms);
        return;
    }
    _cancel_pending_direct_paused_seek_fallback();
    _set_player_position_stable(pos_ms, !playing);
}

void Playback::_set_player_position_stable(qint64 target_ms, bool try_direct_paused_seek)
{
    WindowState &s = w_.state();
    PreviewPlayer *player = s.player;
    if (!player)
        return;
    const qint64 target = std::max<qint64>(0, target_ms);
    const qint64 current = player_position(0);
    const bool playing = player_playing();
    // Sent outside the key road: a key seek's answer no longer matches it.
    key_sent_ms_.reset();

    if (try_direct_paused_seek && !playing) {
        bool done = false;
        try {
            player->setPosition(target);
            done = true;
        } catch (...) {
            done = false;
        }
        if (done) {
            _arm_direct_paused_seek_fallback(target);
            return;
        }
    }
    _cancel_pending_direct_paused_seek_fallback();
    if (!playing && !s._preview_decoder_primed && _start_preview_seek_prime(target))
        return;
    if (!playing && std::llabs(target - current) >= kPreRollThresholdMs) {
        const qint64 pre = std::max<qint64>(0, target - kPreRollDistanceMs);
        if (pre != target) {
            try {
                player->setPosition(pre);
            } catch (...) {
            }
        }
    }
    player->setPosition(target);
}

void Playback::_arm_direct_paused_seek_fallback(qint64 target_ms)
{
    WindowState &s = w_.state();
    s._pending_direct_paused_seek_target_ms = std::max<qint64>(0, target_ms);
    s._direct_paused_seek_fallback_timer->start(
        std::max(1, s._direct_paused_seek_fallback_delay_ms));
}

void Playback::_cancel_pending_direct_paused_seek_fallback()
{
    WindowState &s = w_.state();
    if (s._direct_paused_seek_fallback_timer && s._direct_paused_seek_fallback_timer->isActive())
        s._direct_paused_seek_fallback_timer->stop();
    s._pending_direct_paused_seek_target_ms.reset();
}

void Playback::_on_direct_paused_seek_fallback_timeout()
{
    WindowState &s = w_.state();
    if (!s._pending_direct_paused_seek_target_ms)
        return;
    if (!s.video_path || s.video_path->isEmpty() || player_playing()) {
        _cancel_pending_direct_paused_seek_fallback();
        return;
    }
    const qint64 target = *s._pending_direct_paused_seek_target_ms;
    // The player is still decoding this very seek: wait for its frame
    // rather than start the decoding over.
    if (s.player && s.player->isSeekDecoding()) {
        _arm_direct_paused_seek_fallback(target);
        return;
    }
    _cancel_pending_direct_paused_seek_fallback();
    // A later target waits for this one: it is sent instead.
    if (_key_seek_target_ms()) {
        _drive_arrow_hold_seek();
        return;
    }
    _set_player_position_stable(target, false);
}

bool Playback::_start_preview_seek_prime(qint64 target_ms)
{
    WindowState &s = w_.state();
    s._preview_prime_target_ms = std::max<qint64>(0, target_ms);
    if (s._preview_prime_inflight)
        return true;
    s._preview_prime_inflight = true;

    std::optional<bool> prev_muted;
    try {
        if (s.audio)
            prev_muted = s.audio->isMuted();
    } catch (...) {
        prev_muted.reset();
    }
    s._preview_prime_prev_muted = prev_muted;
    if (prev_muted == false) {
        try {
            s.audio->setMuted(true);
        } catch (...) {
        }
    }
    try {
        if (!s.player)
            throw std::runtime_error("no player");
        s.player->play();
    } catch (...) {
        s._preview_prime_inflight = false;
        s._preview_decoder_primed = true;
        return false;
    }
    QTimer::singleShot(kPrimePlayMs, &w_, [this] { _finish_preview_seek_prime(); });
    return true;
}

void Playback::_finish_preview_seek_prime()
{
    WindowState &s = w_.state();
    if (!s._preview_prime_inflight)
        return;
    s._preview_prime_inflight = false;
    const qint64 target = std::max<qint64>(0, s._preview_prime_target_ms.value_or(0));
    s._preview_prime_target_ms.reset();
    if (player_playing()) {
        try {
            s.player->pause();
        } catch (...) {
        }
    }
    const std::optional<bool> muted = s._preview_prime_prev_muted;
    s._preview_prime_prev_muted.reset();
    if (muted && s.audio) {
        try {
            s.audio->setMuted(*muted);
        } catch (...) {
        }
    }
    s._preview_decoder_primed = true;
    // A later target, or a player still settling from the pause, goes the paced way.
    if (_key_seek_target_ms() || (s.player && s.player->isSettling())) {
        if (!_key_seek_target_ms())
            settle_ms_ = target;
        _drive_arrow_hold_seek();
        return;
    }
    _set_player_position_stable(target);
}

} // namespace purlo
