#include "ui/window/intake/media_intake.h"

#include "ui/window/main_window.h"

namespace purlo {

MediaIntake::MediaIntake(MainWindow &w) : QObject(&w), w_(w) {}

void MediaIntake::add_media_with_subtitle() {}

void MediaIntake::open_srt() {}

void MediaIntake::_on_subtitle_pick_changed() {}

void MediaIntake::_sync_hidden_output_srt_from_video_output_text() {}

void MediaIntake::_configure_file_drop_targets() {}

bool MediaIntake::_handle_file_drop_event(QObject *, QEvent *)
{
    return false;
}

bool MediaIntake::_drop_event_targets_batch_area(QDropEvent *)
{
    return false;
}

void MediaIntake::_load_selected_video_item(QListWidgetItem *) {}

void MediaIntake::_load_selected_srt_item(QListWidgetItem *) {}

QStringList MediaIntake::paths_from_urls(const QList<QUrl> &)
{
    return {};
}

void MediaIntake::handle_dropped_files(const QStringList &, const QString &) {}

} // namespace purlo
