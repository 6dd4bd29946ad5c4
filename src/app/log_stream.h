#pragma once

// Standard output and standard error into the application log: every flush
// of the C++ streams is one write, logged one line per non-blank line.

#include <QString>

#include <mutex>
#include <streambuf>
#include <string>

namespace purlo {

class LogStream : public std::streambuf
{
public:
    const char *encoding() const { return "utf-8"; }
    const char *errors() const { return "replace"; }
    bool closed() const { return false; }
    bool isatty() const { return false; }
    bool writable() const { return true; }
    bool readable() const { return false; }

    // Splits `s` at every line boundary and logs each line that holds more
    // than white space. Callable from any thread.
    static void write(const QString &s);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *s, std::streamsize n) override;
    int sync() override;

private:
    std::mutex lock_;
    std::string pending_;
};

// Points std::cout, std::cerr and std::clog at log streams, each flushed
// after every output operation. File descriptors 1 and 2 stay as they are.
void _install_log_streams();

// Qt's messages as "[Qt] " lines.
void _qt_message_handler(QtMsgType mode, const QMessageLogContext &context, const QString &message);

} // namespace purlo
