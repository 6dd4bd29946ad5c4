/*
 * Starts the built program as a real process, waits for its window, asks it to end the way the
 * platform does, and checks what is left. One of two variants is compiled: an Xvfb run ended by
 * SIGTERM, or on Windows an end of session. Both use the program's pid to find its children and
 * its run folder, so the pid and the child list are taken while it still runs.
 */
#include "runtime/session_temp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include "process_state.h"
#include "runtime/subprocess.h"
#include "session_end.h"

#include <QTest>
#endif

using namespace purlo;

#ifndef Q_OS_WIN

// The built program under a real X server: it maps its window, and SIGTERM
// closes it cleanly (exit code 0, no child left, its run folder removed).
TEST(Shell_Smoke, PurloMapsItsWindowAndEndsCleanlyOnSigterm)
{
    const QString program =
        QString::fromLocal8Bit(qgetenv("PURLO_TEST_BUILD_BIN")) + QStringLiteral("/Purlo");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty());
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty());
    const QString temp_base = _purlo_temp_base_dir();

    // The script runs on the Xvfb display: start, wait for the mapped
    // window, list the program's children, send SIGTERM, report.
    const QString script = QStringLiteral(R"SH(
"$PURLO" &
pid=$!
mapped=no
i=0
while [ $i -lt 400 ]; do
  if xwininfo -name Purlo 2>/dev/null | grep -q IsViewable; then mapped=yes; break; fi
  if ! kill -0 $pid 2>/dev/null; then break; fi
  sleep 0.05
  i=$((i+1))
done
echo "MAPPED=$mapped"
echo "PID=$pid"
sleep 0.5
for s in /proc/[0-9]*/stat; do
  set -- $(sed 's/^.*) //' "$s" 2>/dev/null)
  [ "$2" = "$pid" ] && echo "CHILD=${s#/proc/}" | sed 's|/stat||'
done
kill -TERM $pid
wait $pid
echo "RC=$?"
)SH");
    // The script polls up to 400 times with 0.05 s between, so for at least 20 s, and stops early
    // if the program dies. To find children it cuts each stat line up to the last closing
    // parenthesis, since a process name may hold spaces: "52 (a b) S 40" becomes "S 40", where the
    // second word is the parent pid. RC is the status from wait; a program killed by the signal
    // itself would give 143, not 0.
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform plugin set for the tests, such as offscreen, would be inherited and keep the
    // window off the X display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("PURLO"), program);
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("xvfb-run"),
              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
               QStringLiteral("sh"), QStringLiteral("-c"), script});
    ASSERT_TRUE(run.waitForFinished(90000));
    const QString out = QString::fromLocal8Bit(run.readAll());
    // This is the status of the script, whose last command is an echo; the program's own status is
    // in the RC line.
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("MAPPED=yes"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("RC=0"))) << out.toStdString();

    qint64 pid = 0;
    QList<qint64> children;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral("PID=")))
            pid = line.mid(4).toLongLong();
        if (line.startsWith(QStringLiteral("CHILD=")))
            children.append(line.mid(6).toLongLong());
    }
    ASSERT_GT(pid, 0);
    for (qint64 child : children) {
        // A missing stat file means the child is gone. One that is still listed may only be a
        // zombie, state Z after the name, which has ended but not been reaped.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
        if (stat.open(QIODevice::ReadOnly)) {
            EXPECT_TRUE(stat.readAll().contains(") Z")) << "child " << child << " still runs";
        }
    }
    // The dash after the pid keeps longer pids out: the pattern for pid 43 does not match a folder
    // that starts with session-431-.
    const QStringList left = QDir(temp_base).entryList({QStringLiteral("session-%1-*").arg(pid)},
                                                       QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(", ")).toStdString();
}
#endif

#ifdef Q_OS_WIN

// Windows ends a program at sign-out or shutdown by asking its windows
// whether the session may end and then telling them it does; Purlo then
// closes as a real exit (exit code 0, no child left, its run folder removed).
TEST(Shell_Smoke, PurloMapsItsWindowAndEndsCleanlyWhenTheSessionEnds)
{
    const QString program =
        QString::fromLocal8Bit(qgetenv("PURLO_TEST_BUILD_BIN")) + QStringLiteral("/Purlo.exe");
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    const QString temp_base = _purlo_temp_base_dir();

    QProcess purlo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    purlo.setProcessEnvironment(env);
    purlo.setProcessChannelMode(QProcess::MergedChannels);
    purlo.start(program, {});
    ASSERT_TRUE(purlo.waitForStarted(30000));
    const qint64 pid = purlo.processId();
    bool shown = false;
    // The wait also stops when the program has exited, so an early crash fails at once with its
    // output instead of after 60 s.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shown = test::shows_window(pid);
            return shown || purlo.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_TRUE(shown) << "no shown window; output: " << purlo.readAll().toStdString();
    QTest::qWait(500);
    const std::vector<qint64> children = _list_direct_child_pids(pid);

    QString why;
    ASSERT_TRUE(test::end_session_for(purlo, &why)) << why.toStdString();
    const bool ended = purlo.waitForFinished(30000);
    // Ends a program that hangs so that it does not outlive the test; ended stays false, so the
    // test still fails.
    if (!ended)
        purlo.kill();
    ASSERT_TRUE(ended) << "still running; output: " << purlo.readAll().toStdString();
    EXPECT_EQ(purlo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(purlo.exitCode(), 0) << purlo.readAll().toStdString();
    for (qint64 child : children)
        EXPECT_TRUE(test::process_ended(child)) << "child " << child << " still runs";
    const QStringList left = QDir(temp_base).entryList({QStringLiteral("session-%1-*").arg(pid)},
                                                       QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(QStringLiteral(", ")).toStdString();
}

#endif
