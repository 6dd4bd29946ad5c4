#include "ui/window/playback/playback.h"

#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace purlo {

Playback::Playback(MainWindow &w) : QObject(&w), w_(w)
{
    // Owned here: the state and controls do not exist yet.
    scrub_answer_timer_ = new QTimer(this);
    scrub_answer_timer_->setSingleShot(true);
    connect(scrub_answer_timer_, &QTimer::timeout, this, [this] {
        WindowState &s = w_.state();
        if (!s._scrub_seek_inflight)
            return;
        s._scrub_seek_inflight = false;
        _drive_scrub_seek();
    });
    hold_answer_timer_ = new QTimer(this);
    hold_answer_timer_->setSingleShot(true);
    connect(hold_answer_timer_, &QTimer::timeout, this, [this] {
        WindowState &s = w_.state();
        if (!s._arrow_hold_seek_inflight)
            return;
        // Still decoding its frame: a seek sent now would wait for it.
        if (s.player && s.player->isSeekDecoding()) {
            hold_answer_timer_->start(kFramePacingAnswerMs);
            return;
        }
        key_seek_answered(player_position(0));
    });
    settle_wait_timer_ = new QTimer(this);
    settle_wait_timer_->setSingleShot(true);
    connect(settle_wait_timer_, &QTimer::timeout, this, [this] {
        if (w_.state()._scrubbing)
            _drive_scrub_seek();
        else
            _drive_arrow_hold_seek();
    });
}

qint64 Playback::player_position(qint64 on_failure) const
{
    PreviewPlayer *player = w_.state().player;
    if (!player)
        return on_failure;
    try {
        return player->position();
    } catch (...) {
        return on_failure;
    }
}

qint64 Playback::player_duration() const
{
    PreviewPlayer *player = w_.state().player;
    if (!player)
        return 0;
    try {
        return player->duration();
    } catch (...) {
        return 0;
    }
}

bool Playback::player_playing() const
{
    PreviewPlayer *player = w_.state().player;
    if (!player)
        return false;
    try {
        return player->playbackState() == QMediaPlayer::PlayingState;
    } catch (...) {
        return false;
    }
}

bool Playback::seek_busy() const
{
    const WindowState &s = w_.state();
    // A direct paused seek counts while paused only: playing drops it.
    return s._arrow_hold_seek_inflight ||
           (s._pending_direct_paused_seek_target_ms && !player_playing()) ||
           s._preview_prime_inflight || (s.player && s.player->isSettling());
}

void Playback::pace_seek(qint64 target_ms)
{
    settle_ms_ = std::max<qint64>(0, target_ms);
    _drive_arrow_hold_seek();
}

qint64 Playback::jump_base_ms() const
{
    return _key_seek_target_ms().value_or(player_position(0));
}

int Playback::half_step_tolerance() const
{
    return std::max(1, w_.state()._frame_step_ms / 2);
}

bool Playback::frame_pacing() const
{
    const WindowState &s = w_.state();
    return s._arrow_hold_use_video_frame_pacing && !s._audio_only_source;
}

void Playback::show_status(const QString &text, int timeout_ms)
{
    w_.statusBar()->showMessage(text, timeout_ms);
}

} // namespace purlo
