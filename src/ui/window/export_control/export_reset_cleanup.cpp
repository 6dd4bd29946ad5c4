// The summary popup, Reset All and the clean-up of originals after success.

#include "ui/window/export_control/export_control.h"

#include "export/daemon_thread.h"
#include "media/media_duration.h"
#include "model/app_constants.h"
#include "model/processing_defaults.h"
#include "runtime/app_version.h"
#include "runtime/file_disposal.h"
#include "runtime/path_identity.h"
#include "runtime/session_temp.h"
#include "services/app_log.h"
#include "services/focus_rings.h"
#include "services/icons.h"
#include "services/message_boxes.h"
#include "services/settings.h"
#include "subtitles/embedded_subtitle_extract.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"
#include "ui/window/shell/preview_player.h"
#include "update/update_progress.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace purlo {

namespace {

// The reader of the two clean-up settings.
bool setting_on(const QVariantMap &cfg, const QString &key)
{
    // Accepts a real boolean or its text form: " Yes " and the number 1 both count as on. A
    // missing key gives an invalid value, whose text is empty, and so reads as off.
    const QVariant v = cfg.value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString t = v.toString().trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes") ||
           t == QLatin1String("on");
}

} // namespace

// ---- Summary popup --------------------------------------------------------------------------

QString ExportControl::_wrap_path_html(const QString &path_text)
{
    // The ampersand must be escaped first, or the "&lt;" made from "<" would become "&amp;lt;".
    // The <wbr> tags go in after the escaping so that they stay markup, and they hold no slash
    // that the last replacement could hit. "a&b/c" ends as "a&amp;b/<wbr>c" where the slash is the
    // native separator.
    QString t = QDir::toNativeSeparators(path_text);
    t.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    t.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    t.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    t.replace(QLatin1Char('\\'), QStringLiteral("\\<wbr>"));
    t.replace(QLatin1Char('/'), QStringLiteral("/<wbr>"));
    return t;
}

