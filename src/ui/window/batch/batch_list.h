#pragma once

// The batch list: adding pairs and folders, removing, moving and loading jobs, the status line's
// ready text.

#include "model/records.h"
#include "runtime/path_identity.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

class QListWidgetItem;
class QThread;

namespace purlo {

class BatchIntakeRun;
class FolderMediaScanWorker;
class MainWindow;

// (media key, subtitle key, track) of a row.
using BatchRowKey = std::tuple<QString, QString, int>;

class BatchList : public QObject
{
    Q_OBJECT
public:
    explicit BatchList(MainWindow &w);
    ~BatchList() override;

public slots:
    void add_batch_pair();
    void add_batch_folder();
    void remove_selected_batch();
    void _move_batch_selection(int step);
    void _update_batch_nav_buttons();
    void _load_selected_batch_item(QListWidgetItem *item);
    void _ensure_status_not_blank(const QString &msg);
    void _stop_folder_scan_thread(bool force = false);
    void on_batch_folder_scan_done(int token, const QStringList &media_paths_obj);
    void on_batch_folder_scan_fail(int token, const QString &err);

signals:
    // An intake has taken its last file (its summary included), or was stopped.
    void batch_intake_ended();

public:
    // Rows and jobs.
    // Data of a row whose media is no readable media: the probe's reason.
    static constexpr int UnreadableMediaRole = Qt::UserRole + 2;
    // Every row of `video` says that it is not readable media (or may not be read), and why;
    // the probe's own text goes to the log.
    void _mark_unreadable_media(const QString &video, const QString &reason);
    // The file probed fine: its rows lose the mark.
    void _clear_unreadable_media_mark(const QString &video);
    void _clear_unreadable_media_mark_of(QListWidgetItem *item);
    // Data of a row: its media's size and modification time (ns) when the row was added or
    // its media last loaded, as a list of two; the batch job refuses a source changed since.
    static constexpr int SourceStampRole = Qt::UserRole + 3;
    static void _stamp_batch_item_source(QListWidgetItem *item);
    // Every row of `video` takes the file as it is now.
    void _stamp_rows_of_media(const QString &video);
    static std::optional<std::pair<qint64, qint64>>
    _batch_item_source_stamp(const QListWidgetItem *item);
    // The reason the row's media is no readable media, or none.
    static std::optional<QString> _unreadable_media_reason(const QListWidgetItem *item);
    static QString _batch_item_tooltip(const QString &video, const QString &srt,
                                       const QVariant &audio_track_index = 0,
                                       const QString &out_video = QString(),
                                       const QString &out_srt = QString());
    static BatchRowKey _batch_item_key(const QString &video, const QString &srt,
                                       const QVariant &audio_track_index = 0,
                                       PathRule rule = _platform_path_rule());
    static std::optional<BatchRowKey>
    _batch_item_key_from_payload(const QVariant &payload, PathRule rule = _platform_path_rule());
    static std::optional<BatchJob> _batch_job_from_payload(const QVariant &payload);
    // A row's data under this role is true while its stored outputs are the
    // default names the window filled in, not names the user typed or kept.
    static constexpr int kDefaultOutputsRole = Qt::UserRole + 1;
    static bool _batch_item_outputs_are_default(const QListWidgetItem *item);
    // `default_names`: whether the outputs are the window's default names;
    // none leaves the row's mark as it was.
    void _set_batch_item_outputs(QListWidgetItem *item, const QString &out_video,
                                 const QString &out_srt,
                                 std::optional<bool> default_names = std::nullopt);
    void _update_current_batch_item_subtitle(const QString &srt);
    // `chosen`: the field holds a name the user chose (a folder picked for this row), even
    // where the window filled it in.
    void _capture_current_batch_output_fields(bool chosen = false);
    void _apply_batch_item_output_fields(QListWidgetItem *item);
    void _index_batch_item(QListWidgetItem *item);
    void _deindex_batch_item(QListWidgetItem *item);
    // (media, subtitles, unsupported), each in input order.
    static std::tuple<QStringList, QStringList, QStringList>
    _split_supported_paths(const QStringList &paths);
    // Each row's text: its media's and subtitle's names, with as many of the media's folders
    // as tell apart rows whose media names repeat.
    void _refresh_batch_row_texts();
    // The row is still one of the list's rows.
    bool _is_live_batch_item(const QListWidgetItem *item) const;

    // Mode switch.
    // `incoming`: the file a hand-off from outside opens, named in the question.
    bool _confirm_mode_switch_reset(const QString &target_mode, const QString &incoming = {});
    bool _is_load_in_progress();
    bool _has_single_mode_content();

    // Intake.
    void _add_batch_items_from_paths(const QStringList &paths, bool show_folder_summary = false);
    void _show_batch_folder_add_summary_popup(int added_count, int existing_count,
                                              const QStringList &skipped_no_compatible_subtitles,
                                              int other_skipped_count = 0);
    void _start_batch_folder_scan(const QString &root);
    // The intake of the last call, while its files are probed and taken; none once it ended.
    bool _is_batch_intake_running() const;
    // A folder is listed or a batch intake takes its files.
    bool _is_folder_scan_or_intake_running() const;
    // While a folder scan or a batch intake runs: says so in the status bar and is true.
    bool _refuse_during_batch_intake();
    // Ends that intake where it is (the window's shutdown): its probes are cancelled and
    // nothing more of it is added.
    void _stop_batch_intake();
    void _start_batch_intake(const std::shared_ptr<BatchIntakeRun> &run);
    void _end_batch_intake(const std::shared_ptr<BatchIntakeRun> &run);
    void _cleanup_specific_folder_scan_thread(QThread *thread, FolderMediaScanWorker *worker);

    // Removal and clearing.
    bool _ensure_single_mode_ready(const QString &cancel_status);
    void _clear_batch_jobs(const QString &reason = QString());
    void _clear_single_pair_state(const QString &reason = QString());
    void _restore_ready_status();

    // Navigation.
    void _request_batch_switch(const BatchJob &job);
    void _execute_batch_switch(const BatchJob &job);
    // Without a track: the topmost row of that media and subtitle.
    QListWidgetItem *_find_batch_item(const QString &video, const QString &srt,
                                      std::optional<int> audio_track_index = std::nullopt);

    // Takes a row out of the list; it stays alive (and reads as gone) while the list lives, so
    // no held reference dangles.
    void _retire_batch_item(QListWidgetItem *item);

private:
    MainWindow &w_;
    std::vector<std::unique_ptr<QListWidgetItem>> retired_items_;
    // The last scan started, kept here because the window's state is gone
    // before this object when the window is destroyed.
    QPointer<QThread> scan_thread_;
    QPointer<FolderMediaScanWorker> scan_worker_;
    // The folder last chosen in Add Folder, where its dialog opens next.
    QString last_folder_;
    std::shared_ptr<BatchIntakeRun> intake_run_;
    int intake_token_ = 0;
};

} // namespace purlo
