// The program and the entry's pieces as real processes, each with its own
// data folder, runtime folder and user name. The subjects only Linux has (the
// socket file, the preloaded library, the session bus, termination signals)
// are left out on Windows; app_process_win_test.cpp has the crash handler and
// the log there.

#include "app/single_instance_channel.h"
#include "built_program.h"

#include "env_guard.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#endif

#include <memory>
#include <optional>
#include <string>

using namespace purlo;
using purlo::test::built_program;
using purlo::test::EnvGuard;
using purlo::test::TempDir;

namespace {

// One user's world: data folder, runtime folder, user name.
struct World
{
    TempDir root;
    QString user;
    QString runtime;

    // With no `runtime_dir` the world makes its own runtime folder, open to the owner alone. A
    // given one is used as it is and not created, which lets two users share a folder or a test
    // name one that cannot exist.
    explicit World(const QString &user_name = QStringLiteral("user1"), QString runtime_dir = {})
        // Pipe and mutex names are the machine's on Windows: each test
        // process has users of its own, as tests run side by side.
        : user(user_name + u'-' + QString::number(QCoreApplication::applicationPid()))
    {
        runtime = runtime_dir.isEmpty() ? root.file("run") : runtime_dir;
        QDir().mkpath(root.file("lad"));
        if (runtime_dir.isEmpty()) {
            QDir().mkpath(runtime);
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Removed so that LOGNAME is the one user name variable of this group left in the child,
        // whatever the machine running the tests has set.
        for (const char *name : {"USER", "LNAME", "USERNAME"})
            e.remove(QString::fromLatin1(name));
        e.insert("LOGNAME", user);
        e.insert("LOCALAPPDATA", QDir::toNativeSeparators(root.file("lad")));
        e.insert("XDG_RUNTIME_DIR", runtime);
        e.insert("QT_QPA_PLATFORM", "offscreen");
        return e;
    }

    QString log() const
    {
        // A log that does not exist yet reads as empty, so tests can poll for a line from the
        // moment the program starts.
        QFile f(root.file("lad/Purlo/app.log"));
        // Text: the Windows log's CR LF line ends (app_process_win_test.cpp) read as LF.
        return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll())
                                                             : QString();
    }

    // The socket path the program uses in this world.
    QString socket_name() const
    {
        // The name is computed in this process by the program's own function, so this process must
        // briefly see the same user and runtime variables that env() gives the child. A change to
        // one of the two has to be made in the other.
        EnvGuard guard;
        guard.unset("USER").unset("LNAME").unset("USERNAME");
        guard.set("LOGNAME", user.toUtf8()).set("XDG_RUNTIME_DIR", runtime.toUtf8());
        return _single_instance_server_candidates().value(0);
    }

    // True while an instance listens on the world's name (on Windows, a pipe).
    bool listening() const
    {
#ifdef Q_OS_WIN
        // Any error but "file not found" means the pipe exists: a busy pipe runs into the 1 ms
        // timeout and still counts as listening.
        const std::wstring pipe = (QStringLiteral("\\\\.\\pipe\\") + socket_name()).toStdWString();
        return ::WaitNamedPipeW(pipe.c_str(), 1) || ::GetLastError() != ERROR_FILE_NOT_FOUND;
#else
        // This sees the file and not the listener, so it stays true for a socket that a killed
        // instance left behind.
        return QFileInfo::exists(socket_name());
#endif
    }

    std::unique_ptr<QProcess> start(const QString &program, const QStringList &args = {},
                                    std::optional<QProcessEnvironment> environment = {}) const
    {
        // The caller owns the process. QProcess kills a child still running when it is destroyed,
        // so a test that leaves early through an ASSERT does not leave the program behind. Output
        // and errors are merged, so one readAll returns both.
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment ? *environment : env());
        p->setProcessChannelMode(QProcess::MergedChannels);
        // Text: what a Windows child prints with CR LF reads as LF.
        p->start(program, args, QIODevice::ReadWrite | QIODevice::Text);
        p->waitForStarted(10000);
        return p;
    }
};

// Polls about every 20 ms. qWait runs the event loop between checks, which the listeners and
// QProcess objects in this process need in order to make progress; a plain sleep would stall them.
// The condition is checked before the deadline, so it is tried at least once.
bool wait_for(const std::function<bool()> &done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Runs to the end while this process keeps its event loop going.
bool finish(QProcess &p, int ms = 15000)
{
    return wait_for([&] { return p.state() == QProcess::NotRunning; }, ms);
}

// Ends a program that is meant to be still running when its test is over; one that has already
// ended is left alone.
void stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.kill();
    p.waitForFinished(5000);
}

} // namespace

