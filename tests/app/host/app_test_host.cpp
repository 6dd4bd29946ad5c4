// A small program the application tests run as a child: each scenario uses
// the real pieces of the entry (application object, lock, crash handler,
// exit hooks) in a process of its own, and prints what it saw.

#include "app/crash_handler.h"
#include "app/entry.h"
#include "app/fallback_lock.h"
#include "app/log_stream.h"
#include "app/safe_application.h"
#include "app/startup_warmup.h"

#include "runtime/exit_hooks.h"
#include "runtime/session_temp.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "services/error_report_dialog.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/termination_signals.h"

#ifdef PURLO_HAS_QT_DBUS
#include <QDBusConnection>
#endif
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using namespace purlo;

namespace {

// The flush matters: standard output to a pipe is buffered in blocks, and some scenarios end
// without the usual clean-up. Without it, "crashing" could be lost when the process dies, and a
// parent waiting for "open" would never see it.
void say(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// The switch names each enumerator and has no default, so a compiler can warn when a result is
// added. The "?" is printed only for a value outside the three.
const char *lock_word(FallbackLockResult r)
{
    switch (r) {
    case FallbackLockResult::Acquired:
        return "acquired";
    case FallbackLockResult::HeldElsewhere:
        return "held";
    case FallbackLockResult::CouldNotCreate:
        return "failed";
    }
    return "?";
}

// Commands on standard input: acquire, remove, quit.
int lock_session()
{
    std::string command;
    // Blocks until the parent sends a line, so the parent decides when the lock is tried. End of
    // input leaves the loop with 0 just as "quit" does, so a closed pipe does not strand the
    // child. An unknown command is ignored without an answer.
    while (std::getline(std::cin, command)) {
        if (command == "acquire") {
            const FallbackLockResult result = _acquire_single_instance_fallback_lock();
            // One line carries two separate facts, the result of this attempt and whether this
            // process holds the lock afterwards, for example "acquired held-here".
            say(QString::fromLatin1(lock_word(result)) +
                (_single_instance_fallback_lock_held() ? " held-here" : " not-held-here"));
        } else if (command == "remove") {
            _remove_lock();
            say(QStringLiteral("removed"));
        } else if (command == "quit")
            return 0;
    }
    return 0;
}

// Throws from inside an event handler, so the error leaves through the application's event
// delivery. With the default flags the first press throws "press failed 1" and the second prints
// "press handled 2".
class FailingWidget : public QWidget
{
public:
    int presses = 0;
    bool fail_always = false;
    bool cancel_first = false;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        // Counted before any throw, so a failed press still counts and the next one takes the
        // other branch.
        ++presses;
        // Tested before the general failure, which would otherwise claim press 1 with a
        // runtime_error. Press 2 passes both conditions unless fail_always is set.
        if (cancel_first && presses == 1)
            throw SubprocessCancellationRequested{};
        if (fail_always || presses == 1)
            throw std::runtime_error("press failed " + std::to_string(presses));
        say(QStringLiteral("press handled %1").arg(presses));
    }
};

struct OpenBoxes
{
    int reports = 0;
    int criticals = 0;
};

// Takes a snapshot of the top-level windows. A message box is tested first, so it is never taken
// for a report, and one that is not critical is counted nowhere. A report is known by its child
// button named btn_send.
OpenBoxes open_boxes()
{
    OpenBoxes out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        // A closed dialog can stay in the list as a hidden widget until it is deleted, and must
        // not be counted.
        if (!w->isVisible())
            continue;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (box->icon() == QMessageBox::Critical)
                ++out.criticals;
        } else if (w->findChild<QPushButton *>(QStringLiteral("btn_send"))) {
            ++out.reports;
        }
    }
    return out;
}

// Rejecting a dialog ends the event loop its exec() runs, which lets the code that opened it go
// on. Only dialogs visible now are closed, so one that appears later needs another call; plain
// widgets such as FailingWidget stay open.
void close_all_boxes()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible())
            dialog->reject();
    }
}

