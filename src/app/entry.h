#pragma once

// The application entry: logging of streams, messages, crashes and uncaught
// errors, one instance per user, the main window and the event loop.

#include <QString>

#include <exception>

class QMainWindow;

namespace purlo {

// Runs the entry with the process's arguments; the exit code.
int main(int argc, char **argv);

// Logs an error that nothing else caught and, on the GUI thread with an
// application object, offers the error report.
void _excepthook(std::exception_ptr error);
// Installs the hook for errors that end a thread other than the GUI thread.
void _install_excepthook();

// The window callbacks of the channel and the start-up timers.
void _activate_main_window(QMainWindow &w);
void _open_explorer_media(QMainWindow &w, const QString &path_value);
void _bring_startup_window_to_front(QMainWindow &w);

} // namespace purlo
