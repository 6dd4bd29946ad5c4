/*
 * Lets the user pick files or a folder for the batch and hands the resulting paths to
 * _add_batch_items_from_paths. Picked files go there at once, while a folder is first searched by
 * a worker on a thread of its own. The scan's results come back as queued signals, and the token
 * in the window state tells a current result from one of an earlier scan. Thread and worker are
 * recorded in that state while they are of interest, but their deletion hangs on the thread's own
 * finished signal. An older scan can therefore be dropped without waiting for it.
 */
#include "ui/window/batch/batch_list.h"

#include "model/processing_defaults.h"
#include "services/app_log.h"
#include "services/message_boxes.h"
#include "ui/widgets/folder_media_scan_worker.h"
#include "ui/window/batch/batch_list_choices.h"
#include "ui/window/main_window.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QThread>

#include <algorithm>
#include <exception>

namespace purlo {

namespace {

// A QSet has no fixed order, so the patterns are sorted to give the same filter text each time:
// ".mkv" and ".avi" become "*.avi *.mkv".
QString sorted_patterns(const QSet<QString> &exts)
{
    QStringList list(exts.begin(), exts.end());
    std::sort(list.begin(), list.end());
    for (QString &e : list)
        e.prepend(u'*');
    return list.join(u' ');
}

} // namespace

void BatchList::add_batch_pair()
{
    if (w_.state()._export_busy) {
        w_.statusBar()->showMessage(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return;
    }
    // The refusal puts its own message in the status bar, so nothing more is said here.
    if (_refuse_during_batch_intake())
        return;
    const QString filter = QStringLiteral("Media + Subtitles (") +
                           sorted_patterns(SUPPORTED_MEDIA_EXTS) + u' ' +
                           sorted_patterns(SUPPORTED_SUB_EXTS) + u')';
    const QStringList files =
        w_.dialogs().openFileNames(&w_, QStringLiteral("Add Media + Subtitle"), QString(), filter);
    if (files.isEmpty())
        return;
    _add_batch_items_from_paths(files);
}

void BatchList::add_batch_folder()
{
    WindowState &s = w_.state();
    if (s._export_busy) {
        w_.statusBar()->showMessage(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return;
    }
    if (_refuse_during_batch_intake())
        return;
    // An empty start would open in the working folder, the program's own.
    const QString start = !last_folder_.isEmpty() && QFileInfo(last_folder_).isDir()
                              ? last_folder_
                              : QDir::homePath();
    const QString root = w_.dialogs().existingDirectory(&w_, QStringLiteral("Add Folder"), start);
    if (root.isEmpty())
        return;
    // Kept after a real choice only; a cancelled dialog leaves the earlier start folder in place.
    last_folder_ = root;
    _start_batch_folder_scan(root);
}

void BatchList::_start_batch_folder_scan(const QString &root)
{
    WindowState &s = w_.state();
    // The earlier scan is told to cancel but is not waited for. Raising the token next makes any
    // result it still delivers stale, so both handlers drop it.
    _stop_folder_scan_thread(false);
    const int token = ++s._folder_scan_token;
    // No parent: a window destroyed during a slow scan must not destroy a
    // running thread; the pair releases itself when the thread has ended.
    auto *thread = new QThread;
    auto *worker = new FolderMediaScanWorker(root, token);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &FolderMediaScanWorker::run);
    // Queued, so the handler runs in the window's thread and may open dialogs. It is connected
    // before the clean-up below and thus gets its event first, while the scan thread may still be
    // running.
    connect(worker, &FolderMediaScanWorker::finished, this, &BatchList::on_batch_folder_scan_done,
            Qt::QueuedConnection);
    connect(worker, &FolderMediaScanWorker::failed, this, &BatchList::on_batch_folder_scan_fail,
            Qt::QueuedConnection);
    // Guarded pointers, because the queued clean-up may arrive after the pair has been deleted; it
    // then receives null instead of a dangling address.
    const QPointer<QThread> t(thread);
    const QPointer<FolderMediaScanWorker> wk(worker);
    connect(
        worker, &FolderMediaScanWorker::finished, this,
        [this, t, wk] { _cleanup_specific_folder_scan_thread(t, wk); }, Qt::QueuedConnection);
    connect(
        worker, &FolderMediaScanWorker::failed, this,
        [this, t, wk] { _cleanup_specific_folder_scan_thread(t, wk); }, Qt::QueuedConnection);
    // Released only once the thread has ended, so no pair is destroyed running; a forgotten
    // pair goes the same way.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    s._folder_scan_thread = thread;
    s._folder_scan_worker = worker;
    scan_thread_ = thread;
    scan_worker_ = worker;
    w_.statusBar()->showMessage(QStringLiteral("Scanning folder for media files..."), 4000);
    thread->start();
}

void BatchList::on_batch_folder_scan_done(int token, const QStringList &media_paths_obj)
{
    if (token != w_.state()._folder_scan_token)
        return;
    QStringList media_paths;
    for (const QString &p : media_paths_obj)
        if (!p.trimmed().isEmpty())
            media_paths.append(p);
    if (media_paths.isEmpty()) {
        w_.dialogs().information(
            &w_, QStringLiteral("Batch"),
            QStringLiteral(
                "No supported media files were found in the selected folder or its subfolders."));
        return;
    }
    w_.statusBar()->showMessage(
        QStringLiteral("Found %1 media file(s). Starting batch add...").arg(media_paths.size()),
        2500);
    // The scan thread may still count as running at this point. The called method therefore tests
    // for a running intake alone before it goes on; the wider test of _refuse_during_batch_intake
    // would turn this very call away.
    _add_batch_items_from_paths(media_paths, true);
}

void BatchList::on_batch_folder_scan_fail(int token, const QString &err)
{
    if (token != w_.state()._folder_scan_token)
        return;
    if (!err.isEmpty())
        w_.statusBar()->showMessage(QStringLiteral("Folder scan failed."), 3000);
    w_.dialogs().information(&w_, QStringLiteral("Batch"),
                             QStringLiteral("Could not scan the selected folder for media files."));
}

// Cancels the recorded scan without blocking. quit() takes effect once the worker's run has
// returned to the event loop, so a thread still running is merely dropped from the state. With
// force the pair is dropped whatever its condition; otherwise a finished thread, or a worker left
// without a thread, is handed to deleteLater first.
void BatchList::_stop_folder_scan_thread(bool force)
{
    WindowState &s = w_.state();
    const QPointer<QThread> thread = s._folder_scan_thread;
    const QPointer<FolderMediaScanWorker> worker = s._folder_scan_worker;
    if (worker)
        worker->cancel();
    if (thread && thread->isRunning())
        thread->quit();
    if (force || (thread && thread->isRunning())) {
        // Forgotten: released when it ends, by its own clean-ups.
        if (s._folder_scan_thread == thread)
            s._folder_scan_thread = nullptr;
        if (s._folder_scan_worker == worker)
            s._folder_scan_worker = nullptr;
        return;
    }
    if (thread && thread->isFinished())
        thread->deleteLater();
    else if (worker && !thread)
        worker->deleteLater();
    s._folder_scan_thread = nullptr;
    s._folder_scan_worker = nullptr;
}

// Works on the pair it is given, not on the recorded one. If scan 1 reports after scan 2 has
// started, the comparisons below fail and scan 2 stays recorded.
void BatchList::_cleanup_specific_folder_scan_thread(QThread *thread, FolderMediaScanWorker *worker)
{
    WindowState &s = w_.state();
    const QPointer<QThread> t(thread);
    if (t && t->isRunning())
        t->quit();
    // Both are deleted when the thread has finished (connected at the start).
    if (t && t->isFinished())
        t->deleteLater();
    if (thread && s._folder_scan_thread == thread)
        s._folder_scan_thread = nullptr;
    if (worker && s._folder_scan_worker == worker)
        s._folder_scan_worker = nullptr;
}

void BatchList::_show_batch_folder_add_summary_popup(
    int added_count, int existing_count, const QStringList &skipped_no_compatible_subtitles,
    int other_skipped_count)
{
    // By now the rows are in the list, so an error while building the box is logged and costs no
    // more than the summary.
    try {
        const QString lines = _batch_folder_summary_lines(
            added_count, existing_count, skipped_no_compatible_subtitles, other_skipped_count);
        QMessageBox box(&w_);
        _style_summary_message_box(&box);
        box.setWindowTitle(QStringLiteral("Add Folder Summary"));
        box.setText(QStringLiteral("Add Folder complete"));
        box.setInformativeText(lines);
        box.setStandardButtons(QMessageBox::Ok);
        _fit_message_box_to_content(&box, {QStringLiteral("Add Folder complete"), lines}, 480, 720);
        w_.dialogs().exec(&box);
    } catch (const std::exception &e) {
        log_exception(e);
    }
}

} // namespace purlo
