#pragma once

// Media loading in the window: the load queue, the probe, subtitle, picker and keyframe jobs, the
// preview player's signals and the export busy state.

#include <QObject>

namespace purlo {

class MainWindow;

class MediaLoading : public QObject
{
    Q_OBJECT
public:
    explicit MediaLoading(MainWindow &w);

public slots:
    void _ensure_preview_audio_output();
    void _wire_media_player_signals();
    void _update_export_button_state();
    void _refresh_audio_track_options();
    void on_keyframe_mode_changed(bool enabled);
    void _on_audio_track_changed();
    void _flush_pending_load();
    void _refresh_keyframe_status();
    void _cancel_keyframe_scan();
    void _stop_keyframe_thread(bool force = false);
    void _stop_probe_thread(bool force = false);
    void _stop_srt_thread(bool force = false);
    void _stop_subtitle_picker_thread(bool force = false);
    void set_export_busy(bool busy);
    // Does nothing: the loading overlay never animates.
    void _tick_loading_anim();

private:
    MainWindow &w_;
};

} // namespace purlo
