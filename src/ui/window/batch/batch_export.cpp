/*
 * Runs the rows of the batch list through the exporter one at a time and puts the editor back
 * afterwards. export_batch_all() plans and checks the output names, takes a snapshot of the window
 * and fills a queue in the shared WindowState. _start_next_batch_export() loads the head of that
 * queue into the window's own fields and starts an export, so a job overwrites what the user had
 * open. _end_batch_export() copies the run's results, clears the run state, restores the snapshot
 * and shows the summary. Jobs are started from the event loop, with flags that tell a waiting run
 * from a stuck one.
 */
#include "ui/window/batch/batch_export.h"

#include "model/mask_payload.h"
#include "model/masked_range_lists.h"
#include "model/time_text.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "services/message_boxes.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/batch/pre_export_checks.h"
#include "ui/window/export_control/export_control.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/preview_player.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace purlo {

namespace {

QVariant opt(const std::optional<QString> &v)
{
    // An absent value becomes an invalid QVariant, which opt_text() turns back into an absent one,
    // so "no path" and "empty path" stay apart in the snapshot.
    return v ? QVariant(*v) : QVariant();
}

std::optional<QString> opt_text(const QVariant &v)
{
    // A key missing from the snapshot map also yields an invalid variant and so reads as no value.
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

QVariantList masks_list(const QList<QVariantMap> &masks)
{
    return QVariantList(masks.begin(), masks.end());
}

} // namespace

BatchExport::BatchExport(MainWindow &w) : QObject(&w), w_(w) {}

void BatchExport::status(const QString &text, int ms)
{
    if (QStatusBar *bar = w_.statusBar())
        bar->showMessage(text, ms);
}

// ------------------------------------------------------------------- start

BatchOutputPlan BatchExport::_plan_batch_outputs(const QString &out_dir, bool recheck_marked)
{
    // Works in two passes: the first reads all rows, so that the second can hold each row against
    // those below it as well as those above. Names depend on row order through `used`.
    BatchOutputPlan plan;
    QListWidget *list = w_.ui().list_batches;
    if (!list)
        return plan;
    // Every row's inputs, so no explicit output overwrites another row's source.
    QList<std::optional<BatchJob>> jobs;
    // Both lists get one element per row, with an empty job where the payload cannot be read, so
    // that an index here is also the row number in the list widget.
    QList<bool> default_named;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *item = list->item(i);
        jobs << BatchList::_batch_job_from_payload(item->data(Qt::UserRole));
        default_named << BatchList::_batch_item_outputs_are_default(item);
    }
    QSet<QString> used;
    for (int i = 0; i < jobs.size(); ++i) {
        if (!jobs[i])
            continue;
        const BatchJob &job = *jobs[i];
        // One absent file is enough to put the row here. Unlike a left-out row, which is merely
        // skipped, a missing one makes export_batch_all() abort the whole run.
        if (!QFileInfo::exists(job.video) || !QFileInfo::exists(job.srt)) {
            plan.missing << job.video + QStringLiteral("  +  ") + job.srt;
            continue;
        }
        // For row 0 of three, `others` receives the video and subtitle keys of rows 1 and 2, and
        // `typed` the output keys of whichever of these has a typed name. The row itself is
        // skipped, so it never clashes with its own entries.
        QSet<QString> others, typed;
        for (int k = 0; k < jobs.size(); ++k) {
            if (k == i || !jobs[k])
                continue;
            others.insert(_batch_output_key(jobs[k]->video));
            others.insert(_batch_output_key(jobs[k]->srt));
            if (!default_named[k])
                typed.unite(_batch_explicit_output_keys(*jobs[k], out_dir));
        }
        // A stored output that is only the default does not count as typed; such a row is numbered
        // afresh on each plan.
        const bool typed_name = job.out_video && !default_named[i];
        // A row that is no readable media is left out, and the summary says why; a file
        // that probes as media now is taken after all.
        if (const auto reason = BatchList::_unreadable_media_reason(list->item(i))) {
            // With `recheck_marked` false the test stops before the probe, so asking for a planned
            // name does not probe marked files. The export run passes true and gives each marked
            // row another try.
            if (!recheck_marked || !_probes_as_media(job.video)) {
                plan.left_out.append({job.video, *reason});
                // Its field shows the name it gets once it reads, under the same rule.
                if (!typed_name) {
                    try {
                        // Numbering works on a copy of `used`, so a name that is only displayed
                        // for this row is not held against later rows that really are exported. If
                        // numbering fails, the row simply gets no entry in left_out_outputs.
                        QSet<QString> held = used;
                        plan.left_out_outputs.insert(
                            i, _numbered_outputs_for_job(job, out_dir, held, typed));
                    } catch (const BatchOutputError &) {
                    }
                }
                continue;
            }
            // The probe succeeded, so the mark goes and the row continues to the normal naming
            // below.
            w_.batchList()._clear_unreadable_media_mark(job.video);
        }
        try {
            // Every row without a typed name is numbered alike, clicked or not; a typed name is
            // checked as typed.
            const auto [media, srt] =
                typed_name ? _resolve_batch_outputs_for_job(job, out_dir, used, others)
                           : _numbered_outputs_for_job(job, out_dir, used, typed);
            plan.queue << BatchExportEntry{job, media, srt};
            // Grows in step with `queue`: if row 1 of three is left out, queue_rows is {0, 2}, and
            // queue position 1 belongs to list row 2.
            plan.queue_rows << i;
        } catch (const BatchOutputError &e) {
            plan.output_errors << QFileInfo(job.video).fileName() + QLatin1Char('\n') + e.text;
        } catch (const SubprocessCancellationRequested &) {
            // A cancellation is passed on to the caller instead of being listed as a bad output
            // path of this job.
            throw;
        } catch (const std::exception &e) {
            plan.output_errors << QFileInfo(job.video).fileName() + QLatin1Char('\n') +
                                      QString::fromUtf8(e.what());
        }
    }
    return plan;
}

