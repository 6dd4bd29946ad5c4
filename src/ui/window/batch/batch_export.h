#pragma once

// The batch export: running every job of the batch list in turn and its summary.

#include "model/records.h"
#include "model/srt_cue.h"
#include "runtime/path_identity.h"
#include "ui/window/window_state.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class QListWidgetItem;

namespace purlo {

class MainWindow;

// A batch job's outputs cannot be given out; the message lists every conflict.
struct BatchOutputError : std::runtime_error
{
    explicit BatchOutputError(const QString &message)
        : std::runtime_error(message.toStdString()), text(message)
    {
    }
    QString text;
};

// What the summary tells beyond the Part's lists: why the run's failed job
// (the head of the pending entries) failed, and the rows left out of the run
// with the reason for each (media path, reason).
struct BatchSummaryExtras
{
    std::optional<QString> failure_reason;
    QList<std::pair<QString, QString>> left_out;
};

// The outputs a run into one folder gives each row, in list order, and what it refuses.
struct BatchOutputPlan
{
    QList<BatchExportEntry> queue;
    // The list row of each queued entry.
    QList<int> queue_rows;
    QStringList missing, output_errors;
    // Rows left out: (media path, reason).
    QList<std::pair<QString, QString>> left_out;
    // The outputs each left-out row (by list row) would get were it taken.
    QHash<int, std::pair<QString, QString>> left_out_outputs;
};

class BatchExport : public QObject
{
    Q_OBJECT
public:
    explicit BatchExport(MainWindow &w);

public slots:
    void export_batch_all();

public:
    // Output pairs; `used` holds the resolved keys given out in this batch,
    // `batch_inputs` the keys of the other rows' media and subtitles.
    // `recheck_marked`: a row marked as no media is probed again and taken when it reads now.
    BatchOutputPlan _plan_batch_outputs(const QString &out_dir, bool recheck_marked = false);
    // The outputs the row gets when the batch runs now; none when it would not run.
    std::optional<std::pair<QString, QString>>
    _planned_outputs_for_item(const QListWidgetItem *item);
    // ffprobe reads the file as media now (asked afresh).
    static bool _probes_as_media(const QString &video);
    static QString _batch_output_key(const QString &path, PathRule rule = _platform_path_rule());
    static std::pair<QString, QString> _unique_batch_outputs(const QString &video,
                                                             const QString &out_dir,
                                                             QSet<QString> &used,
                                                             PathRule rule = _platform_path_rule());
    static std::pair<QString, QString>
    _resolve_batch_outputs_for_job(const BatchJob &job, const QString &out_dir, QSet<QString> &used,
                                   const QSet<QString> &batch_inputs = {},
                                   PathRule rule = _platform_path_rule());
    // A job without a name the user typed: the first free numbered name, skipping the names
    // given out before it and those typed for other jobs (`typed_elsewhere`), so a run and
    // a run after it treat every such row alike.
    static std::pair<QString, QString>
    _numbered_outputs_for_job(const BatchJob &job, const QString &out_dir, QSet<QString> &used,
                              const QSet<QString> &typed_elsewhere = {},
                              PathRule rule = _platform_path_rule());
    // The keys of a job's explicit outputs as the run resolves them; empty
    // without an explicit media output.
    static QSet<QString> _batch_explicit_output_keys(const BatchJob &job, const QString &out_dir,
                                                     PathRule rule = _platform_path_rule());

    // HEVC sources that will be cut lose Smart Cut in a batch.
    bool _batch_job_needs_smart_cut_fallback_notice(const BatchJob &job);
    QStringList _prepare_batch_smart_cut_fallbacks(const QList<BatchExportEntry> &queue);

    // The summary box at the end of a run.
    static QString _esc_html(const QString &text);
    static QString _format_batch_summary_line(const BatchExportEntry &entry);
    static QString _batch_summary_details(const QList<BatchExportEntry> &completed,
                                          const QList<BatchExportEntry> &pending, int done,
                                          int total, std::optional<double> elapsed_s,
                                          const QList<QVariantMap> &fallbacks,
                                          const BatchSummaryExtras &extras = {});
    void _show_batch_summary_popup(const QString &msg,
                                   const QList<BatchExportEntry> &completed_entries,
                                   const QList<BatchExportEntry> &pending_entries, int done,
                                   int total, std::optional<double> elapsed_s,
                                   const std::optional<QList<QVariantMap>> &fallbacks,
                                   const BatchSummaryExtras &extras = {});

    // A job's media in the preview and its probed state in the window.
    void _sync_batch_job_player_preview(const BatchJob &job);
    void _prepare_batch_job_export_state(const BatchJob &job);

    // The job chain and the end of a run.
    void _start_next_batch_export();
    // The chain's next call from a zero-delay timer, counted as start work
    // pending until the chain runs.
    void _queue_next_batch_export();
    void _end_batch_export(const QString &msg);
    bool _has_batch_export_start_work_pending();
    bool _has_stale_batch_export_state();
    // The running job's output falls short of its plan (or its source shrank while it ran): the
    // reason, none when the output is whole.
    std::optional<QString> _job_output_shortfall(const QString &out_video);
    // The running job fails with `reason` after its export ended: its outputs are removed and
    // the run ends with the failure box.
    void _fail_running_job(const QString &reason, const QString &out_video, const QString &out_srt);

private:
    QVariantMap _capture_batch_saved_state();
    void _restore_batch_saved_state(const QVariantMap &saved);
    // The preview, duration and keyframes follow the restored pair, loaded as
    // a media switch loads it; with no pair the preview is emptied.
    void _follow_restored_media();
    // After a run: the list's highlight on the row the editor shows, none without one.
    void _select_row_of_shown_media();
    // The encoders of the job's own source, as its probe found it.
    void _apply_job_encoders();
    void status(const QString &text, int ms);

    MainWindow &w_;
    // Set while a job is prepared and its export call runs: start work pending.
    bool _batch_job_preparing = false;
    // Set from queueing the chain's next call until the chain runs: between
    // jobs neither a worker nor a thread exists.
    bool _batch_next_job_queued = false;
    std::vector<SrtCue> saved_cues_;
};

} // namespace purlo
