#pragma once

// The application entry: logging of streams, messages, crashes and uncaught
// errors, one instance per user, the main window and the event loop.

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

namespace purlo {

class MainWindow;
class SingleInstanceChannel;

// Runs the entry with the process's arguments; the exit code.
int main(int argc, char **argv);

// Logs an error that nothing else caught and, on the GUI thread with an
// application object, offers the error report.
void _excepthook(std::exception_ptr error);
// Installs the hook for errors that end a thread other than the GUI thread.
void _install_excepthook();

// Connects the channel's requests to the callbacks and replays, once the
// event loop runs, those that arrived before.
void _connect_channel_requests(SingleInstanceChannel &channel, QObject *context,
                               const std::function<void()> &activate,
                               const std::function<void(const QString &)> &open_media);

// Fills the primary screen's available area and shows the window maximised,
// or keeps it hidden when it starts in a tray that exists.
void _show_startup_window(MainWindow &w, bool start_minimized_to_tray);

// The window callbacks of the channel and the start-up timers.
void _activate_main_window(MainWindow &w);
void _open_explorer_media(MainWindow &w, const QString &path_value);
void _bring_startup_window_to_front(MainWindow &w);
// Whether a handed-over media may open now: no load, no export or batch (nor
// the end of one: its Export Complete box, its summary, the reset after it)
// and no modal box. What arrives meanwhile waits.
bool _window_takes_handed_over_media(MainWindow &w);
// Whether an export or batch (or its end box) is what handed-over media waits for.
bool _export_holds_handed_over_media(MainWindow &w);
// What handed-over media waits for, as the end of "opens when ...": "the export ends",
// "the folder intake ends", "Options closes"; empty when only a load holds it.
QString _handed_over_media_wait(MainWindow &w);
// The status bar's note of media waiting: each file's name, and when it opens. Empty when
// none waits.
QString _held_media_note(const QStringList &paths,
                         const QString &wait = QStringLiteral("the export ends"));
// One notice of what the start-up's clean-up put back or left, and where.
void _tell_earlier_run_recovery(MainWindow &w, const QStringList &steps);

} // namespace purlo