// The first instance must be listening before the second starts, or both could compete for the
// role. The log is shared by both processes, so its first line comes from the first start and the
// hand-over line from the second.
TEST(App_Program, FirstStartListensASecondStartHandsOverAndEnds)
{
    World world;
    auto first = world.start(built_program("Purlo"));
    ASSERT_TRUE(wait_for([&] { return world.listening(); }, 30000));
    const QStringList lines = world.log().split('\n');
    EXPECT_TRUE(QRegularExpression("^=== App start \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ===$")
                    .match(lines.value(0))
                    .hasMatch())
        << lines.value(0).toStdString();

    auto second = world.start(built_program("Purlo"));
    ASSERT_TRUE(finish(*second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(
        world.log().contains("\nExisting Purlo instance detected; sent activation request.\n"));
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*first);
}

// The test itself plays the first instance by listening on the world's name. Of the arguments,
// "-x", the empty one, notes.txt and the missing file are passed over; clip.MP4 is the first
// existing media file, its upper-case suffix included, and other.mkv after it is not sent.
TEST(App_Program, SecondStartSendsTheFirstSupportedMediaArgument)
{
    World world;
    const QString notes = world.root.write("notes.txt", "x");
    const QString clip = world.root.write("clip.MP4", "x");
    const QString other = world.root.write("other.mkv", "x");
    SingleInstanceChannel listener(world.socket_name());
    ASSERT_TRUE(listener.start_listening());
    // Connected before the program starts, so no request can arrive unseen.
    QSignalSpy opened(&listener, &SingleInstanceChannel::media_open_requested);

    auto second = world.start(built_program("Purlo"),
                              {"-x", "", notes, world.root.file("missing.mp4"), clip, other});
    // finish keeps this process's event loop running, which the listener needs to receive the
    // request while the second instance is sending it.
    ASSERT_TRUE(finish(*second));
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(wait_for([&] { return opened.size() >= 1; }, 3000));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.at(0).at(0).toString(), QFileInfo(clip).canonicalFilePath());
    EXPECT_TRUE(world.log().contains("\nExisting Purlo instance detected; sent selected media.\n"));
}

// The path is taken from the wide command line: Windows' narrow argv has made
// "?" of every character its ANSI code page lacks (Cyrillic and CJK on a
// Western code page, as Wine's en_US gives).
TEST(App_Program, SecondStartSendsAMediaNameOutsideTheCodePage)
{
    World world;
    const QString clip = world.root.write(QString::fromUtf8("Клип_日本 😀.mp4"), "x");
#ifdef Q_OS_WIN
    // Checks the precondition: if the ANSI code page could hold every character of the name, a
    // program reading the narrow command line would pass as well and the test would prove nothing.
    BOOL lossy = FALSE;
    const std::wstring wide = QFileInfo(clip).fileName().toStdWString();
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr,
                          &lossy);
    ASSERT_TRUE(lossy) << "the ANSI code page (" << ::GetACP() << ") holds the name";
#endif
    SingleInstanceChannel listener(world.socket_name());
    ASSERT_TRUE(listener.start_listening());
    QSignalSpy opened(&listener, &SingleInstanceChannel::media_open_requested);

    auto second = world.start(built_program("Purlo"), {clip});
    ASSERT_TRUE(finish(*second));
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(wait_for([&] { return opened.size() >= 1; }, 3000)) << world.log().toStdString();
    EXPECT_EQ(opened.at(0).at(0).toString(), QFileInfo(clip).canonicalFilePath());
}

// A relative media path names a file of the folder Purlo was started in,
// though the program then works from its own folder.
TEST(App_Program, RelativeMediaArgumentIsTakenFromTheStartingFolder)
{
    World world;
    QDir().mkpath(world.root.file("videos"));
    const QString clip = world.root.write("videos/clip.mp4", "x");
    SingleInstanceChannel listener(world.socket_name());
    ASSERT_TRUE(listener.start_listening());
    QSignalSpy opened(&listener, &SingleInstanceChannel::media_open_requested);

    // Built by hand because World::start sets no working directory. "clip.mp4" exists in "videos"
    // alone, so resolving it against another folder would not find it.
    QProcess second;
    second.setProcessEnvironment(world.env());
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.setWorkingDirectory(world.root.file("videos"));
    second.start(built_program("Purlo"), {"clip.mp4"});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(finish(second));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(wait_for([&] { return opened.size() >= 1; }, 3000));
    EXPECT_EQ(opened.at(0).at(0).toString(), QFileInfo(clip).canonicalFilePath());
}

