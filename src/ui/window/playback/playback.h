#pragma once

// Playback and seeking: play and pause, Play Ranges, seeks and their throttle, frame steps, arrow
// holds, zoom and pan of the timeline, the position display.

#include <QObject>

class QKeyEvent;
class QVideoFrame;

namespace purlo {

class MainWindow;

class Playback : public QObject
{
    Q_OBJECT
public:
    explicit Playback(MainWindow &w);

public slots:
    void toggle_play();
    void play_selected_ranges();
    void seek_to_start();
    void seek_to_end();
    void jump_back();
    void jump_forward();
    void step_back_frame();
    void step_forward_frame();
    void on_seek_requested(int pos_ms);
    void on_scrub_state(bool active);
    void on_timeline_viewport_changed(int start_ms, int end_ms, bool zoomed);
    void _zoom_timeline(int direction);
    void _pan_timeline(int direction);
    bool _allow_marker_shortcuts();
    void _flush_seek();
    void _on_arrow_hold_tick();
    void _on_direct_paused_seek_fallback_timeout();
    void _on_video_frame_changed(const QVideoFrame &frame);
    void _start_arrow_hold(int key);
    void _stop_arrow_hold();
    void keyPressEvent(QKeyEvent *event);
    void keyReleaseEvent(QKeyEvent *event);

public:
    // Minimal until this feature is built.
    void on_position(qint64 pos_ms);
    void on_duration(qint64 dur_ms);
    void _stop_range_preview(bool pause = false, const QString &status_text = QString(),
                             int timeout_ms = 2000);
    void _set_player_position_stable(qint64 target_ms, bool try_direct_paused_seek = false);

private:
    MainWindow &w_;
};

} // namespace purlo
