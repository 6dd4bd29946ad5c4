#pragma once

// Media intake and subtitle picking: opening media and subtitles, file drops, the subtitle picker
// and the output names.

#include "ui/widgets/file_drop_host.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QDropEvent;
class QEvent;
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

private:
    MainWindow &w_;
};

} // namespace purlo