#ifndef Q_OS_WIN
// Linux only, down to the session bus: a killed instance leaves its socket
// file (a Windows pipe goes with its process), the dynamic loader's preload
// widens the moment a socket moves onto its name, and the lock is a file in
// the runtime folder (on Windows a named mutex).
TEST(App_Program, SocketLeftByAKilledInstanceIsRecoveredOnRetry)
{
    World world;
    auto first = world.start(built_program("Purlo"));
    // SIGKILL gives the program no chance to clean up, so the file has to exist before the kill
    // for there to be a stale one afterwards.
    ASSERT_TRUE(wait_for([&] { return QFileInfo::exists(world.socket_name()); }));
    ::kill(pid_t(first->processId()), SIGKILL);
    first->waitForFinished(5000);
    ASSERT_TRUE(QFileInfo::exists(world.socket_name()));

    auto second = world.start(built_program("Purlo"));
    // Waits for the log line and not for the socket file, which is there all along from the killed
    // instance and would say nothing about the new one.
    ASSERT_TRUE(wait_for(
        [&] { return world.log().contains("\nSingle-instance listen recovered on retry 1.\n"); }));
    // The new instance also took the lock the killed one left.
    auto third = world.start(built_program("Purlo"));
    ASSERT_TRUE(finish(*third));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_TRUE(world.log().contains("Existing Purlo instance detected; sent activation request."));
    // The stale socket must be cleared through the retry, without the log mentioning a fallback.
    EXPECT_FALSE(world.log().contains("fallback"));
    EXPECT_EQ(second->state(), QProcess::Running);
    stop(*second);
}

// Two starts at the same instant, each moving its socket onto the name only
// after a wait (so both would be between bind and move at once): one instance
// stays, and a later start hands its file to it.
TEST(App_Program, TwoStartsAtOnceLeaveOneInstanceThatALaterStartReaches)
{
    World world;
    const QString clip = world.root.write("clip.mp4", "x");
    QProcessEnvironment slow = world.env();
    // The preloaded library is told which file name to match and how long to wait, 800 ms, so that
    // both processes spend that time between bind and move.
    slow.insert("LD_PRELOAD", PURLO_SLOW_RENAME_LIBRARY);
    slow.insert("PURLO_TEST_SLOW_RENAME_MATCH", QFileInfo(world.socket_name()).fileName());
    slow.insert("PURLO_TEST_SLOW_RENAME_MS", "800");
    auto a = world.start(built_program("Purlo"), {}, slow);
    auto b = world.start(built_program("Purlo"), {}, slow);
    const auto ended = [](const std::unique_ptr<QProcess> &p) {
        return p->state() == QProcess::NotRunning;
    };
    // Either process may win, so the one that ends first is taken as the loser. If `a` has ended,
    // `first` refers to `b`, and the other way round.
    ASSERT_TRUE(wait_for([&] { return ended(a) || ended(b); }, 20000));
    QProcess &first = ended(a) ? *b : *a;
    QProcess &loser = ended(a) ? *a : *b;
    EXPECT_EQ(loser.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(loser.exitCode(), 0);
    EXPECT_TRUE(
        world.log().contains("\nExisting Purlo instance detected; sent activation request.\n"))
        << world.log().toStdString();
    // The loser can end while the winner is still in its delayed move, so the name may not be
    // there yet. Starting the third instance before it appears would test something else.
    ASSERT_TRUE(wait_for([&] { return QFileInfo::exists(world.socket_name()); }));

    auto third = world.start(built_program("Purlo"), {clip});
    ASSERT_TRUE(finish(*third));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_TRUE(world.log().contains("\nExisting Purlo instance detected; sent selected media.\n"))
        << world.log().toStdString();
    EXPECT_FALSE(world.log().contains("fallback")) << world.log().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo::exists(world.socket_name()));
    stop(first);
}