std::optional<std::pair<QString, QString>>
BatchExport::_planned_outputs_for_item(const QListWidgetItem *item)
{
    QListWidget *list = w_.ui().list_batches;
    // A null list, a null item and an item that is not in this list all end up as -1 and give no
    // result.
    const int row = list && item ? list->row(item) : -1;
    if (row < 0)
        return std::nullopt;
    try {
        // The whole list is planned for a single row, because its name depends on the names taken
        // by rows above it and on those typed anywhere else.
        const BatchOutputPlan plan = _plan_batch_outputs(OptionsFeature::_configured_output_dir());
        const qsizetype at = plan.queue_rows.indexOf(row);
        // A row outside the queue can still have a name to show if it was left out as unreadable.
        // One with missing files or an output error has neither and yields nullopt.
        if (at < 0)
            return plan.left_out_outputs.contains(row)
                       ? std::optional(plan.left_out_outputs.value(row))
                       : std::nullopt;
        return std::pair{plan.queue.at(at).out_video, plan.queue.at(at).out_srt};
    } catch (...) {
        // Every failure, a cancellation included, is logged and reported as "no planned name", so
        // callers need no handler of their own.
        log_exception(std::current_exception());
        return std::nullopt;
    }
}

void BatchExport::export_batch_all()
{
    WindowState &s = w_.state();
    WindowControls &ui = w_.ui();
    // The guards down to the tool check return before any state of a run is written.
    if (s._export_busy)
        return status(QStringLiteral("Export in progress. Stop or wait."), 2000);
    if (s._batch_export_active)
        return status(QStringLiteral("Batch export already running."), 2000);
    if (w_.batchList()._is_load_in_progress())
        return status(QStringLiteral("Please wait for the current load to finish."), 2000);
    // The rows the scan finds are not in the list yet.
    if (w_.batchList()._refuse_during_batch_intake())
        return;
    if (!ui.list_batches || ui.list_batches->count() == 0) {
        w_.dialogs().information(&w_, QStringLiteral("Batch export"),
                                 QStringLiteral("No batch jobs were added."));
        return;
    }
    if (!w_._ensure_required_tools_for_export())
        return;
    s._batch_export_started_at = w_.now_s();
    // The editor's ranges and output fields are stored before planning, because jobs are later
    // built from the per-video maps and the list rows, not from what the editor shows.
    w_.ranges()._store_current_ranges();
    w_.batchList()._capture_current_batch_output_fields();
    PreExportChecks &checks = w_.preExportChecks();
    // Evaluation stops at the first check that refuses, so the order here is also the order in
    // which the user meets the problems.
    if (!checks._ensure_export_option_selected(true) ||
        !checks._ensure_censor_language_words_available(true) ||
        !checks._ensure_cut_ranges_for_smart_cut_only(true) ||
        !checks._ensure_batch_jobs_have_applicable_export_options() ||
        !checks._ensure_standalone_blur_ready_for_export(true) ||
        !checks._ensure_auto_nudity_ready_for_export(true))
        return;
    try {
        // Taken before a job can overwrite the editor. If it fails, the run still goes ahead, and
        // _end_batch_export() then skips the restore.
        s._batch_saved_state = _capture_batch_saved_state();
    } catch (const std::exception &) {
        s._batch_saved_state.reset();
    }
    // The user's choice is kept apart from the checkbox because each job sets the box anew.
    // Reading the box for job 2 could return the "off" that was forced for job 1.
    s._batch_keyframe_pref = ui.chk_keyframes && ui.chk_keyframes->isChecked();
    s._batch_force_precise_for = QSet<QString>();
    s._batch_smart_cut_fallbacks.clear();
    s._batch_failure_reason.reset();
    s._batch_left_out.clear();
    const QString out_dir = OptionsFeature::_configured_output_dir();

    BatchOutputPlan plan = _plan_batch_outputs(out_dir, true);
    s._batch_left_out = plan.left_out;
    const QList<BatchExportEntry> &queue = plan.queue;
    const QStringList &missing = plan.missing;
    const QStringList &output_errors = plan.output_errors;
    if (!missing.isEmpty()) {
        w_.dialogs().warning(&w_, QStringLiteral("Batch export"),
                             QStringLiteral("Some batch jobs have missing files:\n\n") +
                                 missing.join(QLatin1Char('\n')));
        // The total has not been set for this run yet, so the end routine shows no summary popup
        // on top of the warning above.
        return _end_batch_export(QStringLiteral("Batch export aborted (missing files)."));
    }
    if (!output_errors.isEmpty()) {
        w_.dialogs().warning(&w_, QStringLiteral("Batch export"),
                             QStringLiteral("Some batch jobs have invalid output paths:\n\n") +
                                 output_errors.join(QStringLiteral("\n\n")));
        return _end_batch_export(QStringLiteral("Batch export aborted (output paths)."));
    }
    if (queue.isEmpty()) {
        // Left-out rows do not abort a run by themselves, but when nothing else remains their
        // reasons are given here, since no summary will follow.
        QString text = QStringLiteral("No valid batch jobs to export.");
        for (const auto &[media, reason] : std::as_const(s._batch_left_out))
            text += QStringLiteral("\n\n") + QDir::toNativeSeparators(media) + QLatin1Char('\n') +
                    reason;
        w_.dialogs().information(&w_, QStringLiteral("Batch export"), text);
        return _end_batch_export(QStringLiteral("Batch export aborted."));
    }
    // Every job's output folder before any job's work starts; the box names the job.
    for (int i = 0; i < queue.size(); ++i) {
        const BatchExportEntry &entry = queue.at(i);
        const QString job = QStringLiteral("Job %1 of %2: %3")
                                .arg(i + 1)
                                .arg(queue.size())
                                .arg(QDir::toNativeSeparators(entry.job.video));
        if (!checks._ensure_outputs_writable({entry.out_video, entry.out_srt},
                                             QStringLiteral("Batch export"), job))
            return _end_batch_export(QStringLiteral("Batch export aborted (output paths)."));
    }
    QStringList outputs;
    for (const BatchExportEntry &entry : queue) {
        // A job whose outputs its own source checks refuse gets that refusal, not this question.
        auto key = [](const QString &p) { return MediaIntake::_normalized_path_for_compare(p); };
        const QString ov = key(entry.out_video), os = key(entry.out_srt);
        const QString iv = key(entry.job.video), is = key(entry.job.srt);
        // Paths are compared in normalized form. The job is passed over if either output equals
        // either source, or if both outputs are the same file.
        if (ov == iv || ov == is || os == iv || os == is || ov == os)
            continue;
        outputs << entry.out_video << entry.out_srt;
    }
    if (!checks._confirm_replacing_existing_outputs(outputs)) {
        // Declining bypasses the end routine: no job has touched the editor, so the snapshot is
        // dropped, not restored.
        s._batch_saved_state.reset();
        return;
    }
    if (s._batch_keyframe_pref) {
        // Asked for only when Smart Cut is wanted. The box informs and offers no choice; the run
        // continues however it is closed.
        const QStringList affected = _prepare_batch_smart_cut_fallbacks(queue);
        if (!affected.isEmpty()) {
            const QString text =
                QStringLiteral("Some batch files use x265/HEVC video, so Smart Cut cannot be used "
                               "for those files.\n\nPurlo will re-encode those files and continue "
                               "with batch export.\n\nAffected files:\n") +
                PreExportChecks::_capped_job_list(affected);
            QMessageBox box(&w_);
            _style_info_message_box(&box);
            box.setWindowTitle(QStringLiteral("Batch export notice"));
            box.setText(text);
            box.setStandardButtons(QMessageBox::Ok);
            _fit_message_box_to_content(&box, {text});
            w_.dialogs().exec(&box);
        }
    }
    // Busy is switched on only after the last question, so none of the returns above has to undo
    // it.
    w_.loading().set_export_busy(true);
    status(QStringLiteral("Preparing batch export..."), 2000);
    // Both lists start out equal. The queue stands for what is still to run: its head is the next
    // job, and whatever is left in it at the end is reported as pending.
    s._batch_export_queue = queue;
    s._batch_export_plan = queue;
    s._batch_export_completed.clear();
    s._batch_export_total = int(queue.size());
    s._batch_export_done = 0;
    s._batch_export_active = true;
    w_.loading()._update_export_button_state();
    status(QStringLiteral("Batch export queued: 0/") + QString::number(s._batch_export_total) +
               QStringLiteral(". Preparing first job..."),
           4000);
    // Returns before the first job starts; the chain goes on from the event loop.
    _queue_next_batch_export();
}

