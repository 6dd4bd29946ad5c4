#include "ui/window/intake/media_intake.h"

#include "ui/window/main_window.h"
#include <QLabel>
#include "runtime/path_identity.h"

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

// Minimal until this feature is built.
QString MediaIntake::_normalized_path_for_compare(const QString &path)
{
    try {
        return _path_identity_key(_resolve_path(path));
    } catch (...) {
        return _path_identity_key(path);
    }
}

void MediaIntake::_set_subtitle_label_text(const QString &text)
{
    if (w_.ui().lbl_srt)
        w_.ui().lbl_srt->setText(text);
}

std::optional<QVariantMap> MediaIntake::_peek_prefetched_subtitle_picker_data(const QString &)
{
    return std::nullopt;
}

void MediaIntake::_store_prefetched_subtitle_picker_data(const QString &, const QStringList &,
                                                         const QVariantList &)
{
}

void MediaIntake::_apply_source_codec_defaults() {}

void MediaIntake::_apply_default_output_names(const QString &) {}

void MediaIntake::_auto_select_srt_for_video(const QString &) {}

void MediaIntake::_refresh_subtitle_picker_for_video(const QString &,
                                                     const std::optional<QString> &)
{
}

void MediaIntake::_select_in_list(QListWidget *, const QString &) {}

bool MediaIntake::_is_pending_subtitle_prompt_for_video(const QString &)
{
    return false;
}

void MediaIntake::_show_pending_media_subtitle_labels(const QString &, const QString &) {}

void MediaIntake::_finish_pending_media_subtitle_add_after_scan(const QString &) {}

void MediaIntake::_prompt_for_missing_subtitle_after_scan(const QString &) {}

void MediaIntake::load_video(const QString &, bool) {}

} // namespace purlo
