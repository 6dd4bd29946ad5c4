/*
 * Runs the slow loading work (media probe, subtitle load, subtitle search, keyframe scan) on
 * threads that each serve one job. A start method asks the previous job of its kind to stop,
 * raises that kind's token and wires a new worker to the GUI thread through queued signals.
 * Stopping does not wait: an old job may still finish, but its token no longer matches. Thread and
 * worker pointers sit in the window state, while a separate record list lets closing the window
 * cancel whatever still runs.
 */
#include "ui/window/loading/media_loading.h"

#include "runtime/path_identity.h"
#include "services/app_log.h"
#include "ui/widgets/keyframe_scan_worker.h"
#include "ui/widgets/subtitle_load_worker.h"
#include "ui/widgets/subtitle_picker_worker.h"
#include "ui/widgets/video_probe_worker.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <exception>
#include <functional>

namespace purlo {

namespace {

// Runs one step and logs whatever it throws, so the steps after it still take place. This matters
// at teardown too, where an exception leaving the destructor would end the program.
template <typename Step> void guarded(Step step)
{
    try {
        step();
    } catch (const std::exception &e) {
        log_exception(e);
    } catch (...) {
        log_exception(std::current_exception());
    }
}

// Asks a job to end without waiting for it. cancel() is called directly because a queued call
// would not be delivered while the worker's run() occupies its thread's event loop; quit() ends
// that loop once run() has returned. With force both fields are cleared at once; without it,
// keep_fields_while_running decides whether a job that is still winding down stays visible in the
// state.
template <typename Worker>
void stop_pair(QPointer<QThread> &thread_field, QPointer<Worker> &worker_field, bool force,
               bool keep_fields_while_running, std::optional<QString> *picker_for)
{
    QPointer<QThread> thread = thread_field;
    QPointer<Worker> worker = worker_field;
    if (worker)
        guarded([&] { worker->cancel(); });
    if (force) {
        if (thread && thread->isRunning())
            guarded([&] { thread->quit(); });
        thread_field.clear();
        worker_field.clear();
        if (picker_for)
            picker_for->reset();
        return;
    }
    if (thread && thread->isRunning())
        guarded([&] { thread->quit(); });
    if (thread && thread->isRunning()) {
        if (picker_for)
            picker_for->reset();
        if (keep_fields_while_running)
            return;
        if (thread_field == thread)
            thread_field.clear();
        if (worker_field == worker)
            worker_field.clear();
        return;
    }
    // The pair releases itself when its thread ends (see _adopt_job).
    thread_field.clear();
    worker_field.clear();
    if (picker_for)
        picker_for->reset();
}

// Takes down one particular pair. The pointers are compared first because the call arrives through
// a queued signal: if job A reports after job B was started, the fields hold B and stay as they
// are, while A's thread is still told to quit. Either pointer may be null when its object is
// already gone.
template <typename Worker>
void cleanup_pair(QPointer<QThread> &thread_field, QPointer<Worker> &worker_field, QThread *thread,
                  Worker *worker)
{
    if (thread && thread->isRunning())
        guarded([&] { thread->quit(); });
    if (thread && thread_field.data() == thread)
        thread_field.clear();
    if (worker && worker_field.data() == worker)
        worker_field.clear();
}

} // namespace

MediaLoading::MediaLoading(MainWindow &w) : QObject(&w), w_(w) {}

MediaLoading::~MediaLoading()
{
    _release_running_jobs();
}

// Must be called before the thread starts, or a quick finish could pass unseen and leave both
// objects behind. The cancel callback is kept for closing time; the callers capture the worker in
// a QPointer, so it does nothing once the worker is deleted.
void MediaLoading::_adopt_job(QThread *thread, QObject *worker, std::function<void()> cancel)
{
    // Released when the thread has ended: the worker by its own thread, the
    // thread object afterwards on the GUI thread.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Records whose thread object is already deleted are dropped here, so the list does not grow
    // with each job.
    _job_records.removeIf([](const JobRecord &r) { return r.thread.isNull(); });
    _job_records.append({thread, std::move(cancel)});
}

void MediaLoading::_release_running_jobs()
{
    for (const JobRecord &record : std::as_const(_job_records)) {
        QThread *thread = record.thread.data();
        if (!thread || !thread->isRunning())
            continue;
        guarded([&] { record.cancel(); });
        thread->quit();
        // The thread is a child of the window, and deleting a QThread that is still running aborts
        // the program. Without a parent it is not deleted along with the window.
        thread->setParent(nullptr);
        _log_text_line(QStringLiteral("Background job still running when the window closed; "
                                      "it was cancelled and left to finish."));
    }
}

void MediaLoading::_start_video_probe(const QString &path)
{
    WindowState &s = w_.state();
    _stop_probe_thread(false);
    // The worker is given this token and its results bring it back. If probe 4 is still ending
    // when probe 5 starts, the late answer of 4 fails the comparison in the handlers and changes
    // nothing.
    const int token = ++s._probe_token;
    s._loading_probe = true;
    s._unreadable_media.reset();

    auto *thread = new QThread(&w_);
    auto *worker = new VideoProbeWorker(path, token);
    worker->moveToThread(thread);
    _adopt_job(thread, worker, [p = QPointer<VideoProbeWorker>(worker)] {
        if (p)
            p->cancel();
    });
    connect(thread, &QThread::started, worker, &VideoProbeWorker::run);
    connect(worker, &VideoProbeWorker::finished, this, &MediaLoading::on_video_probe_done,
            Qt::QueuedConnection);
    connect(worker, &VideoProbeWorker::failed, this, &MediaLoading::on_video_probe_fail,
            Qt::QueuedConnection);
    connect(worker, &VideoProbeWorker::not_media, this, &MediaLoading::on_video_probe_not_media,
            Qt::QueuedConnection);
    // QPointers are captured instead of raw pointers, since the thread or worker may be deleted
    // before the queued call arrives.
    auto cleanup = [this, t = QPointer<QThread>(thread), wk = QPointer<VideoProbeWorker>(worker)] {
        _cleanup_specific_probe_thread(t, wk);
    };
    // Connected after the result handlers: slots are invoked in connection order, so the result is
    // dealt with before the pair is cleared. Ending the thread here sets off the deletion arranged
    // in _adopt_job.
    connect(worker, &VideoProbeWorker::finished, this, cleanup, Qt::QueuedConnection);
    connect(worker, &VideoProbeWorker::failed, this, cleanup, Qt::QueuedConnection);
    connect(worker, &VideoProbeWorker::not_media, this, cleanup, Qt::QueuedConnection);
    s._probe_thread = thread;
    s._probe_worker = worker;
    thread->start();
    _update_loading_overlay();
    _update_export_button_state();
}

// Replaces any load in progress and forgets a path that was waiting its turn. The label names the
// new file at once, while the old cues stay in place until the load succeeds.
void MediaLoading::_start_srt_load(const QString &path)
{
    WindowState &s = w_.state();
    _stop_srt_thread(false);
    const int token = ++s._srt_token;
    s._loading_srt = true;
    s._pending_srt_path.reset();
    w_.intake()._set_subtitle_label_text(QStringLiteral("Subs:  ") +
                                         QDir::toNativeSeparators(path));
    _show_load_notice(QStringLiteral("Loading subtitles..."), 2000);

    auto *thread = new QThread(&w_);
    auto *worker = new SubtitleLoadWorker(path, token);
    worker->moveToThread(thread);
    _adopt_job(thread, worker, [p = QPointer<SubtitleLoadWorker>(worker)] {
        if (p)
            p->cancel();
    });
    connect(thread, &QThread::started, worker, &SubtitleLoadWorker::run);
    connect(worker, &SubtitleLoadWorker::finished, this, &MediaLoading::on_srt_load_done,
            Qt::QueuedConnection);
    connect(worker, &SubtitleLoadWorker::failed, this, &MediaLoading::on_srt_load_fail,
            Qt::QueuedConnection);
    auto cleanup = [this, t = QPointer<QThread>(thread),
                    wk = QPointer<SubtitleLoadWorker>(worker)] {
        _cleanup_specific_srt_thread(t, wk);
    };
    connect(worker, &SubtitleLoadWorker::finished, this, cleanup, Qt::QueuedConnection);
    connect(worker, &SubtitleLoadWorker::failed, this, cleanup, Qt::QueuedConnection);
    s._srt_thread = thread;
    s._srt_worker = worker;
    thread->start();
    _update_loading_overlay();
    _update_export_button_state();
}

// A request is dropped when the path is empty, when data for the video is already prefetched, or
// when a scan of the same video is running. These tests come before the stop, so asking twice does
// not restart the scan.
void MediaLoading::_start_subtitle_picker_scan(const QString &video, bool include_embedded,
                                               bool extract_best_embedded_only)
{
    WindowState &s = w_.state();
    if (video.isEmpty())
        return;
    if (w_.intake()._peek_prefetched_subtitle_picker_data(video))
        return;
    bool same_running = false;
    try {
        same_running = s._loading_subtitle_picker && s._subtitle_picker_for &&
                       !s._subtitle_picker_for->isEmpty() &&
                       MediaIntake::_normalized_path_for_compare(*s._subtitle_picker_for) ==
                           MediaIntake::_normalized_path_for_compare(video);
    } catch (...) {
        // If normalizing a path throws, plain text equality decides; an unset path is not equal to
        // video.
        same_running = s._loading_subtitle_picker && s._subtitle_picker_for == video;
    }
    if (same_running)
        return;

    _stop_subtitle_picker_thread(false);
    const int token = ++s._subtitle_picker_token;
    s._loading_subtitle_picker = true;
    // Has to be set after the stop, because stopping the previous scan resets this field.
    s._subtitle_picker_for = video;
    _show_load_notice(QStringLiteral("Checking subtitles for media..."), 2000);

    auto *thread = new QThread(&w_);
    auto *worker =
        new SubtitlePickerWorker(video, token, include_embedded, extract_best_embedded_only);
    worker->moveToThread(thread);
    _adopt_job(thread, worker, [p = QPointer<SubtitlePickerWorker>(worker)] {
        if (p)
            p->cancel();
    });
    connect(thread, &QThread::started, worker, &SubtitlePickerWorker::run);
    connect(worker, &SubtitlePickerWorker::progress, this,
            &MediaLoading::on_subtitle_picker_progress, Qt::QueuedConnection);
    connect(worker, &SubtitlePickerWorker::finished, this, &MediaLoading::on_subtitle_picker_done,
            Qt::QueuedConnection);
    connect(worker, &SubtitlePickerWorker::failed, this, &MediaLoading::on_subtitle_picker_fail,
            Qt::QueuedConnection);
    connect(worker, &SubtitlePickerWorker::cancelled, this,
            &MediaLoading::on_subtitle_picker_cancelled, Qt::QueuedConnection);
    connect(worker, &SubtitlePickerWorker::media_unreadable, this,
            &MediaLoading::on_subtitle_picker_media_unreadable, Qt::QueuedConnection);
    auto cleanup = [this, t = QPointer<QThread>(thread),
                    wk = QPointer<SubtitlePickerWorker>(worker)] {
        _cleanup_specific_subtitle_picker_thread(t, wk);
    };
    connect(worker, &SubtitlePickerWorker::finished, this, cleanup, Qt::QueuedConnection);
    connect(worker, &SubtitlePickerWorker::failed, this, cleanup, Qt::QueuedConnection);
    connect(worker, &SubtitlePickerWorker::cancelled, this, cleanup, Qt::QueuedConnection);
    connect(worker, &SubtitlePickerWorker::media_unreadable, this, cleanup, Qt::QueuedConnection);
    s._subtitle_picker_thread = thread;
    s._subtitle_picker_worker = worker;
    thread->start();
    _update_loading_overlay();
    _update_export_button_state();
}

void MediaLoading::_start_keyframe_scan(const QString &path, bool enable_snap,
                                        std::optional<QString> snap_mode, bool warn_on_fail)
{
    WindowState &s = w_.state();
    _stop_keyframe_thread(false);
    // Keyframes already held for the same file are applied at once and no thread starts. An empty
    // list does not count as a result and leads to a new scan.
    if (s._keyframes_for && _path_identity_key(*s._keyframes_for) == _path_identity_key(path) &&
        !s._keyframes_s.empty()) {
        _apply_keyframes_ready(path, s._keyframes_s, enable_snap, snap_mode);
        return;
    }
    const int token = ++s._keyframe_token;
    s._loading_keyframes = true;
    // Kept in the state because the answer comes later and the worker is given only the path and
    // the token.
    s._pending_keyframe_for = path;
    s._pending_keyframe_enable_snap = enable_snap;
    s._pending_keyframe_snap_mode = snap_mode;
    s._pending_keyframe_warn = warn_on_fail;
    if (w_.ui().btn_open_video)
        w_.ui().btn_open_video->setEnabled(false);
    _show_load_notice(QStringLiteral("Smart Cut keyframe scan in progress..."));
    // Starting an active QTimer would begin its interval again, so a running one is left alone.
    if (s._kf_status_timer && !s._kf_status_timer->isActive())
        s._kf_status_timer->start();

    auto *thread = new QThread(&w_);
    auto *worker = new KeyframeScanWorker(path, token);
    worker->moveToThread(thread);
    _adopt_job(thread, worker, [p = QPointer<KeyframeScanWorker>(worker)] {
        if (p)
            p->cancel();
    });
    connect(thread, &QThread::started, worker, &KeyframeScanWorker::run);
    connect(worker, &KeyframeScanWorker::finished, this, &MediaLoading::on_keyframe_scan_done,
            Qt::QueuedConnection);
    connect(worker, &KeyframeScanWorker::failed, this, &MediaLoading::on_keyframe_scan_fail,
            Qt::QueuedConnection);
    auto cleanup = [this, t = QPointer<QThread>(thread),
                    wk = QPointer<KeyframeScanWorker>(worker)] {
        _cleanup_specific_keyframe_thread(t, wk);
    };
    connect(worker, &KeyframeScanWorker::finished, this, cleanup, Qt::QueuedConnection);
    connect(worker, &KeyframeScanWorker::failed, this, cleanup, Qt::QueuedConnection);
    // Cancellation is connected to no result handler here; the signal only takes the pair down.
    connect(worker, &KeyframeScanWorker::cancelled, this, cleanup, Qt::QueuedConnection);
    // May overwrite a previous pair that the stop left in place because it was still running. The
    // cleanup of that pair then finds other pointers here and leaves them.
    s._keyframe_thread = thread;
    s._keyframe_worker = worker;
    thread->start();
    // After the pair is stored and running, so the repair keeps the flag.
    _update_loading_overlay();
    _update_export_button_state();
}

void MediaLoading::_stop_probe_thread(bool force)
{
    stop_pair(w_.state()._probe_thread, w_.state()._probe_worker, force, false, nullptr);
}

void MediaLoading::_stop_srt_thread(bool force)
{
    stop_pair(w_.state()._srt_thread, w_.state()._srt_worker, force, false, nullptr);
}

// Passes the scanned path along, so that it is forgotten together with the job.
void MediaLoading::_stop_subtitle_picker_thread(bool force)
{
    WindowState &s = w_.state();
    stop_pair(s._subtitle_picker_thread, s._subtitle_picker_worker, force, false,
              &s._subtitle_picker_for);
}

// The one kind that keeps its fields while the old thread winds down, so a scan that is still
// ending can be seen in the state until its cleanup or its successor replaces them.
void MediaLoading::_stop_keyframe_thread(bool force)
{
    stop_pair(w_.state()._keyframe_thread, w_.state()._keyframe_worker, force, true, nullptr);
}

void MediaLoading::_cleanup_specific_probe_thread(QThread *thread, VideoProbeWorker *worker)
{
    cleanup_pair(w_.state()._probe_thread, w_.state()._probe_worker, thread, worker);
}

void MediaLoading::_cleanup_specific_srt_thread(QThread *thread, SubtitleLoadWorker *worker)
{
    cleanup_pair(w_.state()._srt_thread, w_.state()._srt_worker, thread, worker);
}

void MediaLoading::_cleanup_specific_subtitle_picker_thread(QThread *thread,
                                                            SubtitlePickerWorker *worker)
{
    cleanup_pair(w_.state()._subtitle_picker_thread, w_.state()._subtitle_picker_worker, thread,
                 worker);
}

void MediaLoading::_cleanup_specific_keyframe_thread(QThread *thread, KeyframeScanWorker *worker)
{
    cleanup_pair(w_.state()._keyframe_thread, w_.state()._keyframe_worker, thread, worker);
}

} // namespace purlo