// Builds and shows the non-modal summary for the media path v and the subtitle path s_out. Control
// returns at once; what follows the user's closing of the popup happens in the handler of its
// finished signal.
void ExportControl::show_done_popup(const QString &v, const QString &s_out,
                                    std::optional<double> elapsed_s)
{
    WindowState &s = w_.state();
    // The serial number of this popup. It goes up before the previous one is closed, so the
    // handler of that older popup no longer matches and leaves the status line alone.
    const int shown = ++done_popups_shown_;
    if (QPointer<QDialog> previous = s._done_box) {
        previous->close();
        // Replaced: the closed popup is no longer referenced.
        if (previous)
            previous->deleteLater();
    }
    // Has to follow the close above: closing a visible popup emits finished, and its handler may
    // set this flag. The new summary starts with the flag off until it is closed itself.
    s._background_wipe_progress_after_summary = false;

    auto *dlg = new QDialog(&w_);
    // A closed popup is hidden, not destroyed. It lives on in _done_box until the next summary
    // deletes it or the main window, its parent, goes away.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->setWindowIcon(app_icon());
    dlg->setWindowTitle(QStringLiteral("Export Complete"));
    dlg->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    dlg->setWindowFlag(Qt::WindowSystemMenuHint, false);
    dlg->setModal(false);
    dlg->setMinimumWidth(760);
    auto *lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(14, 14, 14, 14);
    lay->setSpacing(6);
    lay->setAlignment(Qt::AlignTop);

    auto *title = new QLabel(QStringLiteral("Export complete"), dlg);
    title->setObjectName(QStringLiteral("doneTitle"));
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *subtitle = new QLabel(QStringLiteral("Your files are ready."), dlg);
    subtitle->setObjectName(QStringLiteral("doneSubtitle"));
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const QString export_time =
        _format_elapsed_status_label(elapsed_s ? QVariant(*elapsed_s) : QVariant());
    // The duration is a mere extra: an empty path, a missing file or a failed probe leaves "n/a"
    // and the popup still opens.
    QString media_duration = QStringLiteral("n/a");
    try {
        const QString path = v.trimmed();
        if (!path.isEmpty() && QFileInfo::exists(path))
            media_duration = _format_elapsed_status_label(QVariant(ffprobe_duration(path)));
    } catch (const std::exception &) {
        media_duration = QStringLiteral("n/a");
    }

    auto *metrics = new QWidget(dlg);
    auto *grid = new QGridLayout(metrics);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    auto add_row = [&](int row, const QString &label, const QString &value) {
        auto *l = new QLabel(label, metrics);
        l->setObjectName(QStringLiteral("doneMetricLabel"));
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto *val = new QLabel(value, metrics);
        val->setObjectName(QStringLiteral("doneMetricValue"));
        val->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(l, row, 0);
        grid->addWidget(val, row, 1);
    };
    add_row(0, QStringLiteral("Total export time:"), export_time);
    add_row(1, QStringLiteral("Media duration:"), media_duration);
    // The empty third column takes the spare width, which keeps the values close to their labels.
    grid->setColumnStretch(2, 1);

    // The label is rendered as rich text, so both paths must pass through _wrap_path_html; a raw
    // "<" or "&" in a file name would otherwise be read as markup.
    auto *details =
        new QLabel(QStringLiteral("<b>Media:</b><br>") + _wrap_path_html(v) +
                       QStringLiteral("<br><br><b>Subs:</b><br>") + _wrap_path_html(s_out),
                   dlg);
    details->setObjectName(QStringLiteral("doneDetails"));
    details->setTextFormat(Qt::RichText);
    details->setWordWrap(true);
    details->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *ok = new QPushButton(QStringLiteral("OK"), dlg);
    connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);

    lay->addWidget(title);
    lay->addWidget(subtitle);
    lay->addWidget(metrics);
    if (!s._export_smart_cut_note.isEmpty()) {
        auto *note = new QLabel(s._export_smart_cut_note, dlg);
        note->setObjectName(QStringLiteral("doneSmartCutNote"));
        // Plain text, so characters in the note that look like markup are shown as they are.
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        lay->addWidget(note);
    }
    lay->addWidget(details);
    lay->addStretch(1);
    lay->addWidget(ok, 0, Qt::AlignRight | Qt::AlignBottom);

    // The selectors here must match the object names set above; renaming a label without its rule
    // loses its style.
    dlg->setStyleSheet(
        _summary_popup_stylesheet(
            QStringLiteral("QDialog"), QStringLiteral("QLabel#doneTitle"),
            QStringLiteral("QLabel#doneDetails"),
            QStringLiteral("QLabel#doneSubtitle { color: #5D4037; margin: 0px; padding: 0px; }\n"
                           "QLabel#doneMetricLabel { color: #4E342E; margin: 0px; padding: 2px 0px "
                           "0px 0px; font-weight: bold; }\n"
                           "QLabel#doneMetricValue { color: #4E342E; margin: 0px; padding: 2px 0px "
                           "0px 0px; }")) +
        summary_focus_ring_style_rules());
    dlg->adjustSize();
    const QSize hint = dlg->sizeHint();
    // The wrapped lines' height at the width the box gets, not at the width
    // their own hint picks: else a band is left empty under the Smart Cut note.
    const int width = std::max(760, hint.width());
    // Brings the layout up to date before it is asked for a height. With word-wrapped labels the
    // height depends on the width, so the size hint alone is used only when the layout has no such
    // dependency.
    lay->activate();
    const int height = lay->hasHeightForWidth() ? lay->totalHeightForWidth(width) : hint.height();
    dlg->setFixedSize(width, height);

    s._done_box = dlg;
    QElapsedTimer since_shown;
    since_shown.start();
    // Runs when the popup is accepted or closed. The timer is captured by value and keeps its
    // start, so elapsed() gives the time since just before the popup was shown.
    connect(dlg, &QDialog::finished, this, [this, shown, since_shown](int) {
        if (shown == done_popups_shown_)
            _end_export_complete_status(since_shown.elapsed());
        try {
            if (_secure_wipe_originals_after_success_enabled()) {
                // Covers both orders of events. If the wipe is already running, the next call
                // opens its progress window now; if not, _start_background_recycle_after_reset
                // finds the flag later and opens it then.
                w_.state()._background_wipe_progress_after_summary = true;
                _show_background_wipe_progress_if_needed();
            }
        } catch (const std::exception &e) {
            log_exception(e);
        }
    });
    dlg->show();

    // Clears just the minimized bit, so a maximized window comes back maximized.
    if (w_.windowState() & Qt::WindowMinimized)
        w_.setWindowState(w_.windowState() & ~Qt::WindowMinimized);
    w_.raise();
    w_.activateWindow();
}

