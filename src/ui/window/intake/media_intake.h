#pragma once

// Media intake and subtitle picking: opening media and subtitles, file drops, the subtitle picker
// and the output names.

#include "ui/widgets/file_drop_host.h"

#include <QList>
#include <QVariantMap>
#include <QVariantList>
#include <optional>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QDropEvent;
class QEvent;
class QListWidget;
class QListWidgetItem;

namespace purlo {

class MainWindow;

class MediaIntake : public QObject, public FileDropHost
{
    Q_OBJECT
public:
    explicit MediaIntake(MainWindow &w);

public slots:
    void add_media_with_subtitle();
    void open_srt();
    void _on_subtitle_pick_changed();
    void _sync_hidden_output_srt_from_video_output_text();
    void _configure_file_drop_targets();
    bool _handle_file_drop_event(QObject *obj, QEvent *event);
    bool _drop_event_targets_batch_area(QDropEvent *event);
    void _load_selected_video_item(QListWidgetItem *item);
    void _load_selected_srt_item(QListWidgetItem *item);

public:
    QStringList paths_from_urls(const QList<QUrl> &urls) override;
    void handle_dropped_files(const QStringList &paths,
                              const QString &drop_target = QStringLiteral("single")) override;

public:
    // Minimal until this feature is built.
    static QString _normalized_path_for_compare(const QString &path);
    void _set_subtitle_label_text(const QString &text);
    std::optional<QVariantMap> _peek_prefetched_subtitle_picker_data(const QString &video);
    void _store_prefetched_subtitle_picker_data(const QString &video,
                                                const QStringList &external_candidates,
                                                const QVariantList &embedded_items);
    void _apply_source_codec_defaults();
    void _apply_default_output_names(const QString &video);
    void _auto_select_srt_for_video(const QString &video);
    void _refresh_subtitle_picker_for_video(const QString &video,
                                            const std::optional<QString> &selected_path);
    void _select_in_list(QListWidget *list, const QString &path);
    bool _is_pending_subtitle_prompt_for_video(const QString &video);
    void _show_pending_media_subtitle_labels(const QString &video, const QString &srt_text);
    void _finish_pending_media_subtitle_add_after_scan(const QString &video);
    void _prompt_for_missing_subtitle_after_scan(const QString &video);
    void load_video(const QString &path, bool apply_default_outputs = true);

private:
    MainWindow &w_;
};

} // namespace purlo
