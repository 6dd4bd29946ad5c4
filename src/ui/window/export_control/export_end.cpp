// Export end and chaining, Stop, and the Smart Review and Smart Cut fallback hand-offs.

#include "ui/window/export_control/export_control.h"

#include "export/export_worker.h"
#include "model/app_constants.h"
#include "model/processing_defaults.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "ui/widgets/smart_review_dialog.h"
#include "ui/window/batch/batch_export.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"

#include <QDialog>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

namespace purlo {

// Ends a run that produced its output. A run ends here, in on_export_fail or in
// on_export_cancelled, and each of them posts _after_export_finished, which releases the thread
// before the next batch job starts or the originals are recycled. A finished export still counts
// as cancelled when a stop was requested in the meantime.
void ExportControl::on_export_done(const QString &v, const QString &s_out)
{
    WindowState &s = w_.state();
    try {
        // Set first, so that stop_export can tell a worker that has reported its end from one
        // still at work.
        s._export_worker_terminal = true;
        if (s._export_stop_requested) {
            // on_export_cancelled posts the follow-up pass itself; returning here keeps it from
            // being posted twice.
            on_export_cancelled();
            return;
        }
        // Forgets the remembered text. stop_export skips a message equal to it, so a later stop
        // could otherwise leave its "Stopping export..." unshown.
        s._last_statusbar_text.reset();
        s._export_stop_requested = false;
        // Read before _finish_successful_export, which clears the export stats and hands this
        // value on to the summary popup.
        const std::optional<double> elapsed = _current_export_elapsed_seconds();
        _log_text_line(QStringLiteral("[EXPORT] completed mode=") + mode_text() +
                       QStringLiteral(" elapsed=") +
                       _format_elapsed_seconds(elapsed ? QVariant(*elapsed) : QVariant()) +
                       QStringLiteral(" out=") + QDir::toNativeSeparators(v) +
                       QStringLiteral(" srt=") + QDir::toNativeSeparators(s_out));
        // A batch job is complete only when its output holds what was planned.
        if (s._batch_export_active) {
            if (const auto shortfall = w_.batchExport()._job_output_shortfall(v)) {
                // A job that falls short skips _finish_successful_export, so it is neither counted
                // as done nor recorded for recycling.
                w_.batchExport()._fail_running_job(*shortfall, v, s_out);
                QTimer::singleShot(0, this, &ExportControl::_after_export_finished);
                return;
            }
        }
        // The sources are those of the window, unless a batch runs: then they come from the head
        // of the queue, which is the running job. This must be read before
        // _finish_successful_export takes that job off the queue.
        QString src_media = s.video_path.value_or(QString());
        QString src_srt = s._srt_source_path ? *s._srt_source_path : s.srt_path.value_or(QString());
        if (s._batch_export_active && !s._batch_export_queue.isEmpty()) {
            src_media = s._batch_export_queue.first().job.video;
            src_srt = s._batch_export_queue.first().job.srt;
        }
        // Entries pile up over the jobs of a batch and are used only after the whole run. A
        // failure or a cancellation empties the list, so the originals of jobs that had already
        // succeeded are then kept too.
        if (_recycle_originals_after_success_enabled())
            s._successful_export_inputs.append({src_media, src_srt, v, s_out});
        _finish_successful_export(v, s_out, elapsed);
    } catch (const std::exception &e) {
        log_exception(e);
    }
    // Posted rather than called, so it runs once this slot has returned. It lies outside the try
    // so that the thread is released even after an exception.
    QTimer::singleShot(0, this, &ExportControl::_after_export_finished);
}

// Updates the counters, the queue and the display after a success. In a batch, the job moves from
// the head of the queue to the completed list, and the window stays busy while jobs remain. With
// the second of three jobs done, one is left, Stop stays enabled and the status reads "Batch
// export: 2/3 done."; after the third, busy ends. Batch jobs show no summary popup here.
void ExportControl::_finish_successful_export(const QString &v, const QString &s_out,
                                              std::optional<double> elapsed)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    if (s._batch_export_active) {
        s._batch_export_done += 1;
        if (!s._batch_export_queue.isEmpty()) {
            s._batch_export_completed.append(s._batch_export_queue.first());
            s._batch_export_queue.removeFirst();
        }
        if (!s._batch_export_queue.isEmpty()) {
            if (c.btn_stop)
                c.btn_stop->setEnabled(true);
        } else {
            w_.loading().set_export_busy(false);
        }
    } else {
        w_.loading().set_export_busy(false);
    }
    if (c.progress_bar)
        c.progress_bar->setValue(0);
    _clear_export_stats();
    if (s._batch_export_active) {
        status(QStringLiteral("Batch export: %1/%2 done.")
                   .arg(s._batch_export_done)
                   .arg(s._batch_export_total),
               4000);
        return;
    }
    // The status and the bar say the export is complete for as long as its
    // summary is up (at least the status's 5 s); the summary's close puts
    // them back.
    status(QStringLiteral("Export complete."), 0);
    if (c.progress_bar)
        c.progress_bar->setValue(100);
    show_done_popup(v, s_out, elapsed);
}

