// Command lines built for CreateProcess reach a real child as the very
// arguments they were made from.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "runtime/subprocess.h"
#include "runtime/windows_command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

using namespace purlo;

namespace {

QString win_test_child()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath("purlo_win_test_child.exe");
}

// The child prints each argument it received as "=" and hexadecimal UTF-8.
QStringList arguments_seen_by_child(const QStringList &args)
{
    StartOptions options;
    options.capture_output = true;
    options.text = true;
    const ProcessResult r = _run(QStringList{win_test_child(), "args"} + args, options);
    EXPECT_EQ(r.returncode, 0);
    QStringList seen;
    for (const QString &line : r.stdout_.as_text().split('\n', Qt::SkipEmptyParts))
        seen << QString::fromUtf8(QByteArray::fromHex(line.trimmed().mid(1).toLatin1()));
    return seen;
}

} // namespace

TEST(Runtime_CommandLineWin, ArgumentsSurviveTheRoundTripThroughARealChild)
{
    const QStringList args{
        "plain",
        "with space",
        "",
        "tab\there",
        "say \"hi\"",
        "\"",
        "\\",
        "back\\slash",
        "C:\\Program Files\\",
        "ends with \\\\",
        "\\\"quoted backslash\\\"",
        "a\\\\\\\"b",
        "\\\\server\\share\\x y.mp4",
        "-i",
        "100%",
        "^&|<>",
        "Grüße ☃ 日本",
        "  ",
    };
    EXPECT_EQ(arguments_seen_by_child(args), args)
        << "command line: " << _list2cmdline(args).toStdString();
}

TEST(Runtime_CommandLineWin, EachArgumentAloneSurvivesAsWell)
{
    // One at a time, so a fault shows which form breaks.
    for (const QString &arg : {QString("a\"b"), QString("a\\\"b"), QString("x\\"), QString("x y\\"),
                               QString("\"\""), QString("\\\\\"")}) {
        EXPECT_EQ(arguments_seen_by_child({arg}), QStringList{arg}) << arg.toStdString();
    }
}

#endif
