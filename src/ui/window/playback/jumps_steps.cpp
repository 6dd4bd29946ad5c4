// The transport buttons: start, end, one-minute jumps and frame steps. Jumps keep the player's
// state; frame steps pause. Both go through the seek machinery and its one seek in flight.

#include "ui/window/playback/playback.h"

#include "ui/widgets/cut_timeline.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/preview_player.h"

#include <algorithm>

namespace purlo {

void Playback::seek_to_start()
{
    if (w_.state().player)
        _seek_now(0);
}

void Playback::seek_to_end()
{
    PreviewPlayer *player = w_.state().player;
    if (!player)
        return;
    const qint64 d = player->duration();
    if (d > 0)
        _seek_now(d);
}

void Playback::jump_back()
{
    if (!w_.state().player)
        return;
    _seek_now(std::max<qint64>(0, jump_base_ms() - _jump_ms()));
}

void Playback::jump_forward()
{
    PreviewPlayer *player = w_.state().player;
    if (!player)
        return;
    const qint64 d = player->duration();
    qint64 target = jump_base_ms() + _jump_ms();
    if (d > 0)
        target = std::min(d, target);
    _seek_now(target);
}

void Playback::step_back_frame()
{
    _step_frames(-1);
}

void Playback::step_forward_frame()
{
    _step_frames(1);
}

int Playback::_jump_ms()
{
    return w_.ui()._jump_ms_default;
}

void Playback::_step_frames(int frame_delta, bool sync_ui, bool use_hold_target)
{
    WindowState &s = w_.state();
    PreviewPlayer *player = s.player;
    if (frame_delta == 0 || !player)
        return;
    if (player->playbackState() == QMediaPlayer::PlayingState)
        player->pause();
    const qint64 base =
        use_hold_target && s._arrow_hold_target_ms ? *s._arrow_hold_target_ms : step_base_ms();
    const qint64 d = player->duration();
    qint64 target = base + qint64(s._frame_step_ms) * frame_delta;
    target = std::max<qint64>(0, target);
    if (d > 0)
        target = std::min(d, target);
    if (use_hold_target)
        s._arrow_hold_target_ms = target;
    step_target_ms_ = target;
    step_target_source_ = s.video_path.value_or(QString());
    if (sync_ui) {
        stepping_ = true;
        _seek_now(target);
        stepping_ = false;
    } else {
        // The playhead and the time follow each step at once; the player
        // follows as fast as it can.
        if (CutTimeline *timeline = w_.ui().timeline)
            timeline->setPosition(int(target));
        _set_position_label_ms(target);
        if (_blur_preview_tracks_playhead())
            w_.ranges()._update_blur_preview_visibility_for_ms(int(target));
        _drive_arrow_hold_seek();
    }
}

qint64 Playback::step_base_ms() const
{
    const WindowState &s = w_.state();
    if (step_target_ms_ && !player_playing() &&
        step_target_source_ == s.video_path.value_or(QString()))
        return *step_target_ms_;
    // A paced seek not sent or answered yet: the window already shows its
    // target, while the player may still report where the priming left it.
    if (settle_ms_ && !player_playing())
        return *settle_ms_;
    return player_position(0);
}

} // namespace purlo