// Ends a failed run and chooses how to tell the user: a status hint for missing tools, a plain box
// for a failure the worker calls expected, an error report for the rest. A batch is aborted in
// each of these cases, so one failing job stops those behind it.
void ExportControl::on_export_fail(const QString &err)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    s._successful_export_inputs.clear();
    try {
        s._export_worker_terminal = true;
        const bool stop_requested = s._export_stop_requested;
        s._last_statusbar_text.reset();
        QString text = err.trimmed();
        if (text.isEmpty())
            text = QStringLiteral("Export failed.");
        // Stopping kills the export's process, which may well reach this slot as an error; with
        // the flag set it is told as a cancellation and no error box appears.
        if (stop_requested) {
            on_export_cancelled();
            return;
        }
        s._export_stop_requested = false;
        const std::optional<double> elapsed = _current_export_elapsed_seconds();
        const bool was_batch = s._batch_export_active;
        // Asked while the worker still exists, since _cleanup_thread lets go of it later. Without
        // a worker the failure counts as unexpected.
        const bool expected = s.worker && s.worker->_failure_is_expected();
        w_.loading().set_export_busy(false);
        if (c.progress_bar)
            c.progress_bar->setValue(0);
        _clear_export_stats();
        status(QStringLiteral("Error."), 5000);
        _log_text_line(QStringLiteral("[EXPORT] failed mode=") +
                       (was_batch ? QStringLiteral("batch") : QStringLiteral("single")) +
                       QStringLiteral(" elapsed=") +
                       _format_elapsed_seconds(elapsed ? QVariant(*elapsed) : QVariant()) +
                       QStringLiteral(" error=") + text);
        // Missing tools are recognised by the wording of the error, in any letter case, so these
        // phrases must stay in step with the messages that report them.
        const QString lower = text.toLower();
        const bool missing_tools = lower.contains(QLatin1String("required tool not found")) ||
                                   lower.contains(QLatin1String("ffmpeg not found")) ||
                                   lower.contains(QLatin1String("ffprobe not found"));
        if (missing_tools) {
            const QStringList missing = w_._missing_export_tools();
            QString tools;
            // FFMPEG alone is named when it is among the missing tools, or when the fresh check
            // finds nothing missing despite the error. With only ffprobe missing, the text says
            // FFPROBE.
            if (missing.isEmpty() || missing.contains(QStringLiteral("ffmpeg"))) {
                tools = QStringLiteral("FFMPEG");
            } else {
                QStringList upper;
                for (const QString &m : missing)
                    upper << m.toUpper();
                tools = upper.join(QStringLiteral(", "));
            }
            status(QStringLiteral("Missing: ") + tools + QStringLiteral(". Extract FFmpeg to ") +
                       FFMPEG_FOLDER_TEXT + QStringLiteral(", then click Check next to Smart Cut."),
                   8000);
            if (s._batch_export_active)
                w_.batchExport()._end_batch_export(
                    QStringLiteral("Batch export aborted (missing FFmpeg/FFprobe)."));
            w_._update_setup_buttons();
        } else if (expected) {
            // The user's to mend (the source, the output folder): a plain box,
            // not the report of a fault of the program.
            if (s._batch_export_active) {
                QString media;
                // A failed job stays at the head of the queue, because only a success removes it,
                // so the head names the job that failed.
                if (!s._batch_export_queue.isEmpty())
                    media = QStringLiteral("\n\nBatch job:\n") +
                            QDir::toNativeSeparators(s._batch_export_queue.first().job.video);
                // The reason is stored and the box shown before the batch is ended, while the
                // queue and the batch state still describe the failed job.
                s._batch_failure_reason = text;
                w_.dialogs().critical(&w_, QStringLiteral("Batch export error"), text + media);
                w_.batchExport()._end_batch_export(QStringLiteral("Batch export aborted (error)."));
            } else {
                w_.dialogs().critical(&w_, QStringLiteral("Export failed"), text);
            }
        } else if (s._batch_export_active) {
            QString extra;
            if (!s._batch_export_queue.isEmpty()) {
                const BatchJob &job = s._batch_export_queue.first().job;
                extra = QStringLiteral("\n\nMedia:\n") + job.video + QStringLiteral("\n\nSRT:\n") +
                        job.srt;
            }
            const QString trimmed = extra.trimmed();
            const QString context = trimmed.isEmpty() ? QStringLiteral("Batch export")
                                                      : QStringLiteral("Batch export\n") + trimmed;
            s._batch_failure_reason = text;
            w_.dialogs().errorReport(&w_, QStringLiteral("Batch export error"), text, context);
            w_.batchExport()._end_batch_export(QStringLiteral("Batch export aborted (error)."));
        } else {
            w_.dialogs().errorReport(&w_, QStringLiteral("Error"), text, QStringLiteral("Export"));
        }
    } catch (const std::exception &e) {
        log_exception(e);
    }
    // Also needed after a failure: the pass releases the worker and its thread, and tries again
    // until the thread is gone.
    QTimer::singleShot(0, this, &ExportControl::_after_export_finished);
}

