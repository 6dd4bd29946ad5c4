/*
 * Turns a list of paths into batch rows, choosing a subtitle and an audio track for each media
 * file. _add_batch_items_from_paths checks the selection and creates one shared run object, and a
 * worker thread probes the files and sends their facts back by queued signals. The run stores the
 * facts by file index and handles them in the window's thread, strictly in the order of the files,
 * even when a question to the user lets other events in. intake_run_ owns the run and marks an
 * intake as active; its token and stopped flag shut out late signals. An intake finishes, fails or
 * is stopped through _end_batch_intake, after which batch_intake_ended is emitted.
 */
#include "ui/window/batch/batch_list.h"

#include "services/app_log.h"
#include "ui/window/batch/batch_intake_probe_worker.h"
#include "ui/window/batch/batch_list_choices.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/subtitle_creation/subtitle_creation.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QListWidget>
#include <QMap>
#include <QPointer>
#include <QStatusBar>
#include <QThread>

#include <algorithm>
#include <exception>
#include <memory>

namespace purlo {

namespace {

// What was decided for one media file. A subtitle is present with the outcome "selected" alone;
// the other outcomes name the kind of skip, which decides how the file is counted and reported.
struct Resolution
{
    QString outcome;
    std::optional<QString> srt;
    int audio = 0;
};

} // namespace

// One intake call: its members and the operations bound to them. The probes run on a thread of
// their own; each file's facts are taken here in the files' order, so the window takes input
// throughout and every question is asked between two files.
class BatchIntakeRun
{
public:
    BatchIntakeRun(MainWindow &w, BatchList &b) : w_(w), b_(b) {}

    // A position in vids is the file's identity throughout the run: the worker's signals, arrived
    // and next all use it, so vids must not change once the worker has been created.
    QStringList vids, srts, invalid;
    bool explicit_single_pair = false;
    bool show_folder_summary = false;
    bool batch_mode_prepared = false;
    // Set when the user answers one subtitle question with skip all; later files of this run are
    // then skipped without asking. A new run starts with false.
    bool skip_all_missing_subtitles = false;
    // Media ffprobe could not read, with its reason.
    QHash<QString, QString> unreadable;
    int added_count = 0, existing_count = 0, skipped_count = 0;
    QStringList skipped_no_compatible_subtitles;
    // A plain pointer to a row the user may remove while the intake goes on, so it is checked with
    // _is_live_batch_item before use.
    QListWidgetItem *last_item_to_load = nullptr;
    // The row current when the intake began: a row the user picks meanwhile stays picked.
    QListWidgetItem *current_at_start = nullptr;

    int token = 0;
    QPointer<QThread> thread;
    QPointer<BatchIntakeProbeWorker> worker;
    // Facts waiting for their turn. With next at 1 and only index 2 present, nothing is taken
    // until 1 has come.
    QMap<int, BatchIntakeFacts> arrived;
    int next = 0;
    // True while a file is being handled. A dialog opened there runs its own event loop, in which
    // more facts can arrive and call drain again; that call returns at once and the outer loop
    // picks the facts up.
    bool draining = false;
    bool stopped = false;

    // Takes the facts that have come, in order; the end once every file has had its turn.
    void drain(const std::shared_ptr<BatchIntakeRun> &self)
    {
        if (draining || stopped)
            return;
        draining = true;
        // Both conditions are read anew for each file, since a dialog inside take may have let
        // facts in or let the intake be stopped. The facts are removed from the map as they are
        // taken, so no file is handled twice.
        while (!stopped && arrived.contains(next)) {
            const BatchIntakeFacts facts = arrived.take(next);
            try {
                take(next, facts);
            } catch (...) {
                // As an error inside a step ends the call: what was added stays.
                log_exception(std::current_exception());
                // The caller's self keeps this object alive here, although ending the intake gives
                // up the list's own reference. The draining flag may stay set, as a stopped run is
                // not drained again.
                b_._end_batch_intake(self);
                emit b_.batch_intake_ended();
                return;
            }
            ++next;
        }
        draining = false;
        // Reached with stopped still false only once per run, because finish ends the intake and
        // that sets the flag.
        if (!stopped && next >= vids.size()) {
            finish(self);
            emit b_.batch_intake_ended();
        }
    }

