#include "ui/window/shell/termination_signals.h"

#include "ui/window/main_window.h"

#include <QApplication>

#include <QPointer>

// Windows has no termination signals: a logout or an ending task reaches the
// window as the system's close, through the GUI library.
#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace purlo {

namespace {

QPointer<MainWindow> g_window;

#ifndef Q_OS_WIN
int g_pipe[2] = {-1, -1};

void on_signal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
}
#endif

} // namespace

void install_close_on_termination_signals(MainWindow &window)
{
    g_window = &window;
#ifndef Q_OS_WIN
    if (g_pipe[0] >= 0)
        return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char buffer[64];
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        // The tray's Exit: the window closes and the application quits, which
        // also closes a window of its own such as an open error report.
        if (g_window)
            g_window->_exit_from_tray();
    });
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
#endif
}

} // namespace purlo
