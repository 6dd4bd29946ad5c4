/*
 * Sets up the loader with the main window in two roles: as QObject parent, which ties the loader's
 * lifetime to the window, and as the reference through which the methods reach the shared state
 * and the widgets.
 */
#include "ui/window/loading/media_loading.h"

#include "ui/window/main_window.h"

namespace purlo {

MediaLoading::MediaLoading(MainWindow &w) : QObject(&w), w_(w) {}

void MediaLoading::_ensure_preview_audio_output() {}

void MediaLoading::_wire_media_player_signals() {}

void MediaLoading::_update_export_button_state() {}

void MediaLoading::_refresh_audio_track_options() {}

void MediaLoading::on_keyframe_mode_changed(bool) {}

void MediaLoading::_on_audio_track_changed() {}

void MediaLoading::_flush_pending_load() {}

void MediaLoading::_refresh_keyframe_status() {}

void MediaLoading::_cancel_keyframe_scan() {}

void MediaLoading::_stop_keyframe_thread(bool) {}

void MediaLoading::_stop_probe_thread(bool) {}

void MediaLoading::_stop_srt_thread(bool) {}

void MediaLoading::_stop_subtitle_picker_thread(bool) {}

void MediaLoading::set_export_busy(bool) {}

void MediaLoading::_tick_loading_anim() {}

} // namespace purlo