    void tell_probing(int index)
    {
        if (index < 0 || index >= vids.size())
            return;
        notice(QStringLiteral("Checking media tracks for ") + QFileInfo(vids.at(index)).fileName() +
                   QStringLiteral("..."),
               2000);
    }

    void tell_progress(int index, const QString &message)
    {
        const QString text = message.trimmed();
        if (text.isEmpty() || index < 0 || index >= vids.size())
            return;
        notice(QFileInfo(vids.at(index)).fileName() + QStringLiteral(": ") + text, 2500);
    }

private:
    // A passing line of the intake's progress: it leaves a refusal the user is reading in place.
    void notice(const QString &text, int ms) { w_.loading()._show_load_notice(text, ms); }

    void take(int index, const BatchIntakeFacts &facts)
    {
        WindowState &s = w_.state();
        const QString video = vids.at(index);
        // One media file picked together with one subtitle: the subtitle is fixed, and the row is
        // loaded at once rather than at the end of the run.
        if (explicit_single_pair) {
            const Resolution r = _resolve_media_options_for_video_auto(video, srts.first(), facts);
            if (r.outcome == u"skip" || !r.srt) {
                w_.statusBar()->showMessage(QStringLiteral("Batch item skipped."), 3000);
                return;
            }
            s._explicit_audio_track_by_video.insert(QDir::toNativeSeparators(video), r.audio);
            const auto [row, result] = _add_pair_to_batch(video, *r.srt, r.audio, true);
            b_._refresh_batch_row_texts();
            b_._update_batch_nav_buttons();
            if (result == u"existing")
                w_.statusBar()->showMessage(
                    QStringLiteral("Batch item already added and loaded."), 2000);
            else if (result == u"added" && row)
                w_.statusBar()->showMessage(QStringLiteral("Batch item added and loaded."), 2000);
            return;
        }
        const Resolution r = _resolve_media_options_for_video_auto(video, std::nullopt, facts);
        // Every kind of skip raises the count, but only files without a usable subtitle are also
        // listed by path; the summary names them apart from the rest.
        if (r.outcome != u"selected" || !r.srt) {
            ++skipped_count;
            if (r.outcome == u"skip_no_compatible_subtitles")
                skipped_no_compatible_subtitles.append(video);
            return;
        }
        s._explicit_audio_track_by_video.insert(QDir::toNativeSeparators(video), r.audio);
        const auto [row, result] = _add_pair_to_batch(video, *r.srt, r.audio, false);
        // A pair already in the list counts as a success and may become the row loaded at the end.
        // The remaining result, "invalid", means a file was gone when the row was to be added.
        if (result == u"added" || result == u"existing") {
            (result == u"added" ? added_count : existing_count) += 1;
            if (row)
                last_item_to_load = row;
        } else {
            ++skipped_count;
        }
    }