// Gives the completion text about five seconds in total, counted from when the popup appeared.
// Closed after 1800 ms, 3200 ms are left; closed after 6000 ms, the text goes at once. A running
// export owns the status line and the bar, so nothing is touched then.
void ExportControl::_end_export_complete_status(qint64 shown_for_ms)
{
    WindowState &s = w_.state();
    if (s._export_busy)
        return;
    const QString complete = QStringLiteral("Export complete.");
    // Compared with the exact text, so a newer message from elsewhere is not cleared or replaced.
    if (w_.statusBar()->currentMessage() == complete) {
        const qint64 left = 5000 - shown_for_ms;
        if (left > 0)
            status(complete, int(left));
        else
            w_.statusBar()->clearMessage();
    }
    // Only a full bar is emptied; any other value is not the mark of a finished export.
    if (QProgressBar *bar = w_.ui().progress_bar; bar && bar->value() == 100)
        bar->setValue(0);
}

// ---- Reset All ------------------------------------------------------------------------------

bool ExportControl::reset_all(std::function<void()> after_reset)
{
    // True means that the reset was queued, not that it is done. On false, after_reset is dropped
    // and will not run, so the caller has to undo whatever it prepared for it.
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    if (s._export_busy) {
        status(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return false;
    }
    // The busy flag can be off while the thread or worker still exists, so both are checked before
    // their state is torn down.
    if ((s.thread && s.thread->isRunning()) || s.worker) {
        status(QStringLiteral("Please wait for export cleanup to finish."), 2000);
        return false;
    }
    if (s._reset_in_progress)
        return false;
    // The rows the intake adds would come back after the reset.
    if (w_.batchList()._refuse_during_batch_intake())
        return false;
    // Set before the work is queued, so a second request is refused until _reset_all_impl clears
    // it.
    s._reset_in_progress = true;
    s._after_reset_action = std::move(after_reset);
    w_.loading()._ensure_loading_state_consistency();
    if (c.btn_reset)
        c.btn_reset->setEnabled(false);
    if (c.btn_clear_selection)
        c.btn_clear_selection->setEnabled(false);
    // The zero timer runs the reset from the event loop, after the caller has returned and seen
    // the result.
    QTimer::singleShot(0, this, &ExportControl::_reset_all_impl);
    return true;
}

// Stops playback, empties the batch and single-pair state, restarts the media backend and puts the
// controls back to zero. The stored follow-up action runs only if the steps that release files
// succeeded.
void ExportControl::_reset_all_impl()
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    bool success = false;
    try {
        w_.playback()._stop_range_preview(true, QString());
        // On Windows a process keeps its working directory in use. Failure here does not stop the
        // reset, but it does block the follow-up action through the success value below.
        const bool cwd_released = _normalize_process_working_directory();
        if (!cwd_released)
            _log_text_line(QStringLiteral(
                "[WARN] Reset All could not release the process working directory."));
        // Rewinding the player is best effort: an exception here is swallowed so that the clearing
        // steps after it still run.
        try {
            if (s.player) {
                s.player->pause();
                s.player->setPosition(0);
            }
        } catch (const std::exception &) {
        }
        w_.batchList()._clear_batch_jobs(QString());
        w_.batchList()._clear_single_pair_state(QString());
        const bool backend_restarted = w_.loading()._recreate_media_player_backend();
        try {
            for (QListWidget *list : {c.list_batches, c.list_ranges, c.list_blur_ranges}) {
                if (!list)
                    continue;
                // Keeps the lists from signalling the selection change to handlers while the state
                // behind them is being cleared.
                const QSignalBlocker blocker(list);
                list->clearSelection();
            }
        } catch (const std::exception &) {
        }
        if (c.timeline) {
            c.timeline->clearSelection();
            c.timeline->setPosition(0);
        }
        w_.playback()._set_position_label_ms(0);
        if (c.progress_bar)
            c.progress_bar->setValue(0);
        // Both parts are needed. With a restarted backend but an unreleased directory the window
        // is reset, yet the originals are kept.
        success = backend_restarted && cwd_released;
        if (backend_restarted)
            status(QStringLiteral("Reset complete."), 2000);
        else
            status(QStringLiteral("Reset completed, but the media backend could not be restarted."),
                   4000);
    } catch (const std::exception &e) {
        log_exception(e);
    }
    // From here on the code runs after success and after a caught exception alike, so the buttons
    // and the flag do not stay locked.
    s._reset_in_progress = false;
    if (c.btn_reset)
        c.btn_reset->setEnabled(true);
    if (c.btn_clear_selection)
        c.btn_clear_selection->setEnabled(!s._export_busy);
    w_.loading()._update_export_button_state();
    // Moved out and cleared before use, so the action runs at most once and a later reset cannot
    // inherit it.
    std::function<void()> action = std::move(s._after_reset_action);
    s._after_reset_action = nullptr;
    if (action) {
        if (success) {
            _log_text_line(
                QStringLiteral("[EXPORT] Reset All complete; originals can now be recycled."));
            // The action waits a little longer to let the media files be released before they are
            // moved or wiped.
            QTimer::singleShot(RECYCLE_MEDIA_RELEASE_DELAY_MS, this, action);
        } else {
            status(QStringLiteral("Reset did not finish. Originals were kept."), 7000);
        }
    }
}

