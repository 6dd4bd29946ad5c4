/*
 * Collects the bytes written to a C++ stream in a buffer under a mutex, and on each flush decodes
 * them as UTF-8 and logs them line by line. Each of the three streams gets its own buffer, and
 * Qt's messages go to the same log directly.
 */
#include "app/log_stream.h"

#include "model/python_semantics.h"
#include "services/app_log.h"

#include <iostream>

namespace purlo {

void LogStream::write(const QString &s)
{
    if (s.isEmpty())
        return;
    for (const QString &line : py::splitlines(s)) {
        if (!py::strip(line).isEmpty())
            _log_text_line(line);
    }
}

LogStream::int_type LogStream::overflow(int_type c)
{
    // End-of-file carries no character; the return value must differ from eof, which would signal
    // failure.
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    std::lock_guard<std::mutex> guard(lock_);
    pending_.push_back(traits_type::to_char_type(c));
    return c;
}

std::streamsize LogStream::xsputn(const char *s, std::streamsize n)
{
    std::lock_guard<std::mutex> guard(lock_);
    pending_.append(s, size_t(n));
    return n;
}

int LogStream::sync()
{
    std::string taken;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The text is taken under the lock but logged after its release, so logging that itself
        // prints to this stream can't deadlock.
        taken.swap(pending_);
    }
    if (!taken.empty())
        write(QString::fromUtf8(taken.data(), qsizetype(taken.size())));
    return 0;
}

void _install_log_streams()
{
    // Never freed: the streams are flushed once more after static
    // destruction, at the very end of the process.
    std::cout.rdbuf(new LogStream);
    std::cout.setf(std::ios::unitbuf);
    std::cerr.rdbuf(new LogStream);
    std::cerr.setf(std::ios::unitbuf);
    std::clog.rdbuf(new LogStream);
    std::clog.setf(std::ios::unitbuf);
}

void _qt_message_handler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    _log_text_line(QStringLiteral("[Qt] ") + message);
}

} // namespace purlo