QVariantMap BatchExport::_capture_batch_saved_state()
{
    WindowState &s = w_.state();
    WindowControls &ui = w_.ui();
    // The keys are plain strings shared with _restore_batch_saved_state(); rename one in both
    // places, or the restore will quietly read an invalid value.
    QVariantMap m;
    m.insert(QStringLiteral("video_path"), opt(s.video_path));
    m.insert(QStringLiteral("srt_path"), opt(s.srt_path));
    m.insert(QStringLiteral("srt_source_path"), opt(s._srt_source_path));
    m.insert(QStringLiteral("cut_ranges"), ranges_to_variant_list(s.cut_ranges));
    m.insert(QStringLiteral("blur_ranges"), ranges_to_variant_list(s.blur_ranges));
    const QVariantMap fallback = w_.ranges()._effective_blur_mask_payload_for_current_video();
    // The masks are normalized against the number of blur ranges, with the current video's mask as
    // fallback, because the restore pairs the two lists again.
    m.insert(QStringLiteral("blur_range_masks"),
             masks_list(normalize_blur_mask_payload_list(masks_list(s.blur_range_masks),
                                                         int(s.blur_ranges.size()), fallback)));
    m.insert(QStringLiteral("blur_mask_payload"),
             w_.ranges()._effective_blur_mask_payload_for_current_video());
    m.insert(QStringLiteral("blur_enabled"),
             ui.chk_blur_standalone && ui.chk_blur_standalone->isChecked());
    saved_cues_ = s.srt_cues; // cues are kept beside the map, copied
    // Only a marker that saved_cues_ belongs to this snapshot; without it the restore would set an
    // empty cue list.
    m.insert(QStringLiteral("srt_cues"), true);
    m.insert(QStringLiteral("out_video"), ui.in_out_video ? ui.in_out_video->text() : QString());
    m.insert(QStringLiteral("out_srt"), ui.in_out_srt ? ui.in_out_srt->text() : QString());
    m.insert(QStringLiteral("lbl_video"), ui.lbl_video ? ui.lbl_video->text() : QString());
    m.insert(QStringLiteral("lbl_srt"), ui.lbl_srt ? ui.lbl_srt->text() : QString());
    m.insert(QStringLiteral("is_vfr"), s._is_vfr);
    m.insert(QStringLiteral("keyframes_enabled"),
             ui.chk_keyframes && ui.chk_keyframes->isChecked());
    // Saves the entry's data and not its position, since the restore rebuilds the choices and then
    // looks the track up by this number.
    m.insert(QStringLiteral("audio_track_index"),
             ui.in_audio_track ? ui.in_audio_track->currentData().toInt() : 0);
    return m;
}

