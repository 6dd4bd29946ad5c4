#include "app/entry.h"

#include "app/crash_handler.h"
#include "app/fallback_lock.h"
#include "app/log_stream.h"
#include "app/safe_application.h"
#include "app/single_instance_channel.h"
#include "app/startup_handoffs.h"
#include "app/startup_switches.h"
#include "app/startup_warmup.h"

#include "model/app_constants.h"
#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "runtime/app_version.h"
#include "runtime/earlier_runs_cleanup.h"
#include "runtime/heap_release.h"
#include "runtime/process_end.h"
#include "runtime/session_temp.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "services/icons.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/termination_signals.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"
#endif

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace purlo {

namespace {

// Errors that end another thread: logged, then the process ends as before.
[[noreturn]] void on_terminate()
{
    try {
        if (const std::exception_ptr error = std::current_exception())
            log_exception(error);
        else
            _log_text_line(QStringLiteral("Terminate called without an active exception."));
    } catch (...) {
    }
    std::abort();
}

void quit_guarded(QApplication &app)
{
    try {
        app.quit();
    } catch (...) {
    }
}

bool is_supported_media_file(const QString &path)
{
    try {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            return false;
        return SUPPORTED_MEDIA_EXTS.contains(_splitext_suffix(path).toLower());
    } catch (...) {
        return false;
    }
}

void show_open_warning(MainWindow &w, const QString &text)
{
    w.dialogs().warning(&w, QStringLiteral("Open with Purlo"), text);
}

// A start that lost the lock hands its request to the holder, which may not
// listen yet: it is asked again until it answers or the wait is over.
bool hand_over_to_lock_holder(SingleInstanceChannel &channel,
                              const std::optional<QString> &media_path)
{
    QDeadlineTimer deadline(5000);
    while (true) {
        if (channel.request_existing_activation(500, media_path))
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}

// After the window shows and off its thread: an ended run's files on a share
// that has gone offline may hold each call for long. What it put back, or
// left where the user should look, is told once in the window. The report
// comes while the window surely lives: the program's end waits for it, or
// gives up on the clean-up before the window goes, and then none comes.
void tidy_up_after_earlier_runs(MainWindow &w)
{
    MainWindow *window = &w;
    _start_earlier_runs_cleanup(
        [](const std::atomic<bool> &stop) {
            QStringList steps = _cleanup_stale_purlo_temp([&stop] { return stop.load(); });
            if (!stop)
                _cleanup_legacy_purlo_temp_caches();
            return steps;
        },
        [window](const QStringList &steps) {
            QStringList told;
            for (const QString &step : steps) {
                _log_text_line(QStringLiteral("[cleanup] ") + step);
                if (_cleanup_step_concerns_user(step))
                    told << step;
            }
            if (told.isEmpty())
                return;
            // Queued to the window's thread; dropped if the window goes first.
            QMetaObject::invokeMethod(
                window, [window, told] { _tell_earlier_run_recovery(*window, told); },
                Qt::QueuedConnection);
        });
}

// How long the program's end waits for the clean-up's current step.
constexpr int kCleanupEndWaitMs = 2000;

// Joins the clean-up before the window it may still tell goes; one held by a
// share that does not answer is let go, as the channel no longer listens.
struct EarlierRunsCleanupEnd
{
    EarlierRunsCleanupEnd() = default;
    EarlierRunsCleanupEnd(const EarlierRunsCleanupEnd &) = delete;
    EarlierRunsCleanupEnd &operator=(const EarlierRunsCleanupEnd &) = delete;
    ~EarlierRunsCleanupEnd()
    {
        if (!_end_earlier_runs_cleanup(kCleanupEndWaitMs))
            _log_text_line(QStringLiteral(
                "[cleanup] The tidying up after earlier runs did not stop in time; left to end "
                "with the program."));
    }
};

// A window closed for good ends the program whatever else still runs (a box,
// a nested loop, a job's late report); from the start of its shutdown a later
// start finds no Purlo to hand over to and opens its own window.
void end_with_window(MainWindow &w, SingleInstanceChannel &channel)
{
    QObject::connect(&w, &MainWindow::shutdown_started, &channel, [&channel] {
        channel.stop_listening();
        _remove_lock();
    });
    QObject::connect(
        &w, &MainWindow::closed_for_good, qApp, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
}

int run_with_application(SafeApplication &app, const StartupSwitches &switches,
                         const std::optional<QString> &media_path)
{
    // Beside the single-instance checks and the window's making, before the
    // window's first text.
    const StartupWarmup warmup;
    auto *channel = new SingleInstanceChannel(QVariant(_single_instance_server_candidates()), &app);

    if (channel->request_existing_activation(500, media_path)) {
        _log_text_line(
            media_path
                ? QStringLiteral("Existing Purlo instance detected; sent selected media.")
                : QStringLiteral("Existing Purlo instance detected; sent activation request."));
        quit_guarded(app);
        return 0;
    }

    // The lock comes before the socket: only its holder listens, so a start
    // that loses never binds over, nor removes, the socket of the one that won.
    const FallbackLockResult lock = _acquire_single_instance_fallback_lock();
    if (lock == FallbackLockResult::HeldElsewhere) {
        if (hand_over_to_lock_holder(*channel, media_path))
            _log_text_line(
                media_path
                    ? QStringLiteral("Existing Purlo instance detected; sent selected media.")
                    : QStringLiteral("Existing Purlo instance detected; sent activation request."));
        else
            _log_text_line(QStringLiteral(
                "Existing Purlo instance detected by fallback lock; exiting new process."));
        quit_guarded(app);
        return 0;
    }
    if (!channel->start_listening(media_path)) {
        if (channel->existing_instance_detected()) {
            _log_text_line(QStringLiteral(
                "Existing Purlo instance detected during startup listen; exiting new process."));
            _remove_lock();
            quit_guarded(app);
            return 0;
        }
        if (lock == FallbackLockResult::Acquired)
            _log_text_line(QStringLiteral(
                "[WARN] Single-instance server unavailable; using fallback mutex protection."));
    }
    // A lock that could not be created was reported; the start goes on.

    _register_remove_lock_at_exit();
    try {
        QObject::connect(&app, &QCoreApplication::aboutToQuit,
                         [] { _cleanup_purlo_session_temp(); });
    } catch (...) {
    }

    MainWindow w(switches.start_minimized_to_tray);
    app.setWindowIcon(app_icon());
    MainWindow *window = &w;
    install_close_on_termination_signals(w);
    end_with_window(w, *channel);
    auto *handoffs = new StartupHandoffs(
        [window] { return _window_takes_handed_over_media(*window); },
        [window](const QString &path) { _open_explorer_media(*window, path); }, &w);
    auto *held_note = new QLabel(&w);
    held_note->setObjectName(QStringLiteral("heldMediaNote"));
    held_note->hide();
    w.statusBar()->addPermanentWidget(held_note);
    // The note follows what the files wait for (an export, then its summary box); a note, not a
    // message, because the export's own lines would replace a message.
    auto *note_refresh = new QTimer(held_note);
    note_refresh->setInterval(250);
    const auto refresh_note = [handoffs, held_note, note_refresh, window] {
        const QString note = _held_media_note(handoffs->held(), _handed_over_media_wait(*window));
        held_note->setText(note);
        held_note->setVisible(!note.isEmpty());
        if (handoffs->held().isEmpty())
            note_refresh->stop();
        else if (!note_refresh->isActive())
            note_refresh->start();
    };
    QObject::connect(note_refresh, &QTimer::timeout, held_note, refresh_note);
    QObject::connect(handoffs, &StartupHandoffs::held_changed, held_note, refresh_note);
    _connect_channel_requests(
        *channel, &w, [window] { _activate_main_window(*window); },
        [handoffs](const QString &path) { handoffs->request(path); });

    _show_startup_window(w, switches.start_minimized_to_tray);
    const EarlierRunsCleanupEnd cleanup_end;
    tidy_up_after_earlier_runs(w);

    if (media_path) {
        const QString path = *media_path;
        QTimer::singleShot(300, &w, [window, path, handoffs] {
            _open_explorer_media(*window, path);
            handoffs->start();
        });
    } else {
        QTimer::singleShot(0, handoffs, &StartupHandoffs::start);
    }
    if (switches.post_update_relaunch || switches.post_install_launch) {
        for (int delay : {0, 250, 900})
            QTimer::singleShot(delay, &w, [window] { _bring_startup_window_to_front(*window); });
    }
    return app.exec();
}

} // namespace

void _excepthook(std::exception_ptr error)
{
    try {
        _report_unexpected_error(error, QStringLiteral("Unexpected application error"),
                                 QStringLiteral("Unexpected error."));
    } catch (...) {
    }
}

void _install_excepthook()
{
    std::set_terminate(on_terminate);
}

void _connect_channel_requests(SingleInstanceChannel &channel, QObject *context,
                               const std::function<void()> &activate,
                               const std::function<void(const QString &)> &open_media)
{
    QObject::connect(&channel, &SingleInstanceChannel::activation_requested, context, activate);
    QObject::connect(&channel, &SingleInstanceChannel::media_open_requested, context, open_media);
    // What arrived while the window was being made: one activation however
    // many came, then each path in its order.
    if (channel.consume_pending_activations() > 0)
        QTimer::singleShot(0, context, activate);
    for (const QString &path : channel.consume_pending_media_paths())
        QTimer::singleShot(0, context, [open_media, path] { open_media(path); });
}

void _show_startup_window(MainWindow &w, bool start_minimized_to_tray)
{
    try {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            w.setGeometry(screen->availableGeometry());
    } catch (...) {
    }
    if (start_minimized_to_tray && w.ui()._tray_icon)
        w.hide();
    else
        w.showMaximized();
}

void _activate_main_window(MainWindow &w)
{
    try {
        w._show_from_tray();
    } catch (...) {
        log_exception(std::current_exception());
        return;
    }
#ifdef Q_OS_WIN
    // The start that handed over allowed this process the foreground
    // (SingleInstanceChannel); without the call only the taskbar button flashes.
    ::SetForegroundWindow(reinterpret_cast<HWND>(w.winId()));
#endif
}

void _open_explorer_media(MainWindow &w, const QString &path_value)
{
    _activate_main_window(w);
    const QString path = py::strip(path_value);
    if (!is_supported_media_file(path)) {
        show_open_warning(
            w, QStringLiteral("The selected media file is missing or is not supported."));
        return;
    }
    const QString resolved = QFileInfo(path).canonicalFilePath();
    try {
        w.intake().open_media_from_explorer(resolved);
    } catch (const std::exception &e) {
        log_exception(e);
        show_open_warning(w, QStringLiteral("Could not open the selected media:\n\n") +
                                 QString::fromUtf8(e.what()));
    }
}

bool _export_holds_handed_over_media(MainWindow &w)
{
    const WindowState &s = w.state();
    const bool done_box_open = s._done_box && s._done_box->isVisible();
    return s._export_busy || s._batch_export_active || done_box_open || s.worker || s.thread ||
           s._reset_in_progress || s._after_reset_action;
}

bool _window_takes_handed_over_media(MainWindow &w)
{
    return !_export_holds_handed_over_media(w) && !w.batchList()._is_load_in_progress() &&
           !w.batchList()._is_folder_scan_or_intake_running() &&
           !QApplication::activeModalWidget();
}

QString _handed_over_media_wait(MainWindow &w)
{
    const WindowState &s = w.state();
    if (s._export_busy || s._batch_export_active || s.worker || s.thread)
        return QStringLiteral("the export ends");
    if (w.batchList()._is_folder_scan_or_intake_running())
        return QStringLiteral("the folder intake ends");
    QWidget *box = QApplication::activeModalWidget();
    if (!box && s._done_box && s._done_box->isVisible())
        box = s._done_box;
    if (box) {
        const QString title = box->windowTitle().trimmed();
        return title.isEmpty() ? QStringLiteral("the open box closes")
                               : title + QStringLiteral(" closes");
    }
    if (s._reset_in_progress || s._after_reset_action)
        return QStringLiteral("the reset ends");
    return {};
}

QString _held_media_note(const QStringList &paths, const QString &wait)
{
    if (paths.isEmpty() || wait.isEmpty())
        return {};
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(py::strip(path)).fileName();
    return names.join(QStringLiteral(", ")) +
           (names.size() == 1 ? QStringLiteral(" opens when ") : QStringLiteral(" open when ")) +
           wait + u'.';
}

void _tell_earlier_run_recovery(MainWindow &w, const QStringList &steps)
{
    try {
        w.dialogs().information(
            &w, QStringLiteral("Files of an earlier export"),
            QStringLiteral("Purlo was stopped during an earlier export. At this start it tidied "
                           "up what that export left:\n\n%1")
                .arg(steps.join(QStringLiteral("\n\n"))));
    } catch (...) {
        log_exception(std::current_exception());
    }
}

void _bring_startup_window_to_front(MainWindow &w)
{
    try {
        if (w.windowState() & Qt::WindowMinimized)
            w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
        if (!w.isVisible())
            w.show();
        w.raise();
        w.activateWindow();
    } catch (...) {
        log_exception(std::current_exception());
        return;
    }
#ifdef Q_OS_WIN
    try {
        const HWND handle = reinterpret_cast<HWND>(w.winId());
        // SW_RESTORE also takes a maximised window out of its maximised state.
        if (::IsIconic(handle))
            ::ShowWindow(handle, SW_RESTORE);
        ::SetForegroundWindow(handle);
    } catch (...) {
    }
#endif
}

int main(int argc, char **argv)
{
    keep_large_blocks_returnable();
    // Relative media paths on the command line name files of the folder the
    // program was started in, not of the one it moves to.
    const QString start_dir = QDir::currentPath();
    _normalize_process_working_directory();
    _install_excepthook();
    _install_log_streams();
    try {
        _log_text_line(
            QStringLiteral("=== App start ") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
            QStringLiteral(" ==="));
        QDir().mkpath(APP_DATA_DIR());
        if (_open_fault_log_handle())
            _enable_crash_handler(_fault_log_handle());
    } catch (...) {
    }
    try {
        qInstallMessageHandler(_qt_message_handler);
    } catch (...) {
    }
    const QStringList args = _startup_args(argc, argv);
    const StartupSwitches switches = _startup_switches(args);
    const std::optional<QString> media_path = _explorer_media_from_startup_args(args, start_dir);

    const FontConfigWarmup fonts;
    const SessionBusWarmup session_bus;
    SafeApplication app(argc, argv);
    // The hook is reached here, while the application object still exists
    // to show the report.
    int code = 1;
    try {
        code = run_with_application(app, switches, media_path);
    } catch (...) {
        _excepthook(std::current_exception());
        code = 1;
    }
    if (_threads_let_go()) {
        // A thread held by a disk that does not answer may still use what the
        // program's end would tear down: the process ends here, its children
        // first, as a kill would end it; the next start tidies up after it.
        _log_text_line(QStringLiteral(
            "[shutdown] A task held by a slow disk or share was still running; Purlo ended "
            "without waiting for it. The next start tidies up what it left."));
        try {
            _terminate_all_tracked_subprocesses();
        } catch (...) {
        }
        _remove_lock();
        _end_process_now(code);
    }
    return code;
}

} // namespace purlo