// The runtime folder is named below a regular file ("file/run"), so it cannot be created and both
// the lock and the socket fail. The program must then warn twice and start anyway, without taking
// the failure for another instance.
TEST(App_Program, UnusableLockFolderStartsWithTheWarning)
{
    TempDir blocker_dir;
    const QString blocker = blocker_dir.write("file", "x");
    World world(QStringLiteral("user1"), blocker + "/run");
    auto program = world.start(built_program("Purlo"));
    ASSERT_TRUE(wait_for([&] {
        return world.log().contains(
                   "[WARN] Single-instance fallback mutex could not be created.\n") &&
               world.log().contains("[WARN] Single-instance server listen failed: ");
    }));
    EXPECT_FALSE(world.log().contains("Existing Purlo instance detected"));
    // Gives the program another half second, so that an exit shortly after the warnings is noticed
    // too.
    QTest::qWait(500);
    EXPECT_EQ(program->state(), QProcess::Running);
    stop(*program);
}

// The session bus is opened on a thread of its own before the application
// object: with no bus to reach and with a private one, the application keeps
// the program's first thread (its widgets and event loop work), and a reached
// bus serves it.
TEST(App_SessionBusWarmup, BusOpenedBeforeTheApplicationLeavesItOnTheMainThread)
{
    World world;
    QProcess daemon;
    // --print-address=1 writes the bus address to standard output, and --nofork keeps the daemon
    // as this QProcess's own child so that it can be ended below. The address is the first line
    // and is read before any case runs.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon is needed for this test";
    ASSERT_TRUE(wait_for([&] { return daemon.canReadLine(); }));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());

    struct Case
    {
        const char *name;
        QString bus_address;
        bool reachable;
    };
    // The first address names a socket nothing creates, so the connection fails; the second is the
    // daemon's. Widgets and event loop are expected to work in both, a connection and a registered
    // name in the second alone.
    const Case cases[] = {
        {"no bus to reach", "unix:path=" + world.root.file("no-bus"), false},
        {"a private bus", address, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = world.env();
        env.insert("DBUS_SESSION_BUS_ADDRESS", c.bus_address);
        auto host = world.start(built_program("purlo_app_test_host"), {"early-bus"}, env);
        ASSERT_TRUE(finish(*host, 30000));
        const QString out = QString::fromUtf8(host->readAll());
        EXPECT_EQ(host->exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("widget shown: yes\n")) << out.toStdString();
        EXPECT_FALSE(out.contains("not created in the main() thread")) << out.toStdString();
        EXPECT_TRUE(out.contains(c.reachable ? "bus connected: yes\nname registered: yes\n"
                                             : "bus connected: no\n"))
            << out.toStdString();
        EXPECT_TRUE(out.contains("event loop ran\n")) << out.toStdString();
    }
    daemon.terminate();
    daemon.waitForFinished(5000);
}
#endif

TEST(App_FallbackLock, HeldPerUserUntilReleasedOrKilled)
{
    World world;
    // Same runtime folder, different user: if the lock's name left out the user, `c` would be
    // refused below.
    World other_user(QStringLiteral("user2"), world.runtime);
    // Sends one command and returns the one-line answer. A host that stays silent for five seconds
    // gives an empty string, so the comparison fails instead of hanging.
    auto ask = [](QProcess &p, const char *command) {
        p.write(QByteArray(command) + '\n');
        if (!wait_for([&] { return p.canReadLine(); }, 5000))
            return QString();
        return QString::fromUtf8(p.readLine()).trimmed();
    };
    auto a = world.start(built_program("purlo_app_test_host"), {"lock"});
    EXPECT_EQ(ask(*a, "acquire"), "acquired held-here");
    // A second acquire in the same process is refused as well, but "held-here" tells that this
    // process is the holder; `b` gets "not-held-here" for the same lock.
    EXPECT_EQ(ask(*a, "acquire"), "held held-here");
    auto b = world.start(built_program("purlo_app_test_host"), {"lock"});
    EXPECT_EQ(ask(*b, "acquire"), "held not-held-here");
    auto c = other_user.start(built_program("purlo_app_test_host"), {"lock"});
    EXPECT_EQ(ask(*c, "acquire"), "acquired held-here");

    // After the release the roles change: `b` gets the lock and `a` is now the one refused.
    EXPECT_EQ(ask(*a, "remove"), "removed");
    EXPECT_EQ(ask(*b, "acquire"), "acquired held-here");
    EXPECT_EQ(ask(*a, "acquire"), "held not-held-here");

    // A killed holder must not block the others, so `a` can take the lock without `b` having
    // removed it.
    b->kill();
    b->waitForFinished(5000);
    EXPECT_EQ(ask(*a, "acquire"), "acquired held-here");
    for (QProcess *p : {a.get(), c.get()}) {
        p->write("quit\n");
        EXPECT_TRUE(finish(*p));
    }
}