// --------------------------------------------------------------- job chain

bool BatchExport::_has_batch_export_start_work_pending()
{
    const WindowState &s = w_.state();
    // Lists whatever can still lead to a job starting or ending. A finished thread counts too
    // until `s.thread` has been cleared, which is why _start_next_batch_export() cleans it up.
    return s.worker || s.thread || s._loading_keyframes || s._pending_export_after_keyframes ||
           _batch_job_preparing || _batch_next_job_queued || w_.batchList()._is_load_in_progress();
}

bool BatchExport::_has_stale_batch_export_state()
{
    const WindowState &s = w_.state();
    // Active and busy with nothing pending means that no later event is due to move the run on or
    // end it.
    return s._batch_export_active && s._export_busy && !_has_batch_export_start_work_pending();
}

void BatchExport::_queue_next_batch_export()
{
    // Set before the timer so that the gap between two jobs counts as pending work; otherwise a
    // healthy run would look stale until the timer fires. The zero delay lets the caller's stack
    // unwind first.
    _batch_next_job_queued = true;
    QTimer::singleShot(0, this, &BatchExport::_start_next_batch_export);
}

void BatchExport::_start_next_batch_export()
{
    WindowState &s = w_.state();
    WindowControls &ui = w_.ui();
    _batch_next_job_queued = false;
    // The run may have been ended while the timer was waiting, and then there is nothing to start.
    if (!s._batch_export_active)
        return;
    if (s.worker || (s.thread && s.thread->isRunning()) || s._loading_keyframes)
        return;
    // An export thread that has ended is a leftover; returning here would
    // leave the run waiting for a job end that has already come.
    if (s.thread)
        w_.exportControl()._cleanup_thread();
    // _end_batch_export() compares against this exact text before it recycles inputs, so change
    // both places together.
    if (s._batch_export_queue.isEmpty())
        return _end_batch_export(QStringLiteral("Batch export complete."));
    // Copied, because `job` refers into it and has to stay valid even if a call below ends the run
    // and clears the queue.
    const BatchExportEntry entry = s._batch_export_queue.first();
    const BatchJob &job = entry.job;
    // A preparing job counts as pending work until the export call returns;
    // cleared on every way out, an error in the window updates below included,
    // so that the watchdog can still end a run that never started.
    _batch_job_preparing = true;
    const auto preparing_done = qScopeGuard([this] { _batch_job_preparing = false; });
    s._active_batch_job_audio_track_index = job.audio_track_index;
    s.video_path = job.video;
    status(w_.loading()._batch_status_prefix() + QStringLiteral("Loading media and subtitles..."),
           3000);
    // Ranges come from the per-video maps, not from the editor, which still shows the previous
    // job. A video without an entry gets empty lists.
    s.cut_ranges =
        normalize_cut_ranges_list(ranges_to_variant_list(s._ranges_by_video.value(job.video)));
    const std::vector<Range> blur = s._blur_ranges_by_video.value(job.video);
    const QList<QVariantMap> masks =
        normalize_blur_mask_payload_list(masks_list(s._blur_range_masks_by_video.value(job.video)),
                                         int(blur.size()), s._blur_mask_by_video.value(job.video));
    // Takes the masks already normalized to the number of blur ranges, so that ranges and masks
    // are matched index by index before both go into the state.
    const BlurRangesWithMasks pair =
        normalize_blur_ranges_with_masks(ranges_to_variant_list(blur), masks_list(masks), true);
    s.blur_ranges = pair.ranges;
    s.blur_range_masks = pair.masks;
    w_.ranges().refresh_range_list(-1);
    w_.ranges().refresh_blur_range_list(-1);
    if (s.video_view)
        s.video_view->clearBlurMask();
    w_.ranges()._update_blur_preview_visibility_for_ms(0);
    s._explicit_srt_by_video.insert(job.video, job.srt);
    // The job checks its source against the file its row saw.
    s._batch_job_source_for = job.video;
    // Reset before the lookup, so that a row that is not found, or has no stamp, does not leave
    // the previous job's size and time in force.
    s._batch_job_source_size.reset();
    s._batch_job_source_modified_ns.reset();
    if (QListWidgetItem *item =
            w_.batchList()._find_batch_item(job.video, job.srt, job.audio_track_index)) {
        ui.list_batches->setCurrentItem(item);
        if (const auto stamp = BatchList::_batch_item_source_stamp(item)) {
            s._batch_job_source_size = stamp->first;
            s._batch_job_source_modified_ns = stamp->second;
        }
    }
    _sync_batch_job_player_preview(job);
    if (ui.lbl_video)
        ui.lbl_video->setText(QStringLiteral("Media: ") + QDir::toNativeSeparators(job.video));
    w_.intake()._set_subtitle_label_text(QStringLiteral("Subs:  ") +
                                         QDir::toNativeSeparators(job.srt));
    // The planned names go into the fields, not the ones stored in the job, since planning may
    // have numbered them.
    if (ui.in_out_video)
        ui.in_out_video->setText(QDir::toNativeSeparators(entry.out_video));
    if (ui.in_out_srt)
        ui.in_out_srt->setText(QDir::toNativeSeparators(entry.out_srt));

    // While the job is prepared, subprocess work on this thread can be cancelled by a stop request
    // or by the run having ended. The previous context must be put back afterwards, which both
    // handlers and the normal path do.
    const auto previous = _push_thread_subprocess_cancel_context(
        [this] { return w_.state()._export_stop_requested || !w_.state()._batch_export_active; },
        {}, true);
    try {
        _prepare_batch_job_export_state(job);
    } catch (const SubprocessCancellationRequested &) {
        _restore_thread_subprocess_cancel_context(previous);
        // Cleared by hand ahead of the end routine, which can open a popup; the scope guard would
        // clear it only after that popup had closed.
        _batch_job_preparing = false;
        // The cancel test is also true when the run has already ended, and in that case it must
        // not be ended again.
        if (s._batch_export_active)
            _end_batch_export(QStringLiteral("Batch export cancelled."));
        return;
    } catch (const std::exception &e) {
        _restore_thread_subprocess_cancel_context(previous);
        _batch_job_preparing = false;
        log_exception(e);
        // Stored before the end routine runs, because that copies the reason into the summary and
        // then resets it.
        s._batch_failure_reason = QStringLiteral("Failed to prepare batch job before export.\n\n") +
                                  QString::fromUtf8(e.what());
        w_.dialogs().errorReport(&w_, QStringLiteral("Batch export error"),
                                 QStringLiteral("Failed to prepare batch job before export.\n\n") +
                                     QString::fromUtf8(e.what()),
                                 QStringLiteral("Batch export preparation\nMedia: ") + job.video +
                                     QStringLiteral("\nSubtitle: ") + job.srt);
        _end_batch_export(QStringLiteral("Batch export aborted (preparation error)."));
        return;
    }
    _restore_thread_subprocess_cancel_context(previous);
    // The run may have been ended during preparation; no export may start then.
    if (!s._batch_export_active) {
        _batch_job_preparing = false;
        return;
    }
    if (ui.chk_keyframes) {
        // Worked out from the saved preference for each job: with Smart Cut wanted, a file in
        // either set runs with the box off, and the next file outside both sets gets it on again.
        const bool off = s._batch_force_precise_for.contains(job.video) ||
                         s._keyframe_blocked_for.contains(job.video);
        ui.chk_keyframes->setChecked(s._batch_keyframe_pref && !off);
    }
    w_.loading()._update_export_button_state();
    status(w_.loading()._batch_status_prefix() + QStringLiteral("Starting export..."), 4000);
    w_.exportControl().export_(false, false);
    // Must precede the check below, which counts this flag as pending work. If export_() refused
    // to start, there is no worker, thread or keyframe load either, and the run is ended here
    // instead of waiting for a job end that will not come.
    _batch_job_preparing = false;
    if (s._batch_export_active && !_has_batch_export_start_work_pending())
        _end_batch_export(QStringLiteral("Batch export aborted."));
}