// The word tells the parent at which point the count was taken, as in "during reports=1
// criticals=0".
void print_boxes(const char *when)
{
    const OpenBoxes boxes = open_boxes();
    say(QStringLiteral("%1 reports=%2 criticals=%3")
            .arg(QLatin1String(when))
            .arg(boxes.reports)
            .arg(boxes.criticals));
}

// Must run before the error is reported, so that a click on btn_send reaches this sender. It
// prints what it was given and answers with success.
void print_reports_to_stdout()
{
    _set_error_report_sender(
        [](const QString &, const QString &technical, const QString &context, const QString &) {
            say(QStringLiteral("report context: ") + context);
            say(QStringLiteral("report technical: ") + technical);
            return ErrorReportSendResult{true, QString()};
        });
}

// One failing press: the report opens; sending it shows its context; the
// next press is handled.
int safe_app_throw(SafeApplication &app)
{
    _set_error_report_sender(
        [](const QString &, const QString &technical, const QString &context, const QString &) {
            say(QStringLiteral("report context: ") + context);
            say(QStringLiteral("report technical: ") + technical);
            return ErrorReportSendResult{true, QString()};
        });
    FailingWidget widget;
    widget.resize(200, 100);
    widget.show();
    // The 400 ms timer is started before the press because the press may not return while a modal
    // report runs an event loop of its own. The timer fires inside that loop and deals with the
    // report; only then can "first press returned" be printed.
    QTimer::singleShot(50, &widget, [&widget] {
        QTimer::singleShot(400, [] {
            print_boxes("during");
            QWidget *modal = QApplication::activeModalWidget();
            auto *send =
                modal ? modal->findChild<QPushButton *>(QStringLiteral("btn_send")) : nullptr;
            // Without a report button everything is closed instead, so a wrong box shows up in the
            // printed counts and does not hang the scenario.
            if (send)
                QTest::mouseClick(send, Qt::LeftButton);
            else
                close_all_boxes();
        });
        QTest::mouseClick(&widget, Qt::LeftButton);
        say(QStringLiteral("first press returned"));
        QTest::mouseClick(&widget, Qt::LeftButton);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    return app.exec();
}

// A cancellation no job caught is logged and swallowed: no report.
int safe_app_cancel(SafeApplication &app)
{
    FailingWidget widget;
    widget.cancel_first = true;
    widget.resize(200, 100);
    widget.show();
    QTimer::singleShot(50, &widget, [&widget] {
        // Started before the presses, so it still fires if one of them opens a box and blocks. The
        // quit timer starts after them with 500 ms, which leaves this count time to be printed
        // first.
        QTimer::singleShot(300, [] {
            print_boxes("cancel");
            close_all_boxes();
        });
        QTest::mouseClick(&widget, Qt::LeftButton);
        QTest::mouseClick(&widget, Qt::LeftButton);
        QTimer::singleShot(500, qApp, &QCoreApplication::quit);
    });
    return app.exec();
}

// A second error while the report is open: a critical box, not a second report.
int safe_app_nested(SafeApplication &app)
{
    FailingWidget widget;
    widget.fail_always = true;
    widget.resize(200, 100);
    widget.show();
    QTimer::singleShot(50, &widget, [&widget] {
        // Fires inside the first report's event loop, so the second press fails while that report
        // is still open. The innermost timer is again started before its press, and counts both
        // windows 300 ms later.
        QTimer::singleShot(300, &widget, [&widget] {
            QTimer::singleShot(300, [] {
                print_boxes("nested");
                close_all_boxes();
            });
            QTest::mouseClick(&widget, Qt::LeftButton);
        });
        QTest::mouseClick(&widget, Qt::LeftButton);
        // Reached only when the first press has returned, so "after" counts what is left or newly
        // opened once the first round of boxes was closed.
        QTimer::singleShot(300, [] {
            print_boxes("after");
            close_all_boxes();
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        });
    });
    return app.exec();
}

// Slots failing on every tick of their timers (a warning flush, install
// polls) open no more than one report and one box.
int safe_app_ticks(SafeApplication &app)
{
    // Three timers of 20 ms over 1200 ms give at most about 60 ticks each, 180 in all. The count
    // is raised before the throw, so the printed number shows whether the slots kept firing while
    // boxes were open.
    QTimer failing[3];
    int ticks = 0;
    for (QTimer &timer : failing) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&ticks] {
            ++ticks;
            throw std::runtime_error("tick failed");
        });
        timer.start();
    }
    QTimer::singleShot(1200, [&] {
        print_boxes("ticking");
        // Stopped before the boxes are closed, or the next tick could open a new one at once.
        for (QTimer &timer : failing)
            timer.stop();
        say(QStringLiteral("ticks=%1").arg(ticks));
        close_all_boxes();
        // Closing is repeated after 200 ms and again after 400 ms, because ending one dialog can
        // let another show. The quit comes after the last round.
        QTimer::singleShot(200, [] {
            close_all_boxes();
            QTimer::singleShot(200, [] {
                close_all_boxes();
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            });
        });
    });
    return app.exec();
}

