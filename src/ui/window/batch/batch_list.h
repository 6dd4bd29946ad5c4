#pragma once

// The batch list: adding pairs and folders, removing, moving and loading jobs, the status line's
// ready text.

#include "model/records.h"
#include <QObject>
#include <QString>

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

private:
    MainWindow &w_;
};

} // namespace purlo