// Ends a cancelled run. It is also called by on_export_done and on_export_fail when a stop was
// requested, so it must leave everything settled by itself: busy state, bar, stats, batch and the
// posted follow-up.
void ExportControl::on_export_cancelled()
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    s._successful_export_inputs.clear();
    try {
        s._export_worker_terminal = true;
        s._last_statusbar_text.reset();
        // Cleared here because the stop has now been carried out; left set, it would turn the next
        // export's success into a cancellation.
        s._export_stop_requested = false;
        const std::optional<double> elapsed = _current_export_elapsed_seconds();
        w_.loading().set_export_busy(false);
        if (c.progress_bar)
            c.progress_bar->setValue(0);
        _clear_export_stats();
        _log_text_line(QStringLiteral("[EXPORT] cancelled mode=") + mode_text() +
                       QStringLiteral(" elapsed=") +
                       _format_elapsed_seconds(elapsed ? QVariant(*elapsed) : QVariant()));
        if (s._batch_export_active)
            w_.batchExport()._end_batch_export(QStringLiteral("Batch export cancelled."));
        else
            status(QStringLiteral("Export cancelled."), 3000);
    } catch (const std::exception &e) {
        log_exception(e);
    }
    QTimer::singleShot(0, this, &ExportControl::_after_export_finished);
}

// Releases the worker and, once it has stopped, the thread. One call may not be enough: quit()
// only asks the thread's event loop to end and returns at once, so a thread still running stays in
// the state for a later call. With nothing left to release it does nothing.
void ExportControl::_cleanup_thread()
{
    WindowState &s = w_.state();
    QPointer<QThread> thread = s.thread;
    try {
        if (thread && thread->isRunning())
            thread->quit();
    } catch (const std::exception &e) {
        log_exception(e);
    }
    try {
        if (s.worker) {
            // deleteLater leaves the deletion to an event loop, so a worker whose own signal is
            // still being handled is not destroyed in the middle of it. The pointer is cleared at
            // once, and stop_export then sees no worker.
            s.worker->deleteLater();
            s.worker = nullptr;
        }
    } catch (const std::exception &e) {
        log_exception(e);
    }
    try {
        // Destroying a QThread that is still running ends the program, so only a stopped one is
        // deleted.
        if (thread && !thread->isRunning()) {
            thread->deleteLater();
            if (s.thread == thread)
                s.thread = nullptr;
        }
    } catch (const std::exception &e) {
        log_exception(e);
    }
}

// Follows each end of a run. It polls until the thread is released, then lets the batch go on or,
// outside a batch, restores the idle status and deals with the originals. Starting the next job
// earlier would put a new run beside a thread that is still held.
void ExportControl::_after_export_finished()
{
    WindowState &s = w_.state();
    _cleanup_thread();
    // A thread still running when told to quit stays set until a later pass
    // deletes it, even when it has ended just since: wait for that pass.
    if (s.thread) {
        // Polling every 75 ms keeps the window responsive, where waiting on the thread would block
        // it.
        QTimer::singleShot(75, this, &ExportControl::_after_export_finished);
        return;
    }
    if (s._batch_export_active) {
        w_.batchExport()._queue_next_batch_export();
        return;
    }
    _drop_stale_busy_status();
    _reset_then_recycle_successful_inputs();
}