// An error escaping a handler on a worker thread: logged there, reported on
// the GUI thread.
int safe_app_worker(SafeApplication &app)
{
    print_reports_to_stdout();
    QThread thread;
    QObject worker;
    // The single shot below takes the worker as its context object, so its function runs on the
    // thread the worker lives on, and the throw happens there and not on the GUI thread.
    worker.moveToThread(&thread);
    thread.start();
    QTimer::singleShot(0, &worker, [] { throw std::runtime_error("worker slot failed"); });
    QTimer::singleShot(300, [] {
        print_boxes("worker");
        QWidget *modal = QApplication::activeModalWidget();
        auto *send = modal ? modal->findChild<QPushButton *>(QStringLiteral("btn_send")) : nullptr;
        if (send)
            QTest::mouseClick(send, Qt::LeftButton);
        QTimer::singleShot(200, [] {
            close_all_boxes();
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        });
    });
    const int code = app.exec();
    // The thread has to be finished before the locals go: destroying a QThread that still runs
    // ends the program.
    thread.quit();
    thread.wait();
    return code;
}

// The hook reached by an error that left the entry, with the application
// object still there; the process then ends with 1.
int excepthook_report(SafeApplication &)
{
    print_reports_to_stdout();
    // No app.exec() runs in this scenario, so the timer can fire only in an event loop that the
    // report itself runs. It therefore has to be set before the hook is called.
    QTimer::singleShot(200, [] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *send = modal ? modal->findChild<QPushButton *>(QStringLiteral("btn_send")) : nullptr;
        if (send)
            QTest::mouseClick(send, Qt::LeftButton);
        else
            close_all_boxes();
    });
    try {
        // The empty text covers an error whose what() says nothing.
        throw std::runtime_error("");
    } catch (...) {
        _excepthook(std::current_exception());
        return 1;
    }
}

// The window with a dialog open, waiting for a termination signal: the
// error report of a failing slot ("report"), or a modal dialog of the window
// ("dialog"). Prints "open" once the dialog shows.
int window_signal(SafeApplication &app, const QString &which)
{
    WindowSeams seams = WindowSeams::scripted();
    seams.tray_available = [] { return false; };
    MainWindow w(false, seams);
    // In place before "open" is printed, since the parent may send its signal as soon as it reads
    // that word.
    install_close_on_termination_signals(w);
    w.show();
    if (which == QLatin1String("report")) {
        QTimer::singleShot(100, &w, [] { throw std::runtime_error("slot failed"); });
    } else {
        QTimer::singleShot(100, &w, [&w] {
            // Lives on the stack as a child of the window, so exec() has to return and the dialog
            // be destroyed before the window is; otherwise the window would delete it too.
            QDialog dialog(&w);
            dialog.setModal(true);
            dialog.exec();
        });
    }
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&watch, which] {
        const QWidget *modal = QApplication::activeModalWidget();
        const bool report = modal && modal->findChild<QPushButton *>(QStringLiteral("btn_send"));
        // The kind of dialog has to match as well: "report" waits for a modal window with
        // btn_send, "dialog" for one without. An unexpected error report in the "dialog" case thus
        // does not count as "open".
        if (modal && report == (which == QLatin1String("report"))) {
            watch.stop();
            say(QStringLiteral("open"));
        }
    });
    watch.start();
    const int code = app.exec();
    // Printed only if the event loop returned, which tells an orderly close from a process ended
    // by the signal itself.
    say(QStringLiteral("event loop ended"));
    return code;
}

