#pragma once

// Media intake and subtitle picking: the one door through which media and
// subtitles load, file drops, the media-with-subtitle intake and its prompt,
// the subtitle picker with its cache, the automatic subtitle choice, the
// single-mode lists, the encoder choice and the default output names.

#include "runtime/path_identity.h"
#include "ui/widgets/file_drop_host.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <utility>

class QComboBox;
class QDropEvent;
class QEvent;
class QListWidget;
class QListWidgetItem;
class QWidget;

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
    // `receiver` is the widget the event's position belongs to (the window when none).
    bool _drop_event_targets_batch_area(QDropEvent *event, QWidget *receiver = nullptr);
    void _load_selected_video_item(QListWidgetItem *item);
    void _load_selected_srt_item(QListWidgetItem *item);

public:
    // File drops.
    QStringList paths_from_urls(const QList<QUrl> &urls) override;
    void handle_dropped_files(const QStringList &paths,
                              const QString &drop_target = QStringLiteral("single")) override;
    static bool _widget_is_or_is_inside(const QWidget *widget, const QWidget *ancestor);
    std::optional<QString> _file_drop_target_for_widget(QWidget *widget);

    // Loading media and subtitles.
    void load_video(const QString &path, bool apply_default_outputs = true);
    // `explicit_choice` records the subtitle as the user's choice for the current media.
    void load_srt(const QString &path, bool explicit_choice = true);
    void _load_video_source(const QString &path, bool apply_default_outputs);
    void _deferred_auto_select_srt_for_video(const QString &path);
    void _set_subtitle_label_text(const QString &text);
    void _clear_current_subtitle();
    void _clear_media_dependent_fields_for_load(
        const QString &audio_placeholder = QStringLiteral("Track 0 (default)"));

    // Media-with-subtitle intake, Explorer open and the missing-subtitle prompt.
    bool open_media_from_explorer(const QString &path);
    bool _start_media_with_subtitle_intake(const QString &media, bool explorer_open = false);
    void _enable_explorer_fast_word_level_censor();
    bool _finish_pending_media_subtitle_add_after_scan(const QString &video);
    void _prompt_for_missing_subtitle_after_scan(const QString &video);
    // The pending intake of a file that is no readable media ends with a
    // plain message naming it; the media is not added.
    void _refuse_unreadable_media_intake(const QString &video, const QString &reason);
    // For a file whose probe ran and rejected it: whether Purlo may not read it at all
    // (rather than it being no media), and what the user is told of it.
    static bool _source_read_refused(const QString &video);
    static QString _not_media_reason(const QString &video);
    bool _is_pending_subtitle_prompt_for_video(const QString &video);
    void _clear_pending_subtitle_prompt();
    void _show_pending_media_subtitle_labels(const QString &video, const QString &srt_text);
    void _restore_pending_media_subtitle_labels(const std::optional<QString> &video = std::nullopt);
    void _discard_pending_media_subtitle_labels();
    // "Media Files (Video/Audio) (*.3g2 ... *.wmv)" and "Subtitle Files (*.ass ... *.vtt)".
    static QString _media_file_filter();
    static QString _subtitle_file_filter();

    // Subtitle picker and its cache.
    static QString _subtitle_picker_cache_key(const QString &video,
                                              PathRule rule = _platform_path_rule());
    void _store_prefetched_subtitle_picker_data(const QString &video,
                                                const QStringList &external_candidates,
                                                const QVariantList &embedded_items);
    std::optional<QVariantMap> _peek_prefetched_subtitle_picker_data(const QString &video);
    std::optional<QVariantMap> _take_prefetched_subtitle_picker_data(const QString &video);
    QStringList _matching_subtitles_for_video(const QString &video);
    static std::optional<QString>
    _best_embedded_subtitle_path_from_picker_items(const QVariantList &items);
    void _clear_subtitle_picker();
    QStringList
    _refresh_subtitle_picker_for_video(const std::optional<QString> &video,
                                       const std::optional<QString> &selected_path = std::nullopt);

    // Automatic subtitle choice.
    void _auto_select_srt_for_video(const std::optional<QString> &video);

    // Single-mode media and subtitle lists.
    static bool _is_media(const QString &path);
    static bool _is_subtitle(const QString &path);
    void add_video_file(const QString &path, bool load_now = false);
    void add_srt_file(const QString &path, bool load_now = false);
    void _add_mixed_files(const QStringList &paths);
    bool _list_contains(QListWidget *lst, const QString &path);
    void _select_in_list(QListWidget *lst, const QString &path);

    // Source codecs, encoder choice and default output names.
    static QString _normalized_path_for_compare(const QString &path,
                                                PathRule rule = _platform_path_rule());
    static std::optional<QString> _map_video_codec(const std::optional<QString> &codec);
    static std::optional<QString> _map_audio_codec(const std::optional<QString> &codec);
    void _apply_source_codec_defaults();
    static void _set_combo_by_data(QComboBox *combo, const QVariant &data);
    QString _resolve_video_codec();
    QString _resolve_audio_codec();
    QString _source_video_codec_lower();
    static bool _smart_cut_uses_hybrid_mode_for_codec(const std::optional<QString> &codec);
    bool _source_folder_output_active_for(const std::optional<QString> &video_path);
    std::pair<QString, QString> _default_output_names(const QString &video_path);
    static QString _derived_srt_output_from_media_output(const QString &out_video);
    void _apply_default_output_names(const QString &video_path);
    // The outputs the batch gives the shown row of `video_path` when it holds no names the
    // user typed; none outside a batch row.
    std::optional<std::pair<QString, QString>>
    _batch_row_default_outputs(const QString &video_path);

private:
    // The subtitle in use (as chosen, else as processed) names the same file as `candidate`.
    bool _is_subtitle_in_use(const QString &candidate) const;
    bool _is_current_media(const QString &video) const;
    // Lists the pair, records the choice and loads both; `is_current` as
    // decided by the caller, or now when not given.
    void _add_pair_and_load(const QString &video, const QString &srt,
                            std::optional<bool> is_current = std::nullopt);

    MainWindow &w_;
};

// The suffix of the final path component from its last ".", empty when that
// dot is the first or the last character ("clip.MKV" gives ".MKV").
QString _path_suffix_text(const QString &path);

} // namespace purlo