    // Ends the run before anything is loaded or shown. A single pair needs nothing further, as
    // take has already loaded it and told the result.
    void finish(const std::shared_ptr<BatchIntakeRun> &self)
    {
        // Done before the summary's box, which waits in a loop of its own: the window is
        // free again under it.
        b_._end_batch_intake(self);
        if (explicit_single_pair)
            return;
        QListWidget *list = w_.ui().list_batches;
        QListWidgetItem *current = list ? list->currentItem() : nullptr;
        // A row counts as the user's pick when it is current now, was not current at the start and
        // is still in the list. If row A was current and the user clicked B during the probes, B
        // stays and the last added row is not loaded.
        const bool user_picked = current && current != current_at_start &&
                                 b_._is_live_batch_item(current);
        if (list && !user_picked && last_item_to_load &&
            b_._is_live_batch_item(last_item_to_load)) {
            list->setCurrentItem(last_item_to_load);
            b_._load_selected_batch_item(last_item_to_load);
        }
        b_._refresh_batch_row_texts();
        b_._update_batch_nav_buttons();
        if (added_count || existing_count) {
            QString text = QStringLiteral("Batch add complete: %1 added, %2 already present")
                               .arg(added_count)
                               .arg(existing_count);
            // With 3 added, 1 present and 2 skipped the line reads "Batch add complete: 3 added, 1
            // already present, 2 skipped."
            if (skipped_count)
                text += QStringLiteral(", %1 skipped").arg(skipped_count);
            text += u'.';
            w_.statusBar()->showMessage(text, 5000);
            // The last row's load, begun above, tells its steps later.
            w_.loading()._hold_status_against_load_notices(text);
        } else if (skipped_count) {
            w_.statusBar()->showMessage(
                QStringLiteral("No batch items added (all selected media were skipped)."), 3000);
        }
        // The last argument is the skips for other reasons: 5 skipped, 2 of them for want of
        // subtitles, gives 3.
        if (show_folder_summary)
            b_._show_batch_folder_add_summary_popup(
                added_count, existing_count, skipped_no_compatible_subtitles,
                std::max<int>(0, skipped_count - int(skipped_no_compatible_subtitles.size())));
    }

    // Settles subtitle and audio for one file. Files missing on disk are refused first, then the
    // defaults are chosen from the probed facts, and the user is asked only if no subtitle was
    // found. A "selected" outcome also records both choices in the window state under the video's
    // native path.
    Resolution _resolve_media_options_for_video_auto(const QString &video,
                                                     const std::optional<QString> &fixed_subtitle,
                                                     const BatchIntakeFacts &facts)
    {
        if (!QFileInfo(video).isFile()) {
            w_.dialogs().warning(&w_, QStringLiteral("Batch"),
                                 QStringLiteral("Media file does not exist:\n") +
                                     QDir::toNativeSeparators(video));
            return {QStringLiteral("skip"), std::nullopt, 0};
        }
        if (fixed_subtitle && !QFileInfo(*fixed_subtitle).isFile()) {
            w_.dialogs().warning(&w_, QStringLiteral("Batch"),
                                 QStringLiteral("Subtitle file does not exist:\n") +
                                     QDir::toNativeSeparators(*fixed_subtitle));
            return {QStringLiteral("skip"), std::nullopt, 0};
        }
        const QString name = QFileInfo(video).fileName();
        QVariantList audio_items;
        for (const QVariantMap &m : _audio_choice_items_from_rows(facts.audio_rows))
            audio_items.append(m);
        const int audio = _choose_default_audio_index(audio_items);
        // Remembered for _add_pair_to_batch, which looks the reason up with the same key once the
        // row exists. Both sides must go through _subtitle_path_key or the mark would be missed.
        if (facts.unreadable)
            unreadable.insert(_subtitle_path_key(video), facts.unreadable_reason);
        const bool readable = !facts.unreadable;
        QStringList external = facts.external_subtitles;
        // The fixed subtitle goes in front of those found beside the media. Duplicates are removed
        // afterwards, since the search may have found the same file.
        if (fixed_subtitle)
            external.prepend(*fixed_subtitle);
        external = _dedupe_subtitle_paths(external);
        w_.intake()._store_prefetched_subtitle_picker_data(video, external, facts.embedded_items);
        std::optional<QString> selected = _choose_default_subtitle_path(
            video, fixed_subtitle, external, facts.embedded_items);
        // No subtitle question for a file that is no media at all.
        if (!selected && !readable) {
            w_.statusBar()->showMessage(
                name + (MediaIntake::_source_read_refused(video)
                            ? QStringLiteral(" cannot be read by Purlo (not allowed); skipped.")
                            : QStringLiteral(" is not readable media; skipped.")),
                3000);
            return {QStringLiteral("skip_unreadable_media"), std::nullopt, audio};
        }
        // May wait for the user's answer. "skip_all_missing" leaves this file without a subtitle
        // too, so it falls into the skip below like those after it; any other refusal skips this
        // file alone.
        if (!selected && !skip_all_missing_subtitles) {
            const auto [outcome, path] = w_.subtitleCreation()._prompt_subtitle_file_for_media(
                video, QStringLiteral("Batch - Subtitle Required"), false, true, vids.size() > 1,
                true);
            if (outcome == u"selected" && path && !path->isEmpty())
                selected = path;
            else if (outcome == u"skip_all_missing")
                skip_all_missing_subtitles = true;
        }
        if (!selected) {
            w_.statusBar()->showMessage(QStringLiteral("No compatible subtitles selected for ") +
                                            name + QStringLiteral("; skipped."),
                                        3000);
            return {QStringLiteral("skip_no_compatible_subtitles"), std::nullopt, audio};
        }
        WindowState &s = w_.state();
        s._explicit_srt_by_video.insert(QDir::toNativeSeparators(video),
                                        QDir::toNativeSeparators(*selected));
        s._explicit_audio_track_by_video.insert(QDir::toNativeSeparators(video), audio);
        notice(QStringLiteral("Selected subtitle and audio for ") + name + QStringLiteral(": ") +
                   QFileInfo(*selected).fileName(),
               2500);
        return {QStringLiteral("selected"), selected, audio};
    }