// An uncaught error on another thread: logged, then the process aborts and
// the crash handler traces it.
int thread_terminate()
{
    // Opening a file does not create its directory, so the log's directory is made first.
    QDir().mkpath(QFileInfo(app_log_file_path()).absolutePath());
    _install_excepthook();
    if (_open_fault_log_handle())
        _enable_crash_handler(_fault_log_handle());
    // An exception that leaves a std::thread's function calls std::terminate, so the 0 below is
    // returned only if the process outlived it.
    std::thread worker([] { throw std::runtime_error("worker thread failed"); });
    worker.join();
    return 0;
}

int crash_segv()
{
    QDir().mkpath(QFileInfo(app_log_file_path()).absolutePath());
    // The exit codes tell the failures apart: 2 means there was no fault log to trace into, 3 that
    // the write below did not end the process.
    if (!_open_fault_log_handle())
        return 2;
    _enable_crash_handler(_fault_log_handle());
#ifdef Q_OS_WIN
    // The crash ends the process instead of waiting in the system's crash
    // dialog (or Wine's debugger).
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
#endif
    say(QStringLiteral("crashing"));
    // Volatile keeps the compiler from dropping the write as one whose result nobody reads.
    volatile int *nowhere = nullptr;
    *nowhere = 1;
    return 3;
}

int log_streams()
{
    _install_log_streams();
    // The pieces cover a full line, an empty one, one of blanks only and an unfinished one.
    // "second" has no line end, so the 42 written later continues it as "second42", although
    // std::cerr was written to in between.
    std::cout << "word\n\n   \nsecond";
    std::cerr << "   ";
    std::cout << 42;
    std::clog << "from clog" << std::endl;
    return 0;
}

// A tracked child that notes, when it is asked whether it runs, what the
// exit hooks before it have left.
class RecordingChild : public ChildProcess
{
public:
    RecordingChild(QString record, QString lock, QString session)
        : record_(std::move(record)), lock_(std::move(lock)), session_(std::move(session))
    {
    }
    QStringList args() const override { return {QStringLiteral("recording")}; }
    qint64 pid() const override { return 999999; }
    qint64 pgid() const override { return 999999; }
    std::optional<int> returncode() const override { return code_; }
    std::optional<int> poll() override
    {
        // Records only once armed and while no exit code is set, so polls after terminate() or
        // kill() add nothing. The file is opened for appending, so several polls leave their lines
        // in order, for example "lock=gone session=present".
        if (armed_ && !code_) {
            QFile out(record_);
            if (out.open(QIODevice::Append)) {
                out.write(QStringLiteral("lock=%1 session=%2\n")
                              .arg(QFileInfo::exists(lock_) ? "present" : "gone")
                              .arg(QFileInfo::exists(session_) ? "present" : "gone")
                              .toUtf8());
            }
        }
        return code_;
    }
    int wait(std::optional<double>) override { return code_.value_or(0); }
    // Follows the convention of a negative signal number for a child ended by a signal: 15 is
    // SIGTERM, and 9 in kill() is SIGKILL.
    void terminate() override { code_ = -15; }
    void kill() override { code_ = -9; }
    std::pair<CapturedOutput, CapturedOutput> communicate(std::optional<QByteArray>,
                                                          std::optional<double>) override
    {
        return {};
    }
    std::optional<QString> readline_stdout() override { return std::nullopt; }
    std::optional<QByteArray> read_stdout_chunk(qint64) override { return std::nullopt; }
    bool write_stdin(const QByteArray &) override { return false; }
    void close_stdin() override {}
    void close_stdout() override {}
    void arm() { armed_ = true; }

private:
    QString record_;
    QString lock_;
    QString session_;
    std::optional<int> code_;
    bool armed_ = false;
};

