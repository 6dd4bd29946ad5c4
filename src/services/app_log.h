#pragma once

// The application log (app.log in the per-user data folder) and the queue of
// runtime warnings that the main window shows in its status line. Nothing here
// ever fails towards its caller: a line that cannot be written is lost.

#include <QString>
#include <QStringList>

#include <exception>

namespace purlo
{

// Full path of app.log inside APP_DATA_DIR.
QString app_log_file_path();

// Writes the block "\n---\n", the message line, then the trace. The trace of
// an exception is its demangled type and message followed by the exceptions
// nested in it.
void log_exception(const std::exception &e);
// For `catch (...)`: the exception held by `error` (none: the one in flight).
void log_exception(std::exception_ptr error);
// A block for an error known only by its text. An empty `trace` uses the
// exception being handled at the moment of the call, if any.
void log_exception(const QString &message, const QString &trace = {});

// Appends `line` with trailing white space removed and one line end added.
// Callable from any thread.
void _log_text_line(const QString &line);

// Closes the shared handle; the next text line opens a new one.
void _close_app_log_text_handle();

// Points the log at another file (empty: back to APP_DATA_DIR). Tests only.
void _override_app_log_file_path_for_tests(const QString &path);

// Logs "[WARN] <trimmed msg>" and queues the trimmed text for the GUI thread;
// white space alone is ignored. Callable from any thread.
void _queue_runtime_warning(const QString &msg);

// Up to `limit` queued warnings, oldest first, removed from the queue. A limit
// of 0 or less returns an empty list.
QStringList _drain_runtime_warnings(int limit = 3);

// The trace text of an exception: its type and message, then nested ones.
QString _exception_trace_text(std::exception_ptr error);

} // namespace purlo