// The first press throws and the second must still reach its handler. The report is counted while
// it is open, and the same text has to be in the log after the "---" separator that marks a logged
// error in these tests.
TEST(App_SafeApplication, FailingHandlerIsReportedAndTheNextEventHandled)
{
    World world;
    auto host = world.start(built_program("purlo_app_test_host"), {"safe-throw"});
    ASSERT_TRUE(finish(*host, 30000));
    const QString out = QString::fromUtf8(host->readAll());
    EXPECT_EQ(host->exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("during reports=1 criticals=0\n")) << out.toStdString();
    EXPECT_TRUE(
        out.contains("report context: Unexpected application error while handling FailingWidget\n"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("report technical: press failed 1\n"));
    EXPECT_TRUE(out.contains("first press returned\npress handled 2\n")) << out.toStdString();
    EXPECT_TRUE(world.log().contains("\n---\npress failed 1\n")) << world.log().toStdString();
}

// The second error arrives while the first one's report is open and must show as a critical box,
// not as a second report. Both counts return to 0 afterwards, and two separators in the log show
// that neither error was dropped.
TEST(App_SafeApplication, ErrorWhileAReportIsOpenGivesACriticalBox)
{
    World world;
    auto host = world.start(built_program("purlo_app_test_host"), {"safe-nested"});
    ASSERT_TRUE(finish(*host, 30000));
    const QString out = QString::fromUtf8(host->readAll());
    EXPECT_EQ(host->exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("nested reports=1 criticals=1\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("after reports=0 criticals=0\n")) << out.toStdString();
    EXPECT_EQ(world.log().count("\n---\n"), 2);
}

// Repeated failures must not pile up windows: the counts stay at one report and one box however
// many ticks fail.
TEST(App_SafeApplication, SlotsFailingOnEveryTickOpenOneReportAndOneBox)
{
    World world;
    auto host = world.start(built_program("purlo_app_test_host"), {"safe-ticks"});
    ASSERT_TRUE(finish(*host, 30000));
    const QString out = QString::fromUtf8(host->readAll());
    EXPECT_EQ(host->exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("ticking reports=1 criticals=1\n")) << out.toStdString();
    // Every further failure is still in the log.
    EXPECT_GT(world.log().count("\n---\ntick failed\n"), 5);
}

// A cancellation is noted in the log by that word but without the "---" separator, so it does not
// count as an error. The second press shows that events are still handled.
TEST(App_SafeApplication, UncaughtCancellationIsLoggedWithoutAReport)
{
    World world;
    auto host = world.start(built_program("purlo_app_test_host"), {"safe-cancel"});
    ASSERT_TRUE(finish(*host, 30000));
    const QString out = QString::fromUtf8(host->readAll());
    EXPECT_EQ(host->exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("press handled 2\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("cancel reports=0 criticals=0\n")) << out.toStdString();
    EXPECT_TRUE(world.log().contains("cancellation")) << world.log().toStdString();
    EXPECT_FALSE(world.log().contains("\n---\n"));
}

// The error is thrown in a worker's slot, yet the same host output counts one report and no
// critical box.
TEST(App_SafeApplication, WorkerThreadErrorIsLoggedAndReportedOnTheGuiThread)
{
    World world;
    auto host = world.start(built_program("purlo_app_test_host"), {"safe-worker"});
    ASSERT_TRUE(finish(*host, 30000));
    const QString out = QString::fromUtf8(host->readAll());
    EXPECT_EQ(host->exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("worker reports=1 criticals=0\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("report technical: worker slot failed\n")) << out.toStdString();
    EXPECT_TRUE(world.log().contains("\n---\nworker slot failed\n"));
}

#ifndef Q_OS_WIN
// A termination signal ends the program alike whether the open dialog is
// the window's own or the error report, which has no parent window.
TEST(App_TerminationSignal, EndsTheProgramWhateverDialogIsOpen)
{
    // A fresh world and host for each dialog, because the signal ends the process.
    for (const char *dialog : {"dialog", "report"}) {
        SCOPED_TRACE(dialog);
        World world;
        auto host = world.start(built_program("purlo_app_test_host"), {"window-signal", dialog});
        QByteArray out;
        ASSERT_TRUE(wait_for(
            [&] {
                // readAll empties the buffer, so the pieces are collected: "open" may arrive split
                // over two reads. The signal is sent once the dialog is known to be open; an
                // earlier one would test the start-up.
                out += host->readAll();
                return out.contains("open\n");
            },
            30000))
            << out.toStdString();
        ::kill(pid_t(host->processId()), SIGTERM);
        const bool ended = finish(*host, 15000);
        // Stopped before the assertion, so a host that ignored SIGTERM is gone by the time the
        // test fails. `ended` was taken before this and keeps the real outcome.
        stop(*host);
        ASSERT_TRUE(ended) << "still running after SIGTERM";
        out += host->readAll();
        EXPECT_EQ(host->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host->exitCode(), 0);
        EXPECT_TRUE(out.contains("event loop ended\n")) << out.toStdString();
    }
}
#endif

// Unlike the handler tests above, where the program carries on and ends with 0, an error that
// leaves the entry function is reported and then ends the process with code 1.
TEST(App_Excepthook, ErrorLeavingTheEntryIsLoggedReportedAndEndsWithOne)
{
    World world;
    auto host = world.start(built_program("purlo_app_test_host"), {"excepthook"});
    ASSERT_TRUE(finish(*host, 30000));
    const QString out = QString::fromUtf8(host->readAll());
    EXPECT_EQ(host->exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("report context: Unexpected application error\n"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("report technical: Unexpected error.\n")) << out.toStdString();
    EXPECT_TRUE(world.log().contains("\n---\n"));
}

#ifndef Q_OS_WIN
// The crash handler's and the log's Windows forms: app_process_win_test.cpp.
TEST(App_Excepthook, UncaughtErrorOnAnotherThreadIsLoggedThenTraced)
{
    World world;
    auto host = world.start(built_program("purlo_app_test_host"), {"thread-terminate"});
    ASSERT_TRUE(finish(*host));
    // An exception leaving a thread ends in std::terminate and SIGABRT, so the process counts as
    // crashed. Both texts are needed: the error's own message and the signal's trace.
    EXPECT_EQ(host->exitStatus(), QProcess::CrashExit);
    const QString log = world.log();
    EXPECT_TRUE(log.contains("worker thread failed")) << log.toStdString();
    EXPECT_TRUE(log.contains("Fatal error: SIGABRT")) << log.toStdString();
}

TEST(App_CrashHandler, SegmentationFaultLeavesAStackTraceInTheLog)
{
    World world;
    auto host = world.start(built_program("purlo_app_test_host"), {"crash-segv"});
    ASSERT_TRUE(finish(*host));
    EXPECT_EQ(host->exitStatus(), QProcess::CrashExit);
    const QString log = world.log();
    EXPECT_TRUE(log.contains("Fatal error: SIGSEGV")) << log.toStdString();
    // Looks for a frame of the form "purlo_app_test_host(+0x1a2b)", module and offset, so the test
    // does not depend on function names being available.
    EXPECT_TRUE(log.contains(QRegularExpression("purlo_app_test_host\\(\\+0x[0-9a-f]+\\)")))
        << log.toStdString();
}

// The log is compared in full, so an extra or lost line fails, and the process's own output must
// be empty: the streams are redirected, not duplicated.
TEST(App_LogStream, StandardStreamsOfTheProcessGoToTheLog)
{
    World world;
    auto host = world.start(built_program("purlo_app_test_host"), {"log-streams"});
    ASSERT_TRUE(finish(*host));
    EXPECT_EQ(host->exitCode(), 0);
    EXPECT_EQ(world.log(), QString("word\nsecond\n42\nfrom clog\n"));
    EXPECT_EQ(host->readAll(), QByteArray());
}
#endif

// The host is given a file in which the state during exit is recorded, and prints the path of its
// session folder. The record must show the lock gone while the folder was still there; the folder
// itself has to be gone once the process has ended.
TEST(App_ExitHooks, LockIsReleasedBeforeChildrenEndAndTemporaryFilesGo)
{
    World world;
    const QString record = world.root.file("record.txt");
    auto host = world.start(built_program("purlo_app_test_host"), {"exit-order", record});
    ASSERT_TRUE(finish(*host));
    EXPECT_EQ(host->exitCode(), 0);
    const QString out = QString::fromUtf8(host->readAll()).trimmed();
    ASSERT_TRUE(out.startsWith("session ")) << out.toStdString();
    // Skips the eight characters of "session ".
    const QString session = out.mid(8);
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).startsWith("lock=gone session=present\n"));
    EXPECT_FALSE(QFileInfo::exists(session));
    // QDir::System makes the listing include sockets and Hidden the dot files, so a leftover lock
    // or socket of either kind would show up.
    EXPECT_EQ(QDir(world.runtime).entryList(QDir::Files | QDir::System | QDir::Hidden),
              QStringList{});
}
