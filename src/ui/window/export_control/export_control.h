#pragma once

// Export control: starting, following and stopping an export, Reset All and the clean-up of
// originals.

#include "model/records.h"
#include "model/smart_cut_notice.h"
#include "ui/window/window_state.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QDialog;
class QWidget;

namespace purlo {

class MainWindow;

class ExportControl : public QObject
{
    Q_OBJECT
public:
    explicit ExportControl(MainWindow &w);
    ~ExportControl() override;

    // Local parsers of the export start.
    static double _parse_float(const QString &s, double default_value, double lo, double hi);
    static bool _parse_bool(const QVariant &v, bool default_value = false);

    // Status line.
    static std::optional<QString> _friendly_export_status(const QString &msg);
    static QString _format_elapsed_status_label(const QVariant &seconds);
    QString _compose_export_status(const QString &text);
    void _show_export_status(const QString &text, bool include_prefix = true);

    // Run clock and value formatting.
    std::optional<double> _current_export_elapsed_seconds();
    static QString _format_elapsed_seconds(const QVariant &seconds);
    void _reset_export_stats();
    void _clear_export_stats();
    // Constant bodies: the window shows no live encoder statistics.
    void _update_export_left_from_pct(int) {}
    void _refresh_stats_tip_visibility() {}

    // End and chaining.
    void _finish_successful_export(const QString &v, const QString &s,
                                   std::optional<double> elapsed);
    void _cleanup_thread();
    void _after_export_finished();

    // Summary popup.
    void show_done_popup(const QString &v, const QString &s,
                         std::optional<double> elapsed_s = std::nullopt);
    static QString _wrap_path_html(const QString &path_text);

    // Reset All.
    bool reset_all(std::function<void()> after_reset = {});
    void _reset_all_impl();

    // Clean-up of originals.
    static bool _recycle_originals_after_success_enabled();
    static bool _secure_wipe_originals_after_success_enabled();
    static QString _originals_after_success_cleanup_mode();
    static QString _recycle_path_key(const QString &path);
    static std::pair<QStringList, QStringList>
    _recycle_successful_export_inputs(const std::optional<QString> &source_media,
                                      const std::optional<QString> &source_subtitle,
                                      const QString &output_media, const QString &output_subtitle,
                                      const QStringList &protected_paths = {});
    void _reset_then_recycle_successful_inputs();
    void _start_background_recycle_after_reset(const QList<SuccessfulExportInput> &jobs);
    void _show_background_wipe_progress_if_needed();
    void _close_background_wipe_progress();

    // Builds the review dialog; tests put their own in place.
    using ReviewDialogFactory =
        std::function<QDialog *(const QList<SmartReviewDetection> &, QWidget *parent)>;
    void _set_review_dialog_factory(ReviewDialogFactory factory);

    // Called by the window's destructor: the clean-up thread stops emitting.
    void _mark_window_gone();

public slots:
    void export_(bool checked = false, bool _interactive = true);
    void stop_export(bool silent = false);
    void _refresh_export_elapsed_status();
    void _on_background_recycle_finished(const QVariant &result);
    void _start_export_after_keyframes();

    void on_export_progress(const QString &msg);
    void on_export_progress_pct(int pct);
    void _on_smart_review_requested(const QList<purlo::SmartReviewDetection> &detections);
    void _on_smart_cut_fallback(const purlo::SmartCutFallbackNotice &notice);
    void _on_smart_cut_fallback_payload(const QVariant &payload);
    void on_export_done(const QString &v, const QString &s);
    void on_export_fail(const QString &err);
    void on_export_cancelled();
    // An export is under way: busy, a batch run, a start waiting for keyframes,
    // or a worker that has not reported its end (one that has is only waiting
    // to be released).
    bool _export_work_running() const;

private:
    // The start sequence after the cancel context is in place.
    void export_body(bool interactive);
    bool release_preflight_lock_condition() const;
    void release_preflight_lock();
    // Clears a busy text still shown once nothing runs, so the idle text comes back.
    void _drop_stale_busy_status();
    void status(const QString &text, int timeout_ms = 0);
    QString mode_text() const;
    // The summary popup has closed after `shown_for_ms`: the complete status
    // it kept goes once it has been up 5 s, and the bar goes back to 0.
    void _end_export_complete_status(qint64 shown_for_ms);

    struct Alive
    {
        std::mutex m;
        bool alive = true;
    };

    MainWindow &w_;
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
    ReviewDialogFactory review_factory_;
    // Counts the summary popups shown, so that a replaced one's close leaves
    // the status and the bar to its successor.
    int done_popups_shown_ = 0;
};

} // namespace purlo