// --------------------------------------------------------------------- end

void BatchExport::_end_batch_export(const QString &msg)
{
    WindowState &s = w_.state();
    if (s._export_busy) {
        // A standard exception from the window update is swallowed here so that the run state
        // below is still cleared and the snapshot restored.
        try {
            w_.loading().set_export_busy(false);
        } catch (const std::exception &) {
        }
    }
    // Everything the restore and the summary need is copied first, because the block below wipes
    // it.
    const std::optional<QVariantMap> saved = s._batch_saved_state;
    const int done = std::max(0, s._batch_export_done);
    const int total = std::max(0, s._batch_export_total);
    std::optional<double> elapsed;
    // Clamped so that a clock that went backwards gives 0 and not a negative duration.
    if (s._batch_export_started_at)
        elapsed = std::max(0.0, w_.now_s() - *s._batch_export_started_at);
    const QList<BatchExportEntry> pending = s._batch_export_queue;
    const QList<BatchExportEntry> completed = s._batch_export_completed;
    const QList<QVariantMap> fallbacks = s._batch_smart_cut_fallbacks;
    const BatchSummaryExtras extras{s._batch_failure_reason, s._batch_left_out};

    // Cleared before the restore, so that code called from it no longer sees a running batch.
    s._batch_export_active = false;
    s._batch_export_queue.clear();
    s._batch_export_plan.clear();
    s._batch_export_completed.clear();
    s._batch_export_total = 0;
    s._batch_export_done = 0;
    s._batch_export_started_at.reset();
    // With the snapshot gone and the total at 0, a second call would neither restore again nor
    // show another popup.
    s._batch_saved_state.reset();
    s._batch_force_precise_for = QSet<QString>();
    s._batch_smart_cut_fallbacks.clear();
    s._batch_failure_reason.reset();
    s._batch_left_out.clear();
    s._batch_job_source_for.clear();
    s._batch_job_source_size.reset();
    s._batch_job_source_modified_ns.reset();
    s._active_batch_job_audio_track_index.reset();
    s._pending_batch_ui_audio_track_index.reset();
    s._pending_batch_ui_audio_track_for.reset();

    if (saved) {
        try {
            // The order matters: the second call loads whatever video path the first has just put
            // back. A standard exception in either is logged, and the summary still appears.
            _restore_batch_saved_state(*saved);
            _follow_restored_media();
        } catch (const SubprocessCancellationRequested &) {
            throw;
        } catch (const std::exception &e) {
            log_exception(e);
        }
    }
    // Needs the restored video, subtitle and track to find the row, and sets _batch_output_item,
    // which the next step reads.
    _select_row_of_shown_media();
    // The restored field shows what the next run writes: a default name this run used is
    // taken now.
    if (saved && s._batch_output_item)
        w_.batchList()._apply_batch_item_output_fields(s._batch_output_item);
    w_.loading()._update_export_button_state();
    // Two of five jobs done gives "Batch export cancelled. (2/5 jobs)"; a run that ended during
    // planning has no total and shows the bare message.
    const QString end_text =
        total ? msg + QStringLiteral(" (%1/%2 jobs)").arg(done).arg(total) : msg;
    status(end_text, 6000);
    // The restore above loads the file shown before the batch; its notices come later.
    w_.loading()._hold_status_against_load_notices(end_text);
    // Inputs are recycled only if all jobs are done, nothing is pending and the run ended
    // normally. With 4 of 5 done, the list of successful inputs is just forgotten and the files
    // stay.
    if (total > 0 && done == total && pending.isEmpty() &&
        msg == QLatin1String("Batch export complete."))
        w_.exportControl()._reset_then_recycle_successful_inputs();
    else
        s._successful_export_inputs.clear();
    if (total > 0)
        _show_batch_summary_popup(msg, completed, pending, done, total, elapsed, fallbacks, extras);
}

