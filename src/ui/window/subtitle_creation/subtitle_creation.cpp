/*
 * Transcribes one video on a worker thread while the caller waits in a nested event loop, and
 * returns the subtitle file's path or nullopt. _create_subtitles_for_video drives the run: it
 * clears the results in WindowState, shows the dialog, starts the thread, and reads the results
 * once the loop has ended. The worker's signals fill them in through queued handlers, which run in
 * the window's thread. A run that brings no file and was not cancelled leads to a recovery
 * question in the same dialog, which can end in an empty placeholder file.
 */
#include "ui/window/subtitle_creation/subtitle_creation.h"

#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"

#include "media/faster_whisper_check.h"
#include "model/app_constants.h"
#include "services/app_log.h"
#include "services/icons.h"
#include "services/message_boxes.h"
#include "services/settings.h"
#include "speech/subtitle_create_worker.h"
#include "subtitles/asr_languages.h"
#include "subtitles/language_codes.h"
#include "update/update_manifest.h"

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace purlo {

SubtitleCreation::SubtitleCreation(MainWindow &w) : QObject(&w), w_(w) {}

void SubtitleCreation::_show_subtitle_create_dialog(const QString &video)
{
    WindowState &s = w_.state();
    // There is one dialog at a time. A second call only brings it to the front, and its title
    // keeps the earlier video's name.
    if (s._subtitle_create_dialog) {
        try {
            s._subtitle_create_dialog->raise();
            s._subtitle_create_dialog->activateWindow();
        } catch (...) {
        }
        return;
    }
    auto *dialog = new QDialog(&w_);
    dialog->setWindowIcon(app_icon());
    dialog->setWindowTitle(QStringLiteral("Creating Subtitles"));
    // Modal, yet opened with show() and not exec(): input to the other windows is blocked, but the
    // call returns at once so that the caller can start the thread.
    dialog->setWindowModality(Qt::ApplicationModal);
    Qt::WindowFlags flags = dialog->windowFlags();
    flags &= ~Qt::WindowContextHelpButtonHint;
    flags &= ~Qt::WindowMaximizeButtonHint;
    flags |= Qt::WindowCloseButtonHint;
    // Its rows do not grow: on Windows the frame cannot be stretched.
    flags |= Qt::MSWindowsFixedSizeDialogHint;
    // Has to come before show(), because setWindowFlags hides a widget that is already visible.
    dialog->setWindowFlags(flags);
    dialog->setMinimumWidth(560);

    auto *title = new QLabel(dialog);
    // Set before the text, so a file name such as "a <b> c.mp4" is shown as typed and not read as
    // markup.
    title->setTextFormat(Qt::PlainText);
    title->setText(QStringLiteral("Creating subtitles for:\n") + QFileInfo(video).fileName());
    title->setStyleSheet(QStringLiteral("font-weight: 700; color: ") + ACCENT_DARK +
                         QStringLiteral(";"));
    auto *subtitle = new QLabel(
        QStringLiteral("Please wait while Purlo transcribes audio and writes an SRT file."),
        dialog);
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setWordWrap(true);
    auto *detected = new QLabel(QStringLiteral("Detected language(s): (scanning...)"), dialog);
    detected->setTextFormat(Qt::PlainText);
    detected->setWordWrap(true);
    detected->setVisible(false);
    auto *status = new QLabel(QStringLiteral("0% - Starting subtitle generation..."), dialog);
    status->setTextFormat(Qt::PlainText);
    status->setWordWrap(true);
    auto *bar = new QProgressBar(dialog);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    auto *separator = new QFrame(dialog);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    // The separator, the details and the two buttons are built hidden and kept in WindowState.
    // None of the worker's handlers in this class shows them.
    separator->setVisible(false);
    auto *details_label = new QLabel(QStringLiteral("Technical details"), dialog);
    details_label->setVisible(false);
    auto *details = new QTextEdit(dialog);
    details->setReadOnly(true);
    details->setAcceptRichText(false);
    details->setMinimumHeight(130);
    details->setVisible(false);
    auto *host = new QWidget(dialog);
    auto *row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto *proceed = new QPushButton(QStringLiteral("Proceed anyway"), host);
    auto *skip = new QPushButton(QStringLiteral("Skip media"), host);
    for (QPushButton *b : {proceed, skip}) {
        // Push buttons in a QDialog are auto-default unless told otherwise; with this off, Enter
        // does not pick an answer by accident.
        b->setAutoDefault(false);
        b->setDefault(false);
        row->addWidget(b);
    }
    host->setVisible(false);

    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addWidget(detected);
    layout->addSpacing(6);
    layout->addWidget(status);
    layout->addWidget(bar);
    layout->addWidget(separator);
    layout->addWidget(details_label);
    layout->addWidget(details);
    layout->addWidget(host);

    // The dialog owns these widgets. The pointers must be cleared together with it, which
    // _close_subtitle_create_dialog does.
    s._subtitle_create_dialog = dialog;
    s._subtitle_create_title_label = title;
    s._subtitle_create_subtitle_label = subtitle;
    s._subtitle_create_detected_label = detected;
    s._subtitle_create_status_label = status;
    s._subtitle_create_progress_bar = bar;
    s._subtitle_create_separator_line = separator;
    s._subtitle_create_details_label = details_label;
    s._subtitle_create_details_box = details;
    s._subtitle_create_action_host = host;
    s._subtitle_create_proceed_button = proceed;
    s._subtitle_create_skip_button = skip;
    dialog->show();
}

void SubtitleCreation::_on_subtitle_create_progress(int pct, const QString &msg)
{
    WindowState &s = w_.state();
    // Out-of-range values are pulled in, so 130 shows as 100 and -5 as 0.
    const int percent = std::clamp(pct, 0, 100);
    QString text = msg.trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Working...");
    const QString low = text.toLower();
    // Recognised by the wording of the message, compared in lower case, so these two texts must
    // stay in step with what the worker sends. "Transcribing audio... 3 min" counts as busy: the
    // bar runs without a percentage and the label shows the text alone.
    const bool busy = low == u"speech model loaded. starting transcription..." ||
                      low.startsWith(QStringLiteral("transcribing audio..."));
    if (QProgressBar *bar = s._subtitle_create_progress_bar) {
        bar->setVisible(true);
        if (busy) {
            bar->setRange(0, 0);
        } else {
            // The range 0 to 0 is what makes the bar run without a value, so 0 to 100 must be back
            // before a percentage can show.
            if (bar->minimum() != 0 || bar->maximum() != 100)
                bar->setRange(0, 100);
            bar->setValue(percent);
        }
    }
    if (s._subtitle_create_separator_line)
        s._subtitle_create_separator_line->setVisible(false);
    // For example, 42 with "Writing file" gives "42% - Writing file".
    if (QLabel *status = s._subtitle_create_status_label)
        status->setText(busy ? text : QString::number(percent) + QStringLiteral("% - ") + text);
    w_.statusBar()->showMessage(text, 2000);
}

void SubtitleCreation::_on_subtitle_create_finished(const QString &out_path,
                                                    const QVariant &languages)
{
    WindowState &s = w_.state();
    // An empty path is stored as no result, so the caller goes on to its cancel and failure
    // branches.
    s._subtitle_create_result_path =
        out_path.isEmpty() ? std::nullopt : std::optional<QString>(out_path);
    QStringList codes;
    for (const QString &item : languages.toStringList()) {
        const QString t = item.trimmed().toLower();
        if (t.isEmpty())
            continue;
        const QString code = _normalize_language_code(t);
        // Drops codes that normalise to nothing and the marker for mixed languages; the rest keep
        // their order, repeats included.
        if (!code.isEmpty() && code != MIXED_LANGUAGE_CODE)
            codes << code;
    }
    s._subtitle_create_result_languages = codes;
    s._subtitle_create_failed_msg.clear();
    // A run that completes although the user had asked to cancel counts as finished, because this
    // clears the flag set by _request_cancel_subtitle_create.
    s._subtitle_create_cancelled = false;
    if (QLabel *label = s._subtitle_create_detected_label; label && !codes.isEmpty()) {
        QStringList names;
        for (const QString &c : codes)
            names << _language_display_name(c);
        label->setText(QStringLiteral("Detected language(s): ") + names.join(QStringLiteral(", ")));
        label->setVisible(true);
    }
}

// Leaves the cancelled flag alone: if the user had asked to cancel, the caller tests that flag
// first and treats the failure as a cancellation.
void SubtitleCreation::_on_subtitle_create_failed(const QString &msg)
{
    WindowState &s = w_.state();
    s._subtitle_create_result_path = std::nullopt;
    s._subtitle_create_result_languages.clear();
    s._subtitle_create_failed_msg =
        msg.isEmpty() ? QStringLiteral("Subtitle creation failed.") : msg;
}

void SubtitleCreation::_on_subtitle_create_cancelled()
{
    WindowState &s = w_.state();
    s._subtitle_create_result_path = std::nullopt;
    s._subtitle_create_result_languages.clear();
    s._subtitle_create_failed_msg.clear();
    s._subtitle_create_cancelled = true;
}

// Runs when the user closes the dialog during transcription. It only asks for the stop and does
// not wait; the nested loop in _create_subtitles_for_video ends when the thread has finished.
void SubtitleCreation::_request_cancel_subtitle_create()
{
    WindowState &s = w_.state();
    s._subtitle_create_cancelled = true;
    try {
        // Called directly from the window's thread while run() is busy in the worker's, so
        // cancel() has to be fit for use across threads.
        if (s._subtitle_create_worker)
            s._subtitle_create_worker->cancel();
    } catch (...) {
    }
    // quit() ends the thread's event loop and does not interrupt run(), so the thread stops only
    // after run() has returned.
    try {
        if (s._subtitle_create_thread && s._subtitle_create_thread->isRunning())
            s._subtitle_create_thread->quit();
    } catch (...) {
    }
    w_.statusBar()->showMessage(QStringLiteral("Cancelling subtitle creation..."), 3000);
}

// Closes the dialog and forgets its widgets. With no dialog open only the pointers are reset, so a
// repeated call changes nothing.
void SubtitleCreation::_close_subtitle_create_dialog()
{
    WindowState &s = w_.state();
    if (QPointer<QDialog> dialog = s._subtitle_create_dialog) {
        w_._clear_minimize_synced_popup(dialog);
        try {
            dialog->close();
            // Deleted later and not at once, so events still under way for the dialog can end
            // first.
            dialog->deleteLater();
        } catch (...) {
        }
    }
    s._subtitle_create_dialog = nullptr;
    s._subtitle_create_title_label = nullptr;
    s._subtitle_create_subtitle_label = nullptr;
    s._subtitle_create_detected_label = nullptr;
    s._subtitle_create_status_label = nullptr;
    s._subtitle_create_progress_bar = nullptr;
    s._subtitle_create_separator_line = nullptr;
    s._subtitle_create_details_label = nullptr;
    s._subtitle_create_details_box = nullptr;
    s._subtitle_create_action_host = nullptr;
    s._subtitle_create_proceed_button = nullptr;
    s._subtitle_create_skip_button = nullptr;
}

// Asks the worker to cancel, ends the thread's event loop and waits, blocking the calling thread
// meanwhile. The references are released only once the thread has stopped; a negative wait_ms
// counts as 0.
void SubtitleCreation::_cleanup_subtitle_create_thread(int wait_ms, bool force)
{
    WindowState &s = w_.state();
    QPointer<SubtitleCreateWorker> worker = s._subtitle_create_worker;
    QPointer<QThread> thread = s._subtitle_create_thread;
    try {
        if (worker)
            worker->cancel();
    } catch (...) {
    }
    const int wait = std::max(0, wait_ms);
    // Asked afresh after each wait. No thread, or one already destroyed, counts as not running.
    const auto running = [&] {
        try {
            return thread && thread->isRunning();
        } catch (...) {
            return false;
        }
    };
    try {
        if (running()) {
            thread->quit();
            thread->wait(wait);
        }
    } catch (...) {
    }
    if (running()) {
        try {
            _log_text_line(QStringLiteral("Subtitle worker thread did not stop in time during "
                                          "cleanup") +
                           (force ? QStringLiteral("; waiting once more.") : QStringLiteral(".")));
        } catch (...) {
        }
        if (force) {
            // Threads are never terminated: a second wait, then the
            // references stay with a thread that still runs.
            try {
                // The second wait is half the first but at least 3 seconds: 4000 ms is followed by
                // 3000, 8000 ms by 4000.
                thread->wait(std::max(3000, wait / 2));
            } catch (...) {
            }
            if (running()) {
                try {
                    _log_text_line(QStringLiteral("Subtitle worker thread still runs after the "
                                                  "second wait; it is left to finish."));
                } catch (...) {
                }
            }
        }
    }
    // Keeping the references lets _create_subtitles_for_video see that the old thread still runs
    // and refuse a new one.
    if (running())
        return;
    try {
        // A worker that ran went with its thread's finish; one that never
        // reached a thread of its own lives here and goes now.
        if (worker && worker->thread() == QThread::currentThread())
            worker->deleteLater();
        if (thread)
            thread->deleteLater();
    } catch (...) {
    }
    s._subtitle_create_worker = nullptr;
    s._subtitle_create_thread = nullptr;
}

// The constant, the setting and faster-whisper must all agree. A setting that is missing from the
// configuration counts as off.
bool SubtitleCreation::_can_show_create_subtitles_action()
{
    if (!SHOW_CREATE_SUBTITLE_BUTTON)
        return false;
    const QVariantMap config = _load_config();
    const QString key = QStringLiteral("show_create_subtitles_when_missing_subtitle");
    if (!config.contains(key) || !_boolish(config.value(key)))
        return false;
    return has_faster_whisper();
}

// Returns only when the run is over, though the window goes on handling events in the meantime.
// nullopt stands for busy, cancelled, skipped, or a placeholder that could not be written.
std::optional<QString> SubtitleCreation::_create_subtitles_for_video(const QString &video,
                                                                     const std::optional<QString> &)
{
    WindowState &s = w_.state();
    // The nested loop below keeps delivering events, so this method can be entered again during a
    // run; the second call is turned away here.
    if (s._subtitle_create_thread && s._subtitle_create_thread->isRunning()) {
        w_.dialogs().information(&w_, QStringLiteral("Create Subtitles"),
                                 QStringLiteral("Subtitle creation is already in progress."));
        return std::nullopt;
    }
    const QString language = QStringLiteral("en");
    const QFileInfo info(video);
    // The file goes beside the video. "clip.final.mp4" gives "clip.final.srt", a name without a
    // dot such as "clip" just gets ".srt" added, and "clip." gives "clip.srt".
    const QString target =
        info.suffix().isEmpty() && !info.fileName().contains(u'.')
            ? video + QStringLiteral(".srt")
            : info.dir().filePath(info.completeBaseName() + QStringLiteral(".srt"));

    // Cleared first, so that a result left by an earlier run cannot be taken for this one's.
    s._subtitle_create_result_path = std::nullopt;
    s._subtitle_create_result_languages.clear();
    s._subtitle_create_failed_msg.clear();
    s._subtitle_create_cancelled = false;

    _show_subtitle_create_dialog(video);
    _on_subtitle_create_progress(0, QStringLiteral("Starting subtitle generation..."));

    auto *thread = new QThread(&w_);
    thread->setObjectName(QStringLiteral("PurloSubtitleCreateThread"));
    // Created without a parent, because Qt does not move an object that has one to another thread.
    auto *worker = new SubtitleCreateWorker(video, target, language);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &SubtitleCreateWorker::run);
    // Queued to this object, so the handlers touch the widgets and WindowState in the window's
    // thread and not in the worker's.
    connect(worker, &SubtitleCreateWorker::progress, this,
            &SubtitleCreation::_on_subtitle_create_progress, Qt::QueuedConnection);
    connect(worker, &SubtitleCreateWorker::finished, this,
            &SubtitleCreation::_on_subtitle_create_finished, Qt::QueuedConnection);
    connect(worker, &SubtitleCreateWorker::failed, this,
            &SubtitleCreation::_on_subtitle_create_failed, Qt::QueuedConnection);
    connect(worker, &SubtitleCreateWorker::cancelled, this,
            &SubtitleCreation::_on_subtitle_create_cancelled, Qt::QueuedConnection);
    // The QThread object itself lives in the window's thread, so quit is queued there too, behind
    // the result handler connected above. The result is thus stored before the thread is told to
    // end, and is in place when the loop below returns.
    connect(worker, &SubtitleCreateWorker::finished, thread, &QThread::quit);
    connect(worker, &SubtitleCreateWorker::failed, thread, &QThread::quit);
    connect(worker, &SubtitleCreateWorker::cancelled, thread, &QThread::quit);
    // Deleted by its own thread as it finishes: a deletion asked for later,
    // from here, would wait for an event loop that has ended.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    s._subtitle_create_thread = thread;
    s._subtitle_create_worker = worker;

    QEventLoop loop(&w_);
    // Connected before the start, so even a run that ends at once still stops the loop.
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    QMetaObject::Connection reject_hook;
    if (s._subtitle_create_dialog)
        reject_hook = connect(s._subtitle_create_dialog.data(), &QDialog::rejected, this,
                              &SubtitleCreation::_request_cancel_subtitle_create);
    thread->start();
    loop.exec();
    // Closing a visible dialog emits rejected as well. Without this, the program's own close
    // further down would be taken for a cancel request.
    if (reject_hook)
        disconnect(reject_hook);
    _cleanup_subtitle_create_thread();

    const std::optional<QString> result = s._subtitle_create_result_path;
    // Tested before the cancelled flag, so a finished file wins. A path whose file does not exist
    // falls through to the failure branch.
    if (result && QFileInfo::exists(*result)) {
        _close_subtitle_create_dialog();
        s._detected_audio_languages_cache.insert(RangeEditing::_video_store_key(video),
                                                 s._subtitle_create_result_languages);
        w_.statusBar()->showMessage(
            QStringLiteral("Subtitles created: ") + QFileInfo(*result).fileName(), 5000);
        return result;
    }
    if (s._subtitle_create_cancelled) {
        _close_subtitle_create_dialog();
        w_.statusBar()->showMessage(QStringLiteral("Subtitle creation cancelled."), 3000);
        return std::nullopt;
    }
    // The message can be empty here, for example when the worker reported a finish with an empty
    // path.
    const QString failure = s._subtitle_create_failed_msg.isEmpty()
                                ? QStringLiteral("Subtitle creation failed.")
                                : s._subtitle_create_failed_msg;
    // The dialog is still open at this point because the question is asked inside it; it is closed
    // only after the answer.
    const QString choice = _show_subtitle_create_recovery_in_dialog(failure, video, target);
    _close_subtitle_create_dialog();
    if (choice == u"proceed") {
        try {
            const QString placeholder = create_empty_subtitle_placeholder(video, target);
            s._subtitle_create_result_path = placeholder;
            s._subtitle_create_result_languages.clear();
            s._subtitle_create_failed_msg.clear();
            w_.statusBar()->showMessage(QStringLiteral("Subtitle creation failed; using empty "
                                                       "subtitle: ") +
                                            QFileInfo(placeholder).fileName(),
                                        5000);
            return placeholder;
        } catch (const std::exception &e) {
            // Shows the transcription failure first and then the reason why the placeholder could
            // not be made.
            w_.dialogs().errorReport(&w_, QStringLiteral("Subtitle creation failed"),
                                     failure + QStringLiteral("\n\n") + QString::fromUtf8(e.what()),
                                     QStringLiteral("Create subtitles"));
            return std::nullopt;
        }
    }
    // Any answer other than "proceed" ends here and counts as skipping the media.
    w_.statusBar()->showMessage(QStringLiteral("Media skipped after subtitle creation failed."),
                                3000);
    return std::nullopt;
}

} // namespace purlo
