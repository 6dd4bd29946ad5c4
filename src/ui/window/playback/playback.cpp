#include "ui/window/playback/playback.h"

#include "ui/window/main_window.h"

#include <algorithm>

#include <QKeyEvent>

namespace purlo {

Playback::Playback(MainWindow &w) : QObject(&w), w_(w) {}

void Playback::toggle_play() {}

void Playback::play_selected_ranges() {}

void Playback::seek_to_start() {}

void Playback::seek_to_end() {}

void Playback::jump_back() {}

void Playback::jump_forward() {}

void Playback::step_back_frame() {}

void Playback::step_forward_frame() {}

void Playback::on_seek_requested(int) {}

void Playback::on_scrub_state(bool) {}

void Playback::on_timeline_viewport_changed(int, int, bool) {}

void Playback::_zoom_timeline(int) {}

void Playback::_pan_timeline(int) {}

bool Playback::_allow_marker_shortcuts()
{
    return false;
}

void Playback::_flush_seek() {}

void Playback::_on_arrow_hold_tick() {}

void Playback::_on_direct_paused_seek_fallback_timeout() {}

void Playback::_on_video_frame_changed(const QVideoFrame &) {}

void Playback::_start_arrow_hold(int) {}

void Playback::_stop_arrow_hold() {}

void Playback::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

void Playback::keyReleaseEvent(QKeyEvent *event)
{
    event->ignore();
}

// Minimal until this feature is built.
void Playback::on_position(qint64) {}

void Playback::on_duration(qint64) {}

void Playback::_stop_range_preview(bool, const QString &, int) {}

void Playback::_set_player_position_stable(qint64 target_ms, bool)
{
    if (w_.state().player)
        w_.state().player->setPosition(std::max<qint64>(0, target_ms));
}

} // namespace purlo
