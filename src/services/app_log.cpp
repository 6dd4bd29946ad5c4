/*
 * Appends text lines and exception blocks to the log file and keeps a queue of warnings for later
 * display. Text lines share one open handle under _APP_LOG_LOCK, while each exception block opens
 * and closes a handle of its own. Every open asks app_log_file_path for the target, so a changed
 * override takes effect at the next open. The queue has its own lock and is filled by
 * _queue_runtime_warning and emptied by _drain_runtime_warnings. The logging functions swallow
 * exceptions, because they are called while other errors are being handled.
 */
#include "services/app_log.h"

#include "model/app_constants.h"

#include "model/python_semantics.h"
#include "runtime/append_file.h"
#include "runtime/file_writes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cxxabi.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace purlo
{

namespace
{

// Guards the shared handle, including the write itself, so lines from different threads do not
// mix.
std::mutex _APP_LOG_LOCK;
std::unique_ptr<AppendFile> _APP_LOG_TEXT_HANDLE;

// Set only by tests, which need a log of their own inside one process.
std::mutex log_path_override_lock;
QString log_path_override;

std::mutex runtime_warning_queue_lock;
std::deque<QString> _RUNTIME_WARNING_QUEUE;

std::filesystem::path native_path(const QString &path)
{
#ifdef Q_OS_WIN
    // Wide: the local 8-bit form cannot name every folder.
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Creates APP_DATA_DIR and opens app.log for appending; null on failure.
std::unique_ptr<AppendFile> open_log_for_append()
{
    const QString file = app_log_file_path();
    std::error_code ec;
    // The error code is not looked at: if the folder could not be made, opening the file fails
    // next and reports it.
    std::filesystem::create_directories(native_path(QFileInfo(file).absolutePath()), ec);
    return AppendFile::open(file);
}

// Written as a text-mode handle writes: in the platform's line ends.
void write_in_line_ends(AppendFile &out, const QByteArray &text)
{
    out.write(platform_line_ends(text));
}

// __cxa_demangle returns memory from malloc, so the deleter is std::free. A name it cannot decode
// is returned in its mangled form.
std::string demangled(const char *mangled)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return (status == 0 && name) ? std::string(name.get()) : std::string(mangled);
}

// Adds one line for `e` and then calls itself for the exception nested in it. typeid looks through
// the reference, so the line names the thrown type and not std::exception.
void append_trace(const std::exception &e, QString &out, int depth)
{
    if (depth > 0)
        out += QStringLiteral("  nested: ");
    out += QString::fromStdString(demangled(typeid(e).name())) + QStringLiteral(": ") +
           QString::fromUtf8(e.what()) + QLatin1Char('\n');
    // Bounds the recursion: depths 0 to 16 give at most 17 lines from this function's own calls,
    // plus none for what lies deeper.
    if (depth >= 16)
        return;
    try {
        // Returns quietly when nothing is nested; otherwise it throws the inner exception, which
        // the handlers below pick up.
        std::rethrow_if_nested(e);
    } catch (const std::exception &inner) {
        append_trace(inner, out, depth + 1);
    } catch (...) {
        // An exception outside std::exception has no what(), so only its type is written, and the
        // chain ends here. The type must be asked for inside the handler.
        const std::type_info *type = abi::__cxa_current_exception_type();
        out += QStringLiteral("  nested: ") +
               QString::fromStdString(type ? demangled(type->name()) : "unknown exception") +
               QLatin1Char('\n');
    }
}

void write_exception_block(const QString &message, const QString &trace)
{
    try {
        auto handle = open_log_for_append();
        if (!handle)
            return;
        // The block is put together first and written in one call, so it is not spread over
        // several writes.
        QByteArray block = QByteArrayLiteral("\n---\n") + message.toUtf8() + '\n';
        block += trace.toUtf8();
        if (!trace.isEmpty() && !trace.endsWith(QLatin1Char('\n')))
            block += '\n';
        write_in_line_ends(*handle, block);
    } catch (...) {
    }
}

// Gives an empty string for an exception not derived from std::exception; its type name still
// appears in the trace.
QString exception_message(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

} // namespace

QString app_log_file_path()
{
    {
        std::lock_guard<std::mutex> lock(log_path_override_lock);
        if (!log_path_override.isEmpty())
            return log_path_override;
    }
    return QDir(APP_DATA_DIR()).filePath(QStringLiteral("app.log"));
}

QString _exception_trace_text(std::exception_ptr error)
{
    if (!error)
        return {};
    QString out;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        append_trace(e, out, 0);
    } catch (...) {
        const std::type_info *type = abi::__cxa_current_exception_type();
        out = QString::fromStdString(type ? demangled(type->name()) : "unknown exception") +
              QLatin1Char('\n');
    }
    return out;
}

void log_exception(const std::exception &e)
{
    try {
        QString trace;
        append_trace(e, trace, 0);
        write_exception_block(QString::fromUtf8(e.what()), trace);
    } catch (...) {
    }
}

void log_exception(std::exception_ptr error)
{
    try {
        if (!error)
            error = std::current_exception();
        write_exception_block(exception_message(error), _exception_trace_text(error));
    } catch (...) {
    }
}

void log_exception(const QString &message, const QString &trace)
{
    try {
        const QString text =
            trace.isEmpty() ? _exception_trace_text(std::current_exception()) : trace;
        write_exception_block(message, text);
    } catch (...) {
    }
}

// Tries the shared handle first and falls back to a handle used for this line only.
void _log_text_line(const QString &line)
{
    try {
        const QByteArray bytes = (py::rstrip(line) + QLatin1Char('\n')).toUtf8();
        {
            std::lock_guard<std::mutex> lock(_APP_LOG_LOCK);
            // The shared handle is replaced when someone closed it.
            if (!_APP_LOG_TEXT_HANDLE || !_APP_LOG_TEXT_HANDLE->is_open()) {
                auto fresh = open_log_for_append();
                if (fresh)
                    _APP_LOG_TEXT_HANDLE = std::move(fresh);
            }
            if (_APP_LOG_TEXT_HANDLE && _APP_LOG_TEXT_HANDLE->is_open()) {
                write_in_line_ends(*_APP_LOG_TEXT_HANDLE, bytes);
                // Leaves before the fallback, which would otherwise write the line a second time.
                return;
            }
        }
        // Reached when the shared handle could not be opened. The lock is already released here.
        auto direct = open_log_for_append();
        if (direct)
            write_in_line_ends(*direct, bytes);
    } catch (...) {
    }
}

void _close_app_log_text_handle()
{
    try {
        std::lock_guard<std::mutex> lock(_APP_LOG_LOCK);
        if (_APP_LOG_TEXT_HANDLE)
            _APP_LOG_TEXT_HANDLE->close();
    } catch (...) {
    }
}

void _override_app_log_file_path_for_tests(const QString &path)
{
    // Closing first makes the next line open the new path instead of going on in the old file. It
    // must also happen before the path lock is taken: _log_text_line takes _APP_LOG_LOCK and then
    // the path lock, and the reverse order could deadlock.
    _close_app_log_text_handle();
    std::lock_guard<std::mutex> lock(log_path_override_lock);
    log_path_override = path;
}

void _queue_runtime_warning(const QString &msg)
{
    QString text;
    try {
        text = py::strip(msg);
    } catch (...) {
        return;
    }
    if (text.isEmpty())
        return;
    // Logged before the queue lock is taken, so a slow disk does not hold up
    // _drain_runtime_warnings.
    _log_text_line(QStringLiteral("[WARN] ") + text);
    try {
        std::lock_guard<std::mutex> lock(runtime_warning_queue_lock);
        _RUNTIME_WARNING_QUEUE.push_back(text);
    } catch (...) {
    }
}

QStringList _drain_runtime_warnings(int limit)
{
    QStringList taken;
    try {
        std::lock_guard<std::mutex> lock(runtime_warning_queue_lock);
        // With 5 queued and a limit of 3, the first 3 leave and 2 stay for the next call.
        while (taken.size() < limit && !_RUNTIME_WARNING_QUEUE.empty()) {
            taken.append(_RUNTIME_WARNING_QUEUE.front());
            _RUNTIME_WARNING_QUEUE.pop_front();
        }
    } catch (...) {
    }
    return taken;
}

} // namespace purlo