// ---- Clean-up of originals ------------------------------------------------------------------

bool ExportControl::_recycle_originals_after_success_enabled()
{
    return setting_on(_load_config(), QStringLiteral("recycle_originals_after_success"));
}

// Wiping is a variant of recycling, not a switch of its own: with recycling off, this is false
// even if the wipe setting is on.
bool ExportControl::_secure_wipe_originals_after_success_enabled()
{
    if (!_recycle_originals_after_success_enabled())
        return false;
    return setting_on(_load_config(), QStringLiteral("secure_wipe_originals_after_success"));
}

// Gives "none", "wipe" or "recycle". If the wipe setting cannot be read, the answer is "recycle",
// the milder of the two.
QString ExportControl::_originals_after_success_cleanup_mode()
{
    if (!_recycle_originals_after_success_enabled())
        return QStringLiteral("none");
    try {
        return _secure_wipe_originals_after_success_enabled() ? QStringLiteral("wipe")
                                                              : QStringLiteral("recycle");
    } catch (const std::exception &) {
        return QStringLiteral("recycle");
    }
}

// Paths are compared in the same normal form as the media intake uses, so two spellings that
// normalize alike count as one file.
QString ExportControl::_recycle_path_key(const QString &path)
{
    return MediaIntake::_normalized_path_for_compare(path);
}

// Disposes of the originals of one export and returns the paths done and the failures with their
// reasons. It is called on the background thread without an ExportControl object, so it must stay
// static and away from widgets and window state.
std::pair<QStringList, QStringList> ExportControl::_recycle_successful_export_inputs(
    const std::optional<QString> &source_media, const std::optional<QString> &source_subtitle,
    const QString &output_media, const QString &output_subtitle, const QStringList &protected_paths)
{
    QStringList recycled, failures;
    if (!_recycle_originals_after_success_enabled())
        return {recycled, failures};
    bool wipe = false;
    try {
        wipe = _secure_wipe_originals_after_success_enabled();
    } catch (const std::exception &) {
        wipe = false;
    }
    // Outputs are blocked by key before any candidate is looked at. If the export was saved over
    // its source, both share one key and the file stays.
    QSet<QString> blocked{_recycle_path_key(output_media), _recycle_path_key(output_subtitle)};
    for (const QString &p : protected_paths)
        if (!p.isEmpty())
            blocked.insert(_recycle_path_key(p));
    QStringList candidates;
    if (source_media && !source_media->isEmpty())
        candidates << *source_media;
    if (source_subtitle && !source_subtitle->isEmpty()) {
        // Subtitles that the program extracted itself, or that lie under its temp folder, are not
        // the user's originals and are left out.
        bool generated = false;
        try {
            generated =
                _is_purlo_embedded_extracted_subtitle(*source_subtitle) ||
                _path_is_under(*source_subtitle, _purlo_temp_base_dir(), _platform_path_rule());
        } catch (const std::exception &) {
            generated = false;
        }
        if (!generated)
            candidates << *source_subtitle;
    }
    // Media and subtitle may name the same file; the second mention is skipped, not reported as a
    // failed disposal.
    QSet<QString> seen;
    for (const QString &path : candidates) {
        const QString key = _recycle_path_key(path);
        if (seen.contains(key) || blocked.contains(key))
            continue;
        seen.insert(key);
        const DisposalResult r =
            wipe ? _secure_wipe_file_one_pass(path) : _send_file_to_recycle_bin(path);
        if (r.ok) {
            recycled << path;
            _log_text_line(QStringLiteral("[EXPORT] ") +
                           (wipe ? QStringLiteral("wiped") : QStringLiteral("recycled")) +
                           QStringLiteral(" original=") + QDir::toNativeSeparators(path));
        } else {
            QString reason = r.message.isEmpty()
                                 ? (wipe ? QStringLiteral("Could not securely wipe the file.")
                                         : QStringLiteral("Could not move the file."))
                                 : r.message;
            reason = reason.trimmed();
            // One failure does not end the loop, so the other original is still tried.
            failures << path + QStringLiteral(" (") + reason + QStringLiteral(")");
            _log_text_line(QStringLiteral("[EXPORT] ") +
                           (wipe ? QStringLiteral("wipe") : QStringLiteral("recycle")) +
                           QStringLiteral(" failed original=") + QDir::toNativeSeparators(path) +
                           QStringLiteral(" error=") +
                           reason);
        }
    }
    return {recycled, failures};
}