void BatchExport::_restore_batch_saved_state(const QVariantMap &saved)
{
    WindowState &s = w_.state();
    WindowControls &ui = w_.ui();
    s.video_path = opt_text(saved.value(QStringLiteral("video_path")));
    s.srt_path = opt_text(saved.value(QStringLiteral("srt_path")));
    s._srt_source_path = opt_text(saved.value(QStringLiteral("srt_source_path")));
    s.cut_ranges = normalize_cut_ranges_list(saved.value(QStringLiteral("cut_ranges")));
    const QVariant blur = saved.value(QStringLiteral("blur_ranges"));
    // One payload per saved mask range, as the chain counts them: merging
    // touching ranges here would leave the last of them without its mask.
    const int count = int(blur.toList().size());
    const BlurRangesWithMasks pair =
        normalize_blur_ranges_with_masks(blur,
                                         masks_list(normalize_blur_mask_payload_list(
                                             saved.value(QStringLiteral("blur_range_masks")), count,
                                             saved.value(QStringLiteral("blur_mask_payload")))),
                                         true);
    s.blur_ranges = pair.ranges;
    s.blur_range_masks = pair.masks;
    w_.loading()._set_srt_cues(saved.contains(QStringLiteral("srt_cues")) ? saved_cues_
                                                                          : std::vector<SrtCue>{});
    s._is_vfr = saved.value(QStringLiteral("is_vfr")).toBool();
    const QString lbl_video = saved.value(QStringLiteral("lbl_video")).toString();
    if (ui.lbl_video)
        ui.lbl_video->setText(lbl_video.isEmpty() ? QStringLiteral("Media: (none)") : lbl_video);
    const QString lbl_srt = saved.value(QStringLiteral("lbl_srt")).toString();
    w_.intake()._set_subtitle_label_text(lbl_srt.isEmpty() ? QStringLiteral("Subs: (none)")
                                                           : lbl_srt);
    // Raised only while the picker is refilled. The handler lowers it before passing the error on,
    // or it would stay raised after a failed refill.
    s._subtitle_selector_updating = true;
    try {
        w_.intake()._refresh_subtitle_picker_for_video(
            s.video_path, s._srt_source_path ? s._srt_source_path : s.srt_path);
    } catch (...) {
        s._subtitle_selector_updating = false;
        throw;
    }
    s._subtitle_selector_updating = false;
    if (ui.in_out_video)
        ui.in_out_video->setText(saved.value(QStringLiteral("out_video")).toString());
    // Works from the text of the video output field, so it has to follow the line that sets it.
    w_.intake()._sync_hidden_output_srt_from_video_output_text();
    const QVariant keyframes = saved.value(QStringLiteral("keyframes_enabled"));
    if (ui.chk_keyframes && keyframes.isValid() && !keyframes.isNull())
        ui.chk_keyframes->setChecked(keyframes.toBool());
    if (ui.chk_blur_standalone) {
        // Signals are blocked so that restoring the box does not act like a click by the user;
        // _update_blur_ui_state() below brings the blur controls into line.
        QSignalBlocker block(ui.chk_blur_standalone);
        ui.chk_blur_standalone->setChecked(saved.value(QStringLiteral("blur_enabled")).toBool());
    }
    if (s.video_view)
        s.video_view->clearBlurMask();
    // Rebuilds the choices for the restored video before the saved track is looked up. If track 2
    // now sits at position 1, position 1 is selected; if it is absent, the rebuilt selection
    // stands.
    w_.loading()._refresh_audio_track_options();
    const int idx = saved.value(QStringLiteral("audio_track_index")).toInt();
    if (ui.in_audio_track) {
        for (int i = 0; i < ui.in_audio_track->count(); ++i) {
            if (ui.in_audio_track->itemData(i).toInt() == idx) {
                ui.in_audio_track->setCurrentIndex(i);
                break;
            }
        }
    }
    w_.ranges().refresh_range_list(-1);
    w_.ranges().refresh_blur_range_list(-1);
    w_.ranges()._update_blur_ui_state();
    w_.ranges()._update_blur_preview_visibility_for_ms();
    w_.loading()._update_export_button_state();
}