// Stops whatever stage the export is in: a worker at work, a keyframe scan, a start waiting for
// that scan, or a batch between jobs. With a worker, it only asks for the end and returns; the
// worker's own report finishes the run. Without one, no report will come, so the state is settled
// here. With `silent` the stop is the same, but this method shows no message of its own.
void ExportControl::stop_export(bool silent)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    QPointer<ExportWorker> worker = s.worker;
    const bool had_worker = !worker.isNull();
    // Set before the worker is touched, so that a success or failure it reports from now on is
    // handled as a cancellation. It becomes false when nothing is running or waiting.
    s._export_stop_requested = had_worker || s._export_busy || s._batch_export_active ||
                               s._pending_export_after_keyframes || s._loading_keyframes;
    auto tf = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    if (s._export_stop_requested)
        _log_text_line(QStringLiteral("[EXPORT] stop requested mode=") + mode_text() +
                       QStringLiteral(" worker=") + tf(had_worker) + QStringLiteral(" terminal=") +
                       tf(s._export_worker_terminal) + QStringLiteral(" keyframe_scan=") +
                       tf(s._loading_keyframes));
    // The worker has already reported its end and is only waiting to be released, so there is
    // nothing to cancel; only the rest of the batch is called off.
    if (had_worker && s._batch_export_active && s._export_worker_terminal) {
        if (c.btn_stop)
            c.btn_stop->setEnabled(false);
        w_.batchExport()._end_batch_export(QStringLiteral("Batch export cancelled."));
        return;
    }
    if (had_worker) {
        // Only the export's own process tree: other jobs' children (installs, probes, a
        // keyframe scan) are not the export's to end.
        try {
            worker->cancel();
        } catch (const std::exception &e) {
            log_exception(e);
        }
        try {
            // Checked again through the QPointer, which turns null if the worker was deleted
            // during cancel().
            if (worker)
                _terminate_subprocess_tree_blocking(worker->_current_proc());
        } catch (const std::exception &e) {
            log_exception(e);
        }
    }
    if (s._pending_export_after_keyframes)
        s._pending_export_after_keyframes = false;
    if (s._loading_keyframes)
        w_.loading()._cancel_keyframe_scan();
    // Busy is not ended here: the worker is still winding down, and on_export_cancelled ends it
    // when the report arrives. Stop is disabled meanwhile.
    if (had_worker) {
        s._export_stop_requested = true;
        if (c.btn_stop)
            c.btn_stop->setEnabled(false);
        if (silent)
            return;
        const QString text =
            (s._batch_export_active ? w_.loading()._batch_status_prefix() : QString()) +
            QStringLiteral("Stopping export...");
        // Repeated stops do not show the same message again.
        if (s._last_statusbar_text != std::optional<QString>(text)) {
            s._last_statusbar_text = text;
            w_.statusBar()->showMessage(text);
        }
        return;
    }
    if (s._batch_export_active) {
        w_.batchExport()._end_batch_export(QStringLiteral("Batch export cancelled."));
        return;
    }
    if (s._export_busy) {
        w_.loading().set_export_busy(false);
        if (!silent)
            status(QStringLiteral("Export cancelled."), 3000);
    } else if (c.btn_stop) {
        c.btn_stop->setEnabled(false);
    }
}

// An empty factory brings back the built-in SmartReviewDialog.
void ExportControl::_set_review_dialog_factory(ReviewDialogFactory factory)
{
    review_factory_ = std::move(factory);
}