// Starts the clean-up chain: this method, then reset_all, then
// _start_background_recycle_after_reset. The reset comes first because the window may still hold
// the source files open.
void ExportControl::_reset_then_recycle_successful_inputs()
{
    WindowState &s = w_.state();
    const QList<SuccessfulExportInput> jobs = s._successful_export_inputs;
    // The list is taken and emptied at once, so a second call finds no jobs, and jobs met with the
    // setting off are not kept for a later export.
    s._successful_export_inputs.clear();
    if (jobs.isEmpty() || !_recycle_originals_after_success_enabled())
        return;
    QString mode;
    try {
        mode = _originals_after_success_cleanup_mode();
    } catch (const std::exception &) {
        mode = QStringLiteral("recycle");
    }
    const QString verb = mode == QLatin1String("wipe") ? QStringLiteral("securely wiping")
                                                       : QStringLiteral("recycling");
    _log_text_line(QStringLiteral("[EXPORT] worker cleanup finished; resetting before ") + verb +
                   QStringLiteral(" originals."));
    // The jobs are captured by value, since the reset and its delay outlast this call.
    const bool accepted = reset_all([this, jobs] { _start_background_recycle_after_reset(jobs); });
    // A refused reset runs no follow-up, so the wipe state and its progress window are cleared
    // here.
    if (!accepted) {
        s._background_original_cleanup_active = false;
        s._background_original_cleanup_mode = QStringLiteral("none");
        s._background_wipe_progress_after_summary = false;
        _close_background_wipe_progress();
        status(QStringLiteral("Reset could not start. Originals were kept."), 7000);
    }
}

void ExportControl::_start_background_recycle_after_reset(const QList<SuccessfulExportInput> &jobs)
{
    WindowState &s = w_.state();
    QStringList protected_outputs;
    // Collects the outputs of all jobs, not just the current one. If job 1 wrote b.mp4 and job 2
    // read b.mp4 as its source, that file is a result and must stay.
    for (const SuccessfulExportInput &j : jobs)
        protected_outputs << j.out_video << j.out_srt;
    QString mode;
    try {
        mode = _originals_after_success_cleanup_mode();
    } catch (const std::exception &) {
        mode = QStringLiteral("recycle");
    }
    const bool wipe = mode == QLatin1String("wipe");
    if (wipe) {
        // Only a wipe is marked active, because only a wipe has a progress window. The mark must
        // be set before that window is requested, which checks it.
        s._background_original_cleanup_active = true;
        s._background_original_cleanup_mode = QStringLiteral("wipe");
        if (s._background_wipe_progress_after_summary)
            QTimer::singleShot(0, this, &ExportControl::_show_background_wipe_progress_if_needed);
    } else {
        s._background_original_cleanup_active = false;
        s._background_original_cleanup_mode = mode;
    }
    const QString verb = wipe ? QStringLiteral("securely wiping") : QStringLiteral("recycling");
    _log_text_line(QStringLiteral("[EXPORT] ") + verb +
                   QStringLiteral(" saved originals after Reset All; exports=") +
                   QString::number(jobs.size()));

    // The thread gets only fixed copies and touches no widget or window field.
    std::shared_ptr<Alive> alive = alive_;
    // A raw pointer does not keep the window alive, so the thread may use it only under the mutex
    // of the shared alive record and while its flag is set.
    MainWindow *window = &w_;
    start_daemon_thread(
        wipe ? "PurloSecureWipe" : "PurloRecycle", [jobs, protected_outputs, mode, alive, window] {
            QStringList recycled, failures, handled;
            try {
                for (const SuccessfulExportInput &j : jobs) {
                    auto opt = [](const QString &p) {
                        return p.isEmpty() ? std::nullopt : std::optional<QString>(p);
                    };
                    // Sources of earlier jobs are passed as protected too. If two jobs share
                    // movie.mkv, the first deals with it and the second skips it instead of
                    // failing on a file that is gone.
                    const auto [r, f] = _recycle_successful_export_inputs(
                        opt(j.source_video), opt(j.source_srt), j.out_video, j.out_srt,
                        protected_outputs + handled);
                    recycled += r;
                    failures += f;
                    if (!j.source_video.isEmpty())
                        handled << j.source_video;
                    if (!j.source_srt.isEmpty())
                        handled << j.source_srt;
                }
            } catch (const std::exception &e) {
                // An exception ends the remaining jobs, but the results so far are kept and the
                // signal is still sent. The window needs it to end the wipe state.
                log_exception(e);
                const QString text = QString::fromUtf8(e.what()).trimmed();
                failures << (text.isEmpty() ? QStringLiteral("Unexpected original cleanup error.")
                                            : text);
            }
            // The three keys must match those read in _on_background_recycle_finished.
            QVariantMap payload{{QStringLiteral("mode"), mode},
                                {QStringLiteral("recycled"), recycled},
                                {QStringLiteral("failures"), failures}};
            // The lock is held over both the test and the emit, so the flag cannot change in
            // between for code that takes the same mutex.
            std::lock_guard<std::mutex> lock(alive->m);
            if (alive->alive)
                emit window->recycle_operation_finished(payload);
        });
}

