#include "app/log_stream.h"

#include "services/app_log.h"

#include "temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

using namespace purlo;
using purlo::test::TempDir;

namespace {

struct OwnLog
{
    TempDir dir;
    OwnLog() { _override_app_log_file_path_for_tests(dir.file("app.log")); }
    ~OwnLog() { _override_app_log_file_path_for_tests({}); }
    QString text() const
    {
        QFile f(dir.file("app.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// The log's lines end in the platform's line end: CR LF on Windows.
QString in_log(QString lines)
{
#ifdef Q_OS_WIN
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
#endif
    return lines;
}

} // namespace

TEST(App_LogStream, OneWriteLogsEachLineThatHoldsText)
{
    struct Case
    {
        QString written;
        QString logged;
    };
    const std::vector<Case> cases = {
        {"word\n\n   \nsecond", "word\nsecond\n"},
        {"   ", ""},
        {"", ""},
        {"a\r\nb\rc\x0b"
         "d\x0c"
         "e\x1c"
         "f\u0085g\u2028h\u2029i",
         "a\nb\nc\nd\ne\nf\ng\nh\ni\n"},
        {"  indented  \t\n", "  indented\n"},
    };
    for (const Case &c : cases) {
        OwnLog log;
        LogStream::write(c.written);
        EXPECT_EQ(log.text(), in_log(c.logged)) << c.written.toStdString();
    }
}

TEST(App_LogStream, EveryFlushOfAStreamIsOneWrite)
{
    OwnLog log;
    LogStream buffer;
    std::ostream out(&buffer);
    out.setf(std::ios::unitbuf);
    out << "word\n\n   \nsecond";
    out << "one line "
        << "in two pieces";
    out << 42 << std::endl;
    out << "caf\xc3\xa9 \xff";
    EXPECT_EQ(log.text(),
              in_log(QString("word\nsecond\none line\nin two pieces\n42\ncaf\u00e9 \uFFFD\n")));
}

TEST(App_LogStream, QtMessagesBecomeOneLineEach)
{
    OwnLog log;
    const QtMessageHandler previous = qInstallMessageHandler(_qt_message_handler);
    qWarning("something odd");
    qDebug("two\nlines");
    qInstallMessageHandler(previous);
    EXPECT_EQ(log.text(), in_log(QString("[Qt] something odd\n[Qt] two\nlines\n")));
}