int exit_order(const QString &record)
{
    // The order of the registrations is what this scenario tests: runtime hooks first, lock
    // removal last. Swapping them would change what the child can record.
    _register_runtime_exit_hooks();
    const QString session = _purlo_session_temp_dir();
    if (_acquire_single_instance_fallback_lock() != FallbackLockResult::Acquired)
        return 2;
    auto child =
        std::make_shared<RecordingChild>(record, _single_instance_fallback_lock_path(), session);
    _register_subprocess(child);
    _register_remove_lock_at_exit();
    // Armed last, so a poll made during registration leaves no line; what is recorded comes from
    // the exit.
    child->arm();
    // Gives the parent the path, so it can look for the directory after this process has ended.
    say(QStringLiteral("session ") + session);
    return 0;
}

// The session bus opened before the application object, as the program
// does: the application still takes this thread for its own (it makes and
// shows a widget), and the bus serves it.
int early_session_bus(int argc, char **argv)
{
    // Has to stand before the application object, and as a local it is also destroyed after the
    // widget and the application.
    const SessionBusWarmup warmup;
    // Time enough for the connection's thread to have used Qt first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SafeApplication app(argc, argv);
    QWidget widget;
    widget.show();
    say(QStringLiteral("widget shown: ") + (widget.isVisible() ? "yes" : "no"));
#ifdef PURLO_HAS_QT_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    say(QStringLiteral("bus connected: ") + (bus.isConnected() ? "yes" : "no"));
    if (bus.isConnected())
        say(QStringLiteral("name registered: ") +
            (bus.registerService(QStringLiteral("org.purlo.EarlyBusTest")) ? "yes" : "no"));
#endif
    // Queued before the quit, so the line is printed before the loop ends.
    QTimer::singleShot(0, &app, [] { say(QStringLiteral("event loop ran")); });
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    const QString scenario = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (scenario == QLatin1String("lock"))
        return lock_session();
    if (scenario == QLatin1String("crash-segv"))
        return crash_segv();
    if (scenario == QLatin1String("log-streams"))
        return log_streams();
    if (scenario == QLatin1String("thread-terminate"))
        return thread_terminate();
    if (scenario == QLatin1String("exit-order") && argc > 2)
        return exit_order(QString::fromLocal8Bit(argv[2]));
    if (scenario == QLatin1String("early-bus"))
        return early_session_bus(argc, argv);

    // The scenarios above run without an application object or, like "early-bus", make their own;
    // a process can have only one at a time, so they must return before this line.
    SafeApplication app(argc, argv);
    if (scenario == QLatin1String("safe-throw"))
        return safe_app_throw(app);
    if (scenario == QLatin1String("safe-nested"))
        return safe_app_nested(app);
    if (scenario == QLatin1String("safe-ticks"))
        return safe_app_ticks(app);
    if (scenario == QLatin1String("safe-cancel"))
        return safe_app_cancel(app);
    if (scenario == QLatin1String("safe-worker"))
        return safe_app_worker(app);
    if (scenario == QLatin1String("excepthook"))
        return excepthook_report(app);
    if (scenario == QLatin1String("window-signal") && argc > 2)
        return window_signal(app, QString::fromLocal8Bit(argv[2]));
    // Reached for an unknown scenario and for "exit-order" or "window-signal" without their second
    // argument. The value differs from the codes the scenarios above return themselves.
    return 64;
}