// Takes the result of the clean-up thread. A value that is not a map reads as recycle mode with
// two empty lists, which shows nothing.
void ExportControl::_on_background_recycle_finished(const QVariant &result)
{
    WindowState &s = w_.state();
    const QVariantMap payload =
        result.typeId() == QMetaType::QVariantMap ? result.toMap() : QVariantMap{};
    QString mode = payload.value(QStringLiteral("mode")).toString();
    if (mode.isEmpty())
        mode = QStringLiteral("recycle");
    mode = mode.trimmed().toLower();
    const QStringList failures = payload.value(QStringLiteral("failures")).toStringList();
    const QStringList recycled = payload.value(QStringLiteral("recycled")).toStringList();
    const bool wipe = mode == QLatin1String("wipe");
    // Done before the early return below, so the progress window closes even if a new export or
    // reset has begun.
    if (wipe) {
        s._background_original_cleanup_active = false;
        s._background_original_cleanup_mode = QStringLiteral("none");
        s._background_wipe_progress_after_summary = false;
        _close_background_wipe_progress();
    }
    if (!failures.isEmpty())
        _log_text_line(QStringLiteral("[EXPORT] originals not cleaned up: ") +
                       failures.join(QStringLiteral("; ")));
    // A running export or reset owns the status line; by now the failures are already in the log.
    if (s._export_busy || s._reset_in_progress)
        return;
    // Failures take precedence: with one file recycled and one failed, the user sees the failure
    // text.
    if (!failures.isEmpty()) {
        status(wipe ? QStringLiteral("Export complete. Some originals could not be securely "
                                     "wiped; see the log.")
                    : QStringLiteral("Export complete. Some originals could not be recycled; see "
                                     "the log."),
               8000);
    } else if (!recycled.isEmpty()) {
        status(wipe ? QStringLiteral("Originals securely wiped.")
                    : QStringLiteral("Originals moved to the Recycle Bin."),
               6000);
    }
}

// Reached from the closing of the summary and from the start of the wipe, in either order. It does
// nothing unless a wipe is active, and an open window is brought forward, not doubled.
void ExportControl::_show_background_wipe_progress_if_needed()
{
    WindowState &s = w_.state();
    if (!s._background_original_cleanup_active ||
        s._background_original_cleanup_mode != QLatin1String("wipe"))
        return;
    if (s._background_wipe_progress_dialog) {
        s._background_wipe_progress_dialog->show();
        s._background_wipe_progress_dialog->raise();
        s._background_wipe_progress_dialog->activateWindow();
        return;
    }
    try {
        s._background_wipe_progress_dialog = show_update_progress(
            &w_, APP_NAME, QStringLiteral("Wiping originals..."), QStringLiteral("Wiping"));
    } catch (const std::exception &e) {
        log_exception(e);
    }
}

void ExportControl::_close_background_wipe_progress()
{
    WindowState &s = w_.state();
    QPointer<QWidget> dialog = s._background_wipe_progress_dialog;
    // The field is cleared before the window is closed, so a call made during the closing finds
    // nothing left to close.
    s._background_wipe_progress_dialog = nullptr;
    if (!dialog)
        return;
    try {
        close_update_progress(qobject_cast<QProgressDialog *>(dialog.data()));
    } catch (const std::exception &e) {
        log_exception(e);
    }
}

} // namespace purlo