// Shows the detections and hands the user's choice back to the worker, which waits for it. Each
// path with a live worker must therefore end in submit_smart_review, or the export would hang.
void ExportControl::_on_smart_review_requested(const QList<SmartReviewDetection> &detections)
{
    WindowState &s = w_.state();
    QPointer<ExportWorker> worker = s.worker;
    if (!worker)
        return;
    // This copy keeps the list valid while the dialog runs its own event loop; Qt shares the data,
    // so it costs little.
    const QList<SmartReviewDetection> items = detections;
    // With nothing to review, or with a stop or the window's closing under way, no dialog opens
    // and the worker is told that the review was skipped.
    if (items.isEmpty() || s._export_stop_requested || s._closing) {
        worker->submit_smart_review(QStringList{}, true);
        return;
    }
    // Whatever goes wrong with the dialog, the waiting worker gets an answer.
    QStringList approved;
    // Skipped is the default, so a dialog that vanished or is of another class than
    // SmartReviewDialog approves nothing.
    bool skipped = true;
    try {
        QDialog *dialog =
            review_factory_ ? review_factory_(items, &w_) : new SmartReviewDialog(items, &w_);
        // Events handled while the dialog is open can delete it or the worker, so both are held in
        // QPointers and checked before use.
        QPointer<QDialog> guard(dialog);
        s._smart_review_dialog = dialog;
        w_.dialogs().exec(dialog);
        if (auto *review = qobject_cast<SmartReviewDialog *>(guard.data())) {
            approved = review->approved_terms;
            skipped = review->skipped;
        }
        if (guard)
            guard->deleteLater();
    } catch (const std::exception &e) {
        log_exception(e);
        approved.clear();
        skipped = true;
        w_.dialogs().errorReport(&w_, QStringLiteral("Error"), QString::fromUtf8(e.what()),
                                 QStringLiteral("Smart Review"));
    }
    // A skipped review never passes on terms, even if some were ticked before the user skipped.
    if (skipped)
        approved.clear();
    if (worker)
        worker->submit_smart_review(approved, skipped);
}

// Turns the typed notice into a map, so that both forms go through the same code below.
void ExportControl::_on_smart_cut_fallback(const SmartCutFallbackNotice &notice)
{
    _on_smart_cut_fallback_payload(QVariant(notice.to_variant_map()));
}

// Turns a fallback notice into a status line and a note for the summary; a payload that is no map
// is ignored. A difference of 1.25 with a threshold of 0.5 gives "Smart Cut fallback: would lose
// 1.250s (limit 0.500s); using precise mode."
void ExportControl::_on_smart_cut_fallback_payload(const QVariant &payload)
{
    WindowState &s = w_.state();
    if (payload.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap notice = payload.toMap();
    if (s._batch_export_active)
        s._batch_smart_cut_fallbacks.append(notice);
    // Reads a number from the notice. An absent key gives the default, but a key that is there
    // with a null or empty value gives 0, and a negative number becomes 0. Text that is no number
    // throws.
    auto number = [&notice](const char *key, double missing) {
        const QString k = QString::fromLatin1(key);
        if (!notice.contains(k))
            return missing;
        const QVariant v = notice.value(k);
        if (!v.isValid() || v.isNull() || v.toString().isEmpty())
            return 0.0;
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok)
            throw std::runtime_error("Smart Cut fallback notice value is not a number.");
        return d < 0.0 ? 0.0 : d;
    };
    const double difference = number("difference_s", 0.0);
    const double threshold = number("threshold_s", SMART_CUT_MISSING_KEEP_MAX_S);
    QString direction = notice.value(QStringLiteral("direction")).toString();
    if (direction.isEmpty())
        direction = QStringLiteral("lost");
    // Case and surrounding blanks do not matter, so " Extra " counts as extra. Any other word is
    // treated as lost.
    direction = direction.trimmed().toLower();
    const QString impact = direction == QLatin1String("extra")
                               ? QStringLiteral("kept ") + QString::number(difference, 'f', 3) +
                                     QStringLiteral("s too much")
                               : QStringLiteral("would lose ") +
                                     QString::number(difference, 'f', 3) + QStringLiteral("s");
    s._export_status_message = QStringLiteral("Smart Cut fallback: ") + impact +
                               QStringLiteral(" (limit ") + QString::number(threshold, 'f', 3) +
                               QStringLiteral("s); using precise mode.");
    _show_export_status(s._export_status_message);
    // Export Complete tells it as it tells the other fallbacks.
    s._export_smart_cut_note =
        QStringLiteral("Smart Cut re-encoded the whole file because copying on its keyframes ") +
        (direction == QLatin1String("extra")
             ? QStringLiteral("would have kept %1 seconds more than requested")
             : QStringLiteral("would have lost %1 seconds of the requested kept content"))
            .arg(difference, 0, 'f', 3) +
        QStringLiteral(", more than the %1-second safety threshold.").arg(threshold, 0, 'f', 3);
}

} // namespace purlo