    // Called just before the first row is looked up or added, not when the intake starts. A run in
    // which every file is skipped thus leaves the single-pair content alone. The flag limits the
    // work to once per run.
    void _ensure_batch_mode_ready()
    {
        if (batch_mode_prepared)
            return;
        QListWidget *list = w_.ui().list_batches;
        if (list && list->count() == 0 && b_._has_single_mode_content())
            b_._clear_single_pair_state(QStringLiteral("Single-pair list cleared (batch mode)."));
        batch_mode_prepared = true;
    }

    std::pair<QListWidgetItem *, QString>
    _add_pair_to_batch(const QString &video, const QString &srt, int audio, bool load_now)
    {
        QListWidget *list = w_.ui().list_batches;
        // Checked again although the media was checked before: a subtitle question may have stood
        // open in between, and the chosen subtitle has not been checked here yet.
        if (!QFileInfo(video).exists() || !QFileInfo(srt).exists()) {
            w_.dialogs().warning(&w_, QStringLiteral("Batch"),
                                 QStringLiteral("One or more selected files do not exist."));
            return {nullptr, QStringLiteral("invalid")};
        }
        _ensure_batch_mode_ready();
        // A row is identified by video, subtitle and audio track together, so the same video with
        // another subtitle becomes a row of its own.
        if (QListWidgetItem *existing = b_._find_batch_item(video, srt, audio)) {
            if (load_now) {
                list->setCurrentItem(existing);
                b_._load_selected_batch_item(existing);
            }
            return {existing, QStringLiteral("existing")};
        }
        const QString v = QDir::toNativeSeparators(video);
        const QString s = QDir::toNativeSeparators(srt);
        auto *item = new QListWidgetItem(QFileInfo(video).fileName() + QStringLiteral("  +  ") +
                                         QFileInfo(srt).fileName());
        // The row carries its pair as the list {video, subtitle, audio index} with native
        // separators. Code reading the row depends on that order.
        item->setData(Qt::UserRole, QVariantList{v, s, audio});
        item->setToolTip(BatchList::_batch_item_tooltip(v, s, audio));
        list->addItem(item);
        b_._index_batch_item(item);
        BatchList::_stamp_batch_item_source(item);
        // Applies the reason stored while the file's options were settled; readable files have no
        // entry.
        const auto bad = unreadable.constFind(_subtitle_path_key(video));
        if (bad != unreadable.constEnd())
            b_._mark_unreadable_media(video, *bad);
        w_.state()._explicit_srt_by_video.insert(v, s);
        // Folder and multiple intakes pass false, so their rows are added without a load each, and
        // finish loads the last one.
        if (load_now) {
            list->setCurrentItem(item);
            b_._request_batch_switch(BatchJob{video, srt, audio});
        }
        return {item, QStringLiteral("added")};
    }