void BatchExport::_select_row_of_shown_media()
{
    // The run moved the highlight from job to job; it goes back to the row the editor shows.
    WindowState &s = w_.state();
    QListWidget *list = w_.ui().list_batches;
    if (!list || list->count() == 0)
        return;
    QListWidgetItem *row = nullptr;
    if (s.video_path && !s.video_path->isEmpty()) {
        const QString srt =
            s._srt_source_path ? *s._srt_source_path : s.srt_path.value_or(QString());
        const QComboBox *box = w_.ui().in_audio_track;
        // The same media can be listed once per audio track, so the exact track is tried first and
        // a row with any track is accepted second.
        row = w_.batchList()._find_batch_item(*s.video_path, srt,
                                              box ? box->currentData().toInt() : 0);
        if (!row)
            row = w_.batchList()._find_batch_item(*s.video_path, srt);
    }
    if (row) {
        list->setCurrentItem(row);
    } else {
        // Qt keeps the current row and the selection apart, so both are cleared; otherwise the
        // last job could stay highlighted.
        list->setCurrentRow(-1);
        list->clearSelection();
    }
    // Also assigned when no row was found, so that it does not keep pointing at the last job's
    // row.
    s._batch_output_item = row;
    w_.batchList()._update_batch_nav_buttons();
}

