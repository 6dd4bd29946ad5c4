/*
 * Writes to the application log and the runtime warning queue, then reads back the bytes on disk
 * and the drained warnings. The log path and the queue outlive a single test, so the fixture
 * points the path at a temporary folder and empties the queue before each one. Expected texts are
 * written with plain line feeds and turned into the platform's form before they are compared.
 */
#include "services/app_log.h"

#include "runtime/file_writes.h"
#include "temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace purlo;
using purlo::test::TempDir;

namespace
{

QByteArray read_all(const QString &path)
{
    // Opened without text mode, so Windows line ends stay visible. A file that can't be opened
    // reads as empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The log's text as the disk holds it on this platform.
QByteArray on_disk(const char *text)
{
    return platform_line_ends(QByteArray(text));
}

// Each test writes a log of its own.
class Services_AppLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log_ = dir_.file("Purlo/app.log");
        _override_app_log_file_path_for_tests(log_);
        // Warnings left by earlier tests would spoil the queue checks. The limit is given because
        // a call without one takes just three.
        _drain_runtime_warnings(1000);
    }
    // Runs before dir_ is destroyed, so the log no longer points into that folder when it goes.
    void TearDown() override { _override_app_log_file_path_for_tests({}); }

    TempDir dir_;
    QString log_;
};

} // namespace

TEST_F(Services_AppLog, TextLinesEndInExactlyOneLineEnd)
{
    // Leading blanks stay, while trailing blanks and line ends shrink to one line end. An empty
    // text still writes an empty line, and line ends inside a text are kept.
    _log_text_line("  first \t \r\n\n");
    _log_text_line(QString());
    _log_text_line("two\nlines  ");
    EXPECT_EQ(read_all(log_), on_disk("  first\n\ntwo\nlines\n"));
}

TEST_F(Services_AppLog, ExceptionBlockHoldsMessageThenTrace)
{
    _log_text_line("before");
    try {
        try {
            throw std::invalid_argument("inner cause");
        } catch (...) {
            // The object thrown here has a library type derived from std::runtime_error and
            // std::nested_exception; the trace must still name std::runtime_error.
            std::throw_with_nested(std::runtime_error("Export failed"));
        }
    } catch (const std::exception &e) {
        log_exception(e);
    }
    const QByteArray text = read_all(log_);
    EXPECT_TRUE(text.startsWith(on_disk("before\n\n---\nExport failed\n"))) << text.toStdString();
    const qsizetype outer = text.indexOf("std::runtime_error");
    const qsizetype inner = text.indexOf("nested: std::invalid_argument: inner cause");
    // indexOf gives -1 for missing text, so these comparisons also fail when a trace line is
    // absent.
    EXPECT_GT(outer, text.indexOf(on_disk("Export failed\n")));
    EXPECT_GT(inner, outer);
}

TEST_F(Services_AppLog, TextBlockUsesTheErrorBeingHandled)
{
    try {
        throw std::out_of_range("index 7");
    } catch (...) {
        // No trace is passed, so it comes from the exception in flight; this call must stay inside
        // the handler.
        log_exception(QStringLiteral("Could not open the ranges file"));
    }
    log_exception(QStringLiteral("given"), QStringLiteral("Trace line 1\nTrace line 2"));
    EXPECT_EQ(read_all(log_),
              on_disk("\n---\nCould not open the ranges file\nstd::out_of_range: index 7\n"
                      "\n---\ngiven\nTrace line 1\nTrace line 2\n"));
}

TEST_F(Services_AppLog, LinesEndInThePlatformsLineEnd)
{
    _log_text_line("a\nb");
    log_exception(QStringLiteral("m"), QStringLiteral("t"));
#ifdef Q_OS_WIN
    // Literal bytes keep this check independent of platform_line_ends, on which the other
    // expectations lean.
    EXPECT_EQ(read_all(log_), QByteArray("a\r\nb\r\n\r\n---\r\nm\r\nt\r\n"));
#else
    EXPECT_EQ(read_all(log_), QByteArray("a\nb\n\n---\nm\nt\n"));
#endif
}

TEST_F(Services_AppLog, ClosedHandleIsReplacedByTheNextLine)
{
    _log_text_line("one");
    _close_app_log_text_handle();
    // The log must be reopened for appending, or "one" would be lost.
    _log_text_line("two");
    EXPECT_EQ(read_all(log_), on_disk("one\ntwo\n"));
}

TEST_F(Services_AppLog, LinesFromManyThreadsStayWhole)
{
    QStringList expected;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Trimmed because the log drops the blank that ends each repeated text.
        for (int i = 0; i < 200; ++i)
            expected << QStringLiteral("thread %1 line %2 ").arg(t).arg(i).repeated(4).trimmed();
        // The thread number is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                _log_text_line(QStringLiteral("thread %1 line %2 ").arg(t).arg(i).repeated(4));
        });
    }
    for (auto &thread : threads)
        thread.join();
    QStringList written =
        QString::fromUtf8(read_all(log_)).split(QString::fromLatin1(on_disk("\n")));
    // The file ends in a line end, so the split leaves one empty piece, removed before the
    // comparison.
    ASSERT_EQ(written.takeLast(), QString());
    // Threads may interleave in any order, so both lists are sorted; a torn or lost line among the
    // 1600 still shows up.
    written.sort();
    expected.sort();
    EXPECT_EQ(written, expected);
}

TEST_F(Services_AppLog, UnwritableLogNeverFailsAndWarningsStillQueue)
{
    // A folder "inside" a regular file cannot be made, even as root.
    const QString blocker = dir_.write("blocker", "x");
    _override_app_log_file_path_for_tests(blocker + "/Purlo/app.log");
    _log_text_line("lost");
    log_exception(std::runtime_error("lost too"));
    _queue_runtime_warning("  still queued ");
    EXPECT_EQ(_drain_runtime_warnings(), QStringList{"still queued"});
}

TEST_F(Services_AppLog, WarningsAreTrimmedLoggedAndQueued)
{
    // A warning of nothing but blanks is neither logged nor queued.
    _queue_runtime_warning("   \t\n");
    _queue_runtime_warning("  Disk almost full  ");
    EXPECT_EQ(read_all(log_), on_disk("[WARN] Disk almost full\n"));
    EXPECT_EQ(_drain_runtime_warnings(), QStringList{"Disk almost full"});
}

TEST_F(Services_AppLog, DrainingTakesOldestFirstUpToTheLimit)
{
    for (int i = 1; i <= 5; ++i)
        _queue_runtime_warning(QStringLiteral("w%1").arg(i));
    // Limits of zero or less take nothing, so the next drain still starts at w1. The default of
    // three then splits five warnings into three and two.
    EXPECT_TRUE(_drain_runtime_warnings(-2).isEmpty());
    EXPECT_TRUE(_drain_runtime_warnings(0).isEmpty());
    EXPECT_EQ(_drain_runtime_warnings(), (QStringList{"w1", "w2", "w3"}));
    EXPECT_EQ(_drain_runtime_warnings(), (QStringList{"w4", "w5"}));
    EXPECT_TRUE(_drain_runtime_warnings(5).isEmpty());
}