    MainWindow &w_;
    BatchList &b_;
};

// Checks the selection and starts the run; nothing is added to the list before the probes report.
// Each refusal tells the user why and leaves the list as it was.
void BatchList::_add_batch_items_from_paths(const QStringList &paths, bool show_folder_summary)
{
    WindowState &s = w_.state();
    QListWidget *list = w_.ui().list_batches;
    if (s._export_busy) {
        w_.statusBar()->showMessage(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return;
    }
    if (intake_run_) {
        _refuse_during_batch_intake();
        return;
    }
    // Drops null strings alone; an empty string that is not null stays and goes to the split
    // below.
    QStringList cleaned;
    for (const QString &p : paths)
        if (!p.isNull())
            cleaned.append(p);
    if (cleaned.isEmpty() || !list)
        return;
    auto run = std::make_shared<BatchIntakeRun>(w_, *this);
    std::tie(run->vids, run->srts, run->invalid) = _split_supported_paths(cleaned);
    // One unsupported path refuses the whole selection, even if the others are fine.
    if (!run->invalid.isEmpty()) {
        w_.dialogs().information(&w_, QStringLiteral("Batch"),
                                 QStringLiteral("Only video/audio and supported subtitle files are "
                                                "allowed."));
        return;
    }
    if (run->vids.isEmpty()) {
        w_.dialogs().information(&w_, QStringLiteral("Batch"),
                                 QStringLiteral("Select at least one media file."));
        return;
    }
    // film.mkv with film.srt makes a pair. Two media files with one subtitle do not, and the next
    // check refuses them, since it is open which file the subtitle belongs to.
    run->explicit_single_pair =
        cleaned.size() == 2 && run->vids.size() == 1 && run->srts.size() == 1;
    if (!run->explicit_single_pair && !run->srts.isEmpty()) {
        w_.dialogs().information(
            &w_, QStringLiteral("Batch"),
            QStringLiteral("For multiple media selection, choose media files only. Purlo will "
                           "auto-load matching or embedded subtitles for each video."));
        return;
    }
    // Asks only when the first batch rows would replace single-pair content. A yes clears nothing
    // yet; that waits until a row is about to be added.
    if (list->count() == 0 && _has_single_mode_content() &&
        !_confirm_mode_switch_reset(QStringLiteral("batch"))) {
        w_.statusBar()->showMessage(QStringLiteral("Batch add cancelled."), 2000);
        return;
    }
    // A question answered above may have let another intake begin meanwhile.
    if (intake_run_) {
        _refuse_during_batch_intake();
        return;
    }
    run->show_folder_summary = show_folder_summary;
    run->current_at_start = list->currentItem();
    // A fresh number for each run, carried by all of the worker's signals, so one from an earlier
    // run cannot be taken for this one's.
    run->token = ++intake_token_;
    _start_batch_intake(run);
}

void BatchList::_start_batch_intake(const std::shared_ptr<BatchIntakeRun> &run)
{
    // No parent: a window destroyed during a slow probe must not destroy a running thread; the
    // pair releases itself when the thread has ended.
    auto *thread = new QThread;
    auto *worker = new BatchIntakeProbeWorker(run->vids, run->token);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &BatchIntakeProbeWorker::run);
    // The connections hold the run weakly, so they do not prolong its life. Once the run has been
    // released, lock() gives null and a late signal does nothing.
    const std::weak_ptr<BatchIntakeRun> weak = run;
    connect(
        worker, &BatchIntakeProbeWorker::probing, this,
        [weak](int t, int index) {
            const auto r = weak.lock();
            if (r && r->token == t && !r->stopped)
                r->tell_probing(index);
        },
        Qt::QueuedConnection);
    connect(
        worker, &BatchIntakeProbeWorker::progress, this,
        [weak](int t, int index, const QString &message) {
            const auto r = weak.lock();
            if (r && r->token == t && !r->stopped)
                r->tell_progress(index, message);
        },
        Qt::QueuedConnection);
    connect(
        worker, &BatchIntakeProbeWorker::probed, this,
        [weak](int t, int index, const QVariant &facts) {
            const auto r = weak.lock();
            if (!r || r->token != t || r->stopped)
                return;
            // Stored before draining, so the facts are kept even when drain returns at once
            // because a question is open.
            r->arrived.insert(index, facts.value<BatchIntakeFacts>());
            r->drain(r);
        },
        Qt::QueuedConnection);
    connect(
        worker, &BatchIntakeProbeWorker::finished, this,
        [weak](int t) {
            const auto r = weak.lock();
            if (!r || r->token != t || r->stopped)
                return;
            // Files whose probes never came count as probed to nothing.
            for (int i = r->next; i < r->vids.size(); ++i)
                if (!r->arrived.contains(i))
                    r->arrived.insert(i, BatchIntakeFacts{});
            r->drain(r);
        },
        Qt::QueuedConnection);
    // Tied to the thread directly, without the run checks above, so the thread is told to quit
    // even when its run was stopped or released.
    connect(worker, &BatchIntakeProbeWorker::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    run->thread = thread;
    run->worker = worker;
    // Set before the thread starts, so a second intake is refused from the first moment on.
    intake_run_ = run;
    thread->start();
}

bool BatchList::_is_batch_intake_running() const
{
    return intake_run_ != nullptr;
}

bool BatchList::_is_folder_scan_or_intake_running() const
{
    const WindowState &s = w_.state();
    return _is_batch_intake_running() || (s._folder_scan_thread && s._folder_scan_thread->isRunning());
}

bool BatchList::_refuse_during_batch_intake()
{
    if (!_is_folder_scan_or_intake_running())
        return false;
    const WindowState &s = w_.state();
    // An intake that came from a folder is still called a folder scan, so the user reads the same
    // words during the search and during the probes.
    const bool folder = (s._folder_scan_thread && s._folder_scan_thread->isRunning()) ||
                        (intake_run_ && intake_run_->show_folder_summary);
    const QString text = folder ? QStringLiteral("Folder scan already in progress. Please wait.")
                                : QStringLiteral("Batch add in progress. Please wait.");
    w_.statusBar()->showMessage(text, 2000);
    // The intake's own progress lines would replace it at once.
    w_.loading()._hold_status_against_load_notices(text);
    return true;
}

// Stops a run without waiting for its thread. The stopped flag is set first, so signals already
// queued are ignored, and rows already added stay. The thread deletes itself and the worker when
// it ends.
void BatchList::_end_batch_intake(const std::shared_ptr<BatchIntakeRun> &run)
{
    if (!run)
        return;
    run->stopped = true;
    if (run->worker)
        run->worker->cancel();
    if (run->thread && run->thread->isRunning())
        run->thread->quit();
    // Must stay the last step. _stop_batch_intake passes intake_run_ itself by reference, so this
    // reset empties run as well and may destroy the object. The comparison keeps a newer run from
    // being released in place of an ended one.
    if (intake_run_ == run)
        intake_run_.reset();
}

void BatchList::_stop_batch_intake()
{
    if (!intake_run_)
        return;
    // If a file is being handled under an open dialog, drain sees the stopped flag when the dialog
    // returns and leaves without finishing, so the signal below is not emitted a second time.
    _end_batch_intake(intake_run_);
    emit batch_intake_ended();
}

} // namespace purlo
