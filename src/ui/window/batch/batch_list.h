#pragma once

// The batch list: adding pairs and folders, removing, moving and loading jobs, the status line's
// ready text.

#include "model/records.h"
#include <QObject>
#include <QString>
#include <QStringList>

#include <tuple>

class QListWidgetItem;

namespace purlo {

class MainWindow;

class BatchList : public QObject
{
    Q_OBJECT
public:
    explicit BatchList(MainWindow &w);

public slots:
    void add_batch_pair();
    void add_batch_folder();
    void remove_selected_batch();
    void _move_batch_selection(int step);
    void _update_batch_nav_buttons();
    void _load_selected_batch_item(QListWidgetItem *item);
    void _ensure_status_not_blank(const QString &msg);
    void _stop_folder_scan_thread(bool force = false);

public:
    // Minimal until this feature is built.
    bool _is_load_in_progress();
    void _execute_batch_switch(const BatchJob &job);
    QListWidgetItem *_find_batch_item(const QString &video, const QString &srt,
                                      int audio_track_index = 0);
    void _index_batch_item(QListWidgetItem *item);
    void _deindex_batch_item(QListWidgetItem *item);
    static QString _batch_item_tooltip(const QString &video, const QString &srt,
                                       int audio_track_index = 0,
                                       const QString &out_video = QString(),
                                       const QString &out_srt = QString());
    // (media, subtitles, unsupported), each in input order.
    std::tuple<QStringList, QStringList, QStringList>
    _split_supported_paths(const QStringList &paths);
    bool _confirm_mode_switch_reset(const QString &target_mode);
    bool _ensure_single_mode_ready(const QString &cancel_status);
    void _clear_batch_jobs(const QString &reason);
    void _clear_single_pair_state(const QString &reason = QString());
    void _add_batch_items_from_paths(const QStringList &paths, bool show_folder_summary = false);
    void _update_current_batch_item_subtitle(const QString &srt);

private:
    MainWindow &w_;
};

} // namespace purlo