void BatchExport::_follow_restored_media()
{
    WindowState &s = w_.state();
    WindowControls &ui = w_.ui();
    const std::optional<QString> video = s.video_path;
    // Keyframes survive only if they belong to the video shown again. After a run that ended on
    // b.mp4, going back to a.mp4 drops them, and snapping is turned off with them.
    if (s._keyframes_for != video || !video) {
        s._keyframes_s.clear();
        s._keyframes_for.reset();
        if (ui.timeline) {
            ui.timeline->setKeyframes({});
            ui.timeline->setKeyframeSnapEnabled(false);
        }
    }
    s._video_duration_s.reset();
    s._video_duration_for.reset();
    // Nothing was open before the batch, so the last job's file is taken out of the player and the
    // timeline and labels go back to zero.
    if (!video || video->isEmpty()) {
        if (s.player) {
            s.player->pause();
            s.player->setSource(QUrl());
        }
        s._media_ready = false;
        if (ui.timeline) {
            ui.timeline->setDuration(0);
            ui.timeline->setPosition(0);
        }
        w_.playback()._set_position_label_ms(0);
        if (ui.lbl_dur)
            ui.lbl_dur->setText(ms_to_hms_ms(0));
        return;
    }
    // The restored ranges, subtitle, outputs and track stay: only the source
    // and what is probed from it load again, through the media switch's own
    // step. It runs now, before the run's final status, which it must not
    // replace.
    const QString path = *video;
    // The same source is given to the player anew and stays ready until it reports again.
    if (s.player && s.player->source() != QUrl::fromLocalFile(path))
        s._media_ready = false;
    w_.intake()._load_video_source(path, false);
}

} // namespace purlo
