// The media-with-subtitle intake ("Add Media + Subtitle", the shell open, a
// drop of one media file), "Open Subtitles...", the scanning labels and the
// missing-subtitle prompt.

#include "ui/window/intake/media_intake.h"

#include "model/processing_defaults.h"
#include "services/app_log.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/subtitle_creation/subtitle_creation.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStatusBar>

#include <algorithm>

namespace purlo {

namespace {

// Brings one media file and a subtitle into the single editor as a pair. An entry checks that
// nothing else is running, clears the former pair and starts a subtitle scan; the media is listed
// and loaded once the scan finds a subtitle or the user picks one. A pending key in the window
// state ties these steps together: the follow-up methods act while it matches their video, and
// clearing it ends the wait. Meanwhile the labels show the file being scanned, with their former
// texts kept so that they can be put back.
QString extension_list(const QSet<QString> &exts)
{
    // A QSet has no fixed order, so the extensions are sorted to give the same filter text each
    // time: ".mkv" and ".avi" become "*.avi *.mkv".
    QStringList sorted(exts.begin(), exts.end());
    std::sort(sorted.begin(), sorted.end());
    QStringList patterns;
    for (const QString &ext : sorted)
        patterns.append(QStringLiteral("*") + ext);
    return patterns.join(u' ');
}

} // namespace

QString MediaIntake::_media_file_filter()
{
    return QStringLiteral("Media Files (Video/Audio) (") + extension_list(SUPPORTED_MEDIA_EXTS) +
           u')';
}

QString MediaIntake::_subtitle_file_filter()
{
    return QStringLiteral("Subtitle Files (") + extension_list(SUPPORTED_SUB_EXTS) + u')';
}

namespace {

// The guard of every entry: no intake while an export or a load runs.
bool intake_allowed(MainWindow &w)
{
    if (w.state()._export_busy) {
        w.statusBar()->showMessage(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return false;
    }
    if (w.batchList()._is_load_in_progress()) {
        w.statusBar()->showMessage(QStringLiteral("Please wait for the current load to finish."),
                                   2000);
        return false;
    }
    // A single pair would clear the rows the intake is adding.
    if (w.batchList()._refuse_during_batch_intake())
        return false;
    return true;
}

} // namespace

void MediaIntake::add_media_with_subtitle()
{
    // Comes before the guard, as in the other entries, so that the guard reads the loading state
    // after this call.
    w_.loading()._ensure_loading_state_consistency();
    if (!intake_allowed(w_))
        return;
    const QString chosen = w_.dialogs().openFileName(&w_, QStringLiteral("Add Media + Subtitle"),
                                                     QString(), _media_file_filter());
    if (chosen.isEmpty())
        return;
    _start_media_with_subtitle_intake(chosen, false);
}

void MediaIntake::open_srt()
{
    w_.loading()._ensure_loading_state_consistency();
    if (!intake_allowed(w_))
        return;
    const QStringList chosen = w_.dialogs().openFileNames(&w_, QStringLiteral("Open Subtitles"),
                                                          QString(), _subtitle_file_filter());
    if (chosen.isEmpty())
        return;
    _add_mixed_files(chosen);
}

bool MediaIntake::open_media_from_explorer(const QString &path)
{
    return _start_media_with_subtitle_intake(path, true);
}

// True means that the scan was started, not that the media was added. The outcome arrives later
// through _finish_pending_media_subtitle_add_after_scan or _refuse_unreadable_media_intake. False
// covers refusals, unsuitable files and a cancelled switch from batch mode.
bool MediaIntake::_start_media_with_subtitle_intake(const QString &media, bool explorer_open)
{
    WindowState &s = w_.state();
    w_.loading()._ensure_loading_state_consistency();
    const QString title =
        explorer_open ? QStringLiteral("Open with Purlo") : QStringLiteral("Media + Subtitle");
    // A file handed over from outside while an export runs: a passing status line would be
    // replaced by the export's own within a second, so the refusal is a box.
    if (explorer_open && s._export_busy) {
        w_.dialogs().information(
            &w_, title,
            QStringLiteral("An export is in progress, so this file was not opened:\n%1\n\n"
                           "Open it again when the export has finished.")
                .arg(QDir::toNativeSeparators(media)));
        return false;
    }
    if (!intake_allowed(w_))
        return false;
    // The file is checked before anything is cleared, so a wrong type or a missing file costs the
    // user neither the batch rows nor the current pair.
    if (!_is_media(media)) {
        w_.dialogs().information(&w_, title, QStringLiteral("Select a supported media file."));
        return false;
    }
    if (!QFileInfo::exists(media)) {
        w_.dialogs().warning(&w_, title, QStringLiteral("Selected media file does not exist."));
        return false;
    }
    QListWidget *batches = w_.ui().list_batches;
    // A single pair and batch rows do not stand side by side, so existing rows have to be given up
    // first, with the user's consent.
    if (batches && batches->count() > 0) {
        if (!w_.batchList()._confirm_mode_switch_reset(QStringLiteral("single"),
                                                       explorer_open ? media : QString())) {
            w_.statusBar()->showMessage(title + QStringLiteral(" cancelled."), 2000);
            return false;
        }
        w_.batchList()._clear_batch_jobs(QStringLiteral("Batch list cleared (single-pair mode)."));
        // Rows that remain after the clearing mean that the list was not emptied, and the intake
        // stops here.
        if (batches->count() > 0)
            return false;
    }
    // The former pair goes once all the refusals above are past.
    w_.batchList()._clear_single_pair_state();
    if (explorer_open) {
        s._source_folder_output_video_key = _normalized_path_for_compare(media);
        _enable_explorer_fast_word_level_censor();
    } else {
        // Resetting the key keeps the output setting of an earlier shell open from carrying over
        // to this file.
        s._source_folder_output_video_key.reset();
    }
    // Set before the scan starts, because its result is ignored unless the key matches the scanned
    // video.
    s._pending_subtitle_prompt_video_key = _subtitle_picker_cache_key(media);
    // Follows the clearing above, so the label texts saved for a later restore are those the
    // clearing left behind.
    _show_pending_media_subtitle_labels(media, QStringLiteral("Subs: Checking subtitles..."));
    w_.loading()._start_subtitle_picker_scan(media, true, false);
    w_.statusBar()->showMessage(QStringLiteral("Checking subtitles for ") +
                                    QFileInfo(media).fileName() + QStringLiteral("..."),
                                3000);
    return true;
}

void MediaIntake::_enable_explorer_fast_word_level_censor()
{
    WindowControls &c = w_.ui();
    {
        // The boxes' own toggle handlers stay out of this preset.
        QSignalBlocker b1(c.chk_censor);
        // QSignalBlocker accepts a null pointer, so the blockers need no checks, unlike the
        // setChecked calls below.
        QSignalBlocker b2(c.chk_word_level);
        QSignalBlocker b3(c.chk_mode_accurate);
        QSignalBlocker b4(c.chk_mode_fast);
        if (c.chk_censor)
            c.chk_censor->setChecked(true);
        if (c.chk_word_level)
            c.chk_word_level->setChecked(true);
        if (c.chk_mode_accurate)
            c.chk_mode_accurate->setChecked(false);
        if (c.chk_mode_fast)
            c.chk_mode_fast->setChecked(true);
    }
    // The toggle handlers were kept out above, so the follow-up work is called directly, after the
    // blockers have gone out of scope.
    w_.options()._save_word_timing_engine_pref();
    w_.options()._refresh_word_level_language_options(true);
    w_.options()._update_word_level_ui();
}

void MediaIntake::_show_pending_media_subtitle_labels(const QString &video, const QString &srt_text)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    // The former texts are saved on the first call alone. If a second file is shown while the
    // first is still pending, a restore brings back the texts from before both, not "Subs:
    // Checking subtitles...".
    if (!s._pending_media_subtitle_label_video) {
        s._pending_media_subtitle_prev_video_label = c.lbl_video ? c.lbl_video->text() : QString();
        s._pending_media_subtitle_prev_srt_label = c.lbl_srt ? c.lbl_srt->text() : QString();
    }
    s._pending_media_subtitle_label_video = video;
    if (c.lbl_video)
        c.lbl_video->setText(QStringLiteral("Media: ") + QDir::toNativeSeparators(video));
    _set_subtitle_label_text(srt_text);
}

// Without a video the saved texts are restored whatever file is pending. With one, the paths must
// agree after normalization, so a late result for another file leaves the labels alone.
void MediaIntake::_restore_pending_media_subtitle_labels(const std::optional<QString> &video)
{
    WindowState &s = w_.state();
    if (!s._pending_media_subtitle_label_video)
        return;
    if (video && _normalized_path_for_compare(*video) !=
                     _normalized_path_for_compare(*s._pending_media_subtitle_label_video))
        return;
    const QString prev_video = s._pending_media_subtitle_prev_video_label.value_or(QString());
    const QString prev_srt = s._pending_media_subtitle_prev_srt_label.value_or(QString());
    // An empty saved text, as from a label that did not exist, is shown as "(none)".
    if (w_.ui().lbl_video)
        w_.ui().lbl_video->setText(prev_video.isEmpty() ? QStringLiteral("Media: (none)")
                                                        : prev_video);
    _set_subtitle_label_text(prev_srt.isEmpty() ? QStringLiteral("Subs: (none)") : prev_srt);
    _discard_pending_media_subtitle_labels();
}

// Forgets the saved texts without touching the labels, for an intake that goes on to load its pair
// and write new ones. The next pending file then saves afresh.
void MediaIntake::_discard_pending_media_subtitle_labels()
{
    WindowState &s = w_.state();
    s._pending_media_subtitle_label_video.reset();
    s._pending_media_subtitle_prev_video_label.reset();
    s._pending_media_subtitle_prev_srt_label.reset();
}

bool MediaIntake::_is_pending_subtitle_prompt_for_video(const QString &video)
{
    const QString key = w_.state()._pending_subtitle_prompt_video_key.value_or(QString());
    // An absent or empty key matches no video, so nothing counts as pending by accident.
    if (key.isEmpty())
        return false;
    return key == _subtitle_picker_cache_key(video);
}

void MediaIntake::_clear_pending_subtitle_prompt()
{
    w_.state()._pending_subtitle_prompt_video_key.reset();
}

// Compares normalized paths, so two spellings that normalize alike count as the same media. With
// nothing loaded the answer is false.
bool MediaIntake::_is_current_media(const QString &video) const
{
    const WindowState &s = w_.state();
    return s.video_path && !s.video_path->isEmpty() &&
           _normalized_path_for_compare(*s.video_path) == _normalized_path_for_compare(video);
}

void MediaIntake::_add_pair_and_load(const QString &video, const QString &srt,
                                     std::optional<bool> is_current)
{
    WindowState &s = w_.state();
    // Both files are listed without loading, because the loads follow below in a set order.
    add_video_file(video, false);
    add_srt_file(srt, false);
    // Recorded before load_video runs, so the choice is already there when the deferred subtitle
    // selection takes its turn.
    s._explicit_srt_by_video.insert(video, srt);
    if (!is_current)
        is_current = _is_current_media(video);
    // Media that is already current is not loaded again; just its subtitle is switched.
    if (!*is_current) {
        load_video(video);
        // Set after load_video, which resets this label to "Subs: (none)" on its way.
        _set_subtitle_label_text(QStringLiteral("Subs:  ") + QDir::toNativeSeparators(srt));
    }
    // If the busy check reports the media load just started, load_srt queues the subtitle instead
    // of loading it at once.
    load_srt(srt, true);
    w_.statusBar()->showMessage(QStringLiteral("Media and subtitle added."), 3000);
}

// False means that no intake was waiting for this video. True means that the result was used up
// here, even if the user then declined to pick a subtitle.
bool MediaIntake::_finish_pending_media_subtitle_add_after_scan(const QString &video)
{
    if (!_is_pending_subtitle_prompt_for_video(video))
        return false;
    // A missing record counts as an empty one and so leads to the prompt.
    const QVariantMap record = _peek_prefetched_subtitle_picker_data(video).value_or(QVariantMap());
    QStringList external;
    for (const QVariant &c : record.value(QStringLiteral("external_candidates")).toList()) {
        const QString text = c.toString();
        if (!text.trimmed().isEmpty())
            external.append(text);
    }
    QVariantList embedded;
    for (const QVariant &item : record.value(QStringLiteral("embedded_items")).toList())
        if (item.typeId() == QMetaType::QVariantMap)
            embedded.append(QVariantMap(item.toMap()));
    // An embedded subtitle wins over external files. With a usable embedded track and two external
    // candidates the track is taken; with no such track, the first external file in stored order.
    std::optional<QString> chosen = _best_embedded_subtitle_path_from_picker_items(embedded);
    if (!chosen && !external.isEmpty())
        chosen = external.first();
    if (!chosen) {
        // The prompt needs the pending key to be still set and clears it itself, so this branch
        // must not clear it beforehand.
        _prompt_for_missing_subtitle_after_scan(video);
        return true;
    }
    _clear_pending_subtitle_prompt();
    // The saved texts are dropped, not restored, as the pair about to load replaces them.
    _discard_pending_media_subtitle_labels();
    _add_pair_and_load(video, *chosen);
    return true;
}

void MediaIntake::_refuse_unreadable_media_intake(const QString &video, const QString &reason)
{
    // A probe the shutdown ended is no verdict on the file.
    if (!_is_pending_subtitle_prompt_for_video(video) || w_.state()._shutdown_started)
        return;
    _clear_pending_subtitle_prompt();
    // Decided before the box opens, since the state may change while a dialog is running its own
    // event loop.
    const bool is_current = _is_current_media(video);
    // Restored ahead of the box, so the window behind it no longer claims to be checking
    // subtitles.
    _restore_pending_media_subtitle_labels(video);
    // ffprobe's own words are for the log; the box says it plainly.
    if (!reason.trimmed().isEmpty())
        _log_text_line(QStringLiteral("Media probe rejected ") + video + QStringLiteral(": ") +
                       reason.trimmed());
    // Separates a file that may not be read from one that is no media; both the box and the status
    // line follow this answer.
    const bool refused = _source_read_refused(video);
    const QString text =
        (refused ? QStringLiteral("Purlo is not allowed to read this file:\n%1")
                 : QStringLiteral("This file is not readable media and cannot be opened:\n%1"))
            .arg(QDir::toNativeSeparators(video));
    w_.dialogs().critical(&w_, QStringLiteral("Media + Subtitle"), text);
    const QString status = refused ? QStringLiteral("Media skipped (not allowed to read).")
                                   : QStringLiteral("Media skipped (not readable media).");
    // When the rejected file is the current media, the single pair is cleared with it. Otherwise a
    // status line is enough and the loaded pair stays.
    if (is_current)
        w_.batchList()._clear_single_pair_state(status);
    else
        w_.statusBar()->showMessage(status, 3000);
}

void MediaIntake::_prompt_for_missing_subtitle_after_scan(const QString &video)
{
    if (!_is_pending_subtitle_prompt_for_video(video))
        return;
    // Cleared before the dialog opens: a further scan result cannot ask twice.
    _clear_pending_subtitle_prompt();
    // Taken before the dialog and handed on to _add_pair_and_load, so the decision does not depend
    // on what happens while the dialog is open.
    const bool is_current = _is_current_media(video);
    const auto [outcome, path] = w_.subtitleCreation()._prompt_subtitle_file_for_media(
        video, QStringLiteral("Media + Subtitle"), false);
    // Any other outcome, or a selection with an empty path, counts as skipping the media.
    if (outcome == u"selected" && path && !path->isEmpty()) {
        _discard_pending_media_subtitle_labels();
        _add_pair_and_load(video, *path, is_current);
        return;
    }
    // The labels are put back first; if the skipped file was the current media, the clearing that
    // follows has the last word on them.
    _restore_pending_media_subtitle_labels(video);
    const QString reason = QStringLiteral("Media skipped (no subtitle selected).");
    if (is_current)
        w_.batchList()._clear_single_pair_state(reason);
    else
        w_.statusBar()->showMessage(reason, 3000);
}

} // namespace purlo
