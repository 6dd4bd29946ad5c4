#include "app/single_instance_channel.h"
#include "app/single_instance_owner.h"

#include "services/app_log.h"

#include "event_pump.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#ifdef Q_OS_WIN
#include <string>

#include <windows.h>
#endif

using namespace purlo;
using purlo::test::run_meanwhile;
using purlo::test::TempDir;

namespace {

// The channel's log lines go to a file of the test's own.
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

void wait_until(const std::function<bool()> &done, int ms = 3000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
}

// True once `sent` has its result, waiting up to `ms` with the loop running.
bool finished_within(std::future<bool> &sent, int ms)
{
    const auto ready = [&] {
        return sent.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    };
    wait_until(ready, ms);
    return ready();
}

// A running Purlo's channel, and the files handed over to it.
struct Listener
{
    TempDir runtime;
    QString name = runtime.file("purlo_test");
    SingleInstanceChannel server{name};
    QStringList opened;

    Listener()
    {
        QObject::connect(&server, &SingleInstanceChannel::media_open_requested,
                         [this](const QString &p) { opened << p; });
    }
};

#ifdef Q_OS_WIN
const QString kEol = QStringLiteral("\r\n"); // the log's line end
#else
const QString kEol = QStringLiteral("\n");
#endif

} // namespace

TEST(App_SingleInstanceChannelLive, AloneItListensAtOnceAndLogsNothing)
{
    OwnLog log;
    TempDir runtime;
    SingleInstanceChannel channel(runtime.file("purlo_test"));
    EXPECT_FALSE(channel.request_existing_activation());
    EXPECT_TRUE(channel.start_listening());
    EXPECT_FALSE(channel.existing_instance_detected());
    EXPECT_EQ(log.text(), QString());
    // Only this user may connect.
    EXPECT_EQ(QFile(runtime.file("purlo_test")).permissions() &
                  (QFile::WriteGroup | QFile::WriteOther | QFile::ReadGroup | QFile::ReadOther),
              QFile::Permissions());
}

TEST(App_SingleInstanceChannelLive, SecondChannelsRequestsArriveInOrder)
{
    TempDir runtime;
    const QString name = runtime.file("purlo_test");
    SingleInstanceChannel server(name);
    ASSERT_TRUE(server.start_listening());
    QStringList events;
    QObject::connect(&server, &SingleInstanceChannel::activation_requested,
                     [&] { events << QStringLiteral("activate"); });
    QObject::connect(&server, &SingleInstanceChannel::media_open_requested,
                     [&](const QString &p) { events << QStringLiteral("open ") + p; });

    SingleInstanceChannel client(QStringList{runtime.file("nobody-here"), name});
    ASSERT_TRUE(run_meanwhile([&] {
        return client.request_existing_activation(500, QStringLiteral("/home/u1/Vidéos/a b.mp4"));
    }));
    wait_until([&] { return events.size() >= 2; });
    EXPECT_EQ(events, (QStringList{"activate", "open /home/u1/Vidéos/a b.mp4"}));
    EXPECT_EQ(server.consume_pending_activations(), 1);
    EXPECT_EQ(server.consume_pending_media_paths(), QStringList{"/home/u1/Vidéos/a b.mp4"});
    EXPECT_EQ(server.consume_pending_activations(), 0);
    EXPECT_EQ(server.consume_pending_media_paths(), QStringList{});
}

TEST(App_SingleInstanceChannelLive, EveryConnectionIsOneActivationWhateverItCarried)
{
    TempDir runtime;
    const QString name = runtime.file("purlo_test");
    SingleInstanceChannel server(name);
    ASSERT_TRUE(server.start_listening());
    QSignalSpy activations(&server, &SingleInstanceChannel::activation_requested);

    SingleInstanceChannel client(name);
    // Sent while this loop runs: a Windows pipe's write waits for the reader.
    ASSERT_TRUE(run_meanwhile([&] { return client.request_existing_activation(); }));
    ASSERT_TRUE(run_meanwhile([&] { return client.request_existing_activation(500, QString()); }));
    ASSERT_TRUE(run_meanwhile(
        [&] { return client.request_existing_activation(500, QStringLiteral("  /a b.mp4 ")); }));
    {
        // A connection closed before any data.
        QLocalSocket bare;
        bare.connectToServer(name);
        ASSERT_TRUE(bare.waitForConnected(500));
        bare.abort();
    }
    ASSERT_TRUE(run_meanwhile([&] {
        QLocalSocket raw;
        raw.connectToServer(name);
        if (!raw.waitForConnected(500))
            return false;
        raw.write("{\"action\": \"OPEN_MEDIA\", \"path\": \"/b.mp4\"}\n");
        raw.waitForBytesWritten(100);
        raw.disconnectFromServer();
        return true;
    }));
    wait_until([&] { return activations.size() >= 5; });
    EXPECT_EQ(activations.size(), 5);
    EXPECT_EQ(server.consume_pending_activations(), 5);
    EXPECT_EQ(server.consume_pending_media_paths(), QStringList{"/a b.mp4"});

    // Requests after the consume are still counted and signalled.
    ASSERT_TRUE(run_meanwhile(
        [&] { return client.request_existing_activation(500, QStringLiteral("/c.mp4")); }));
    wait_until([&] { return activations.size() >= 6; });
    EXPECT_EQ(server.consume_pending_activations(), 1);
    EXPECT_EQ(server.consume_pending_media_paths(), QStringList{"/c.mp4"});
}

// A sender slowed by a busy machine: its path comes long after it connected,
// or in two pieces. The hand-off still opens its file.
TEST(App_SingleInstanceChannelLive, ASlowSendersPathStillArrives)
{
    Listener listener;
    ASSERT_TRUE(listener.server.start_listening());
    const QString &name = listener.name;
    QStringList &opened = listener.opened;
    const QByteArray message = "{\"action\": \"open_media\", \"path\": \"/slow/a.mp4\"}\n";
    struct Case
    {
        const char *name;
        int before_ms; // after connecting, before the first byte
        qsizetype first_piece;
        int between_ms;
    };
    for (const Case &c : {Case{"written 800 ms after connecting", 800, message.size(), 0},
                          Case{"written in two pieces 600 ms apart", 0, 12, 600}}) {
        SCOPED_TRACE(c.name);
        opened.clear();
        ASSERT_TRUE(run_meanwhile([&] {
            QLocalSocket raw;
            raw.connectToServer(name);
            if (!raw.waitForConnected(500))
                return false;
            QThread::msleep(c.before_ms);
            raw.write(message.left(c.first_piece));
            raw.waitForBytesWritten(1000);
            QThread::msleep(c.between_ms);
            raw.write(message.mid(c.first_piece));
            raw.waitForBytesWritten(1000);
            QThread::msleep(200);
            raw.disconnectFromServer();
            return true;
        }));
        wait_until([&] { return !opened.isEmpty(); });
        EXPECT_EQ(opened, QStringList{"/slow/a.mp4"});
    }
    EXPECT_EQ(listener.server.consume_pending_activations(), 2);
}

// The running Purlo's event loop held for seconds (its window being made on
// a busy machine): a Windows pipe's write ends only when the receiver reads,
// and the sender waits for that instead of dropping its file.
TEST(App_SingleInstanceChannelLive, ARequestWaitsForAReceiverThatIsBusyForSeconds)
{
    Listener listener;
    ASSERT_TRUE(listener.server.start_listening());
    const QString &name = listener.name;
    QStringList &opened = listener.opened;
    SingleInstanceChannel client(name);
    auto sent = std::async(std::launch::async, [&] {
        return client.request_existing_activation(3000, QStringLiteral("/busy/a.mp4"));
    });
    QThread::msleep(5000);
    wait_until([&] { return !opened.isEmpty(); }, 10000);
    ASSERT_TRUE(finished_within(sent, 10000));
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(opened, QStringList{"/busy/a.mp4"});
}

// A second start that is already trying when the running Purlo begins to
// listen connects while listen is still making its pipes (on Windows,
// listen itself announces that connection). Its file still arrives.
TEST(App_SingleInstanceChannelLive, ASenderThatConnectsWhileListeningStartsIsHeard)
{
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        Listener listener;
        const QString path = QStringLiteral("/early/%1.mp4").arg(round);
        std::atomic<bool> give_up{false};
        auto sent = std::async(std::launch::async, [&] {
            SingleInstanceChannel client(listener.name);
            while (!give_up) {
                if (client.request_existing_activation(50, path))
                    return true;
            }
            return false;
        });
        QThread::msleep(20);
        ASSERT_TRUE(listener.server.start_listening());
        wait_until([&] { return !listener.opened.isEmpty(); }, 10000);
        give_up = true;
        ASSERT_TRUE(finished_within(sent, 30000));
        EXPECT_TRUE(sent.get());
        EXPECT_EQ(listener.opened, QStringList{path});
    }
}

// Whether this system makes a second pipe of a name with
// FILE_FLAG_FIRST_PIPE_INSTANCE, as Wine 8 does (Windows refuses it): the one
// thing the first instance's claim on its name rests on.
namespace {
bool second_first_pipe_instance_is_made()
{
#ifdef Q_OS_WIN
    const std::wstring name = L"\\\\.\\pipe\\purlo_first_instance_probe_" +
                              std::to_wstring(GetCurrentProcessId());
    const auto make = [&] {
        return CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
    };
    const HANDLE first = make();
    if (first == INVALID_HANDLE_VALUE)
        return false;
    const HANDLE second = make();
    const bool made = second != INVALID_HANDLE_VALUE;
    if (made)
        CloseHandle(second);
    CloseHandle(first);
    return made;
#else
    return false;
#endif
}
} // namespace

// On Windows too, where a pipe name takes any number of servers: the first
// instance makes the name its own.
TEST(App_SingleInstanceChannelLive, ListeningWhileAnotherListensHandsTheRequestOver)
{
    if (second_first_pipe_instance_is_made())
        GTEST_SKIP() << "this system makes a second first instance of a pipe name "
                        "(FILE_FLAG_FIRST_PIPE_INSTANCE ignored), which the test needs refused";
    OwnLog log;
    TempDir runtime;
    const QString name = runtime.file("purlo_test");
    SingleInstanceChannel first(name);
    ASSERT_TRUE(first.start_listening());

    SingleInstanceChannel second(name);
    EXPECT_FALSE(second.start_listening(QStringLiteral("/x.mp4")));
    EXPECT_TRUE(second.existing_instance_detected());
    EXPECT_TRUE(log.text().contains(
        "Single-instance listen raced with another instance; activation sent." + kEol));
    wait_until([&] { return !first.consume_pending_media_paths().isEmpty(); });
    // The first keeps its name.
    EXPECT_TRUE(second.request_existing_activation());
    QSignalSpy spy(&first, &SingleInstanceChannel::activation_requested);
    EXPECT_TRUE(spy.wait(2000));
}

// The sender asks who serves the name before it writes: this user's own
// server passes; a socket that reached nothing has no server to trust.
TEST(App_SingleInstanceChannelLive, AServerOfThisUserPassesTheSendersCheck)
{
    TempDir runtime;
#ifdef Q_OS_WIN
    const QString name = "purlo_owner_" + QString::number(QCoreApplication::applicationPid());
    EXPECT_TRUE(_single_instance_user_sid().startsWith("S-1-"))
        << _single_instance_user_sid().toStdString();
#else
    const QString name = runtime.file("purlo_owner");
    EXPECT_EQ(_single_instance_user_sid(), QString());
#endif
    QLocalServer server;
    ASSERT_TRUE(server.listen(name));
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(3000));
    EXPECT_EQ(_single_instance_server_refusal(socket), std::nullopt);
    QLocalSocket unconnected;
#if defined(Q_OS_WIN) || defined(Q_OS_LINUX)
    EXPECT_NE(_single_instance_server_refusal(unconnected), std::nullopt);
#endif
}

TEST(App_SingleInstanceChannelLive, UnusableNameRetriesThreeTimesThenReportsTheDetails)
{
    OwnLog log;
    TempDir runtime;
#ifdef Q_OS_WIN
    const QString name(300, u'x'); // longer than any pipe name may be
#else
    const QString blocker = runtime.write("file", "x");
    const QString name = blocker + "/purlo_test";
#endif
    SingleInstanceChannel channel(QStringList{name, runtime.file("fallback_name")});
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(channel.start_listening());
    EXPECT_GE(clock.elapsed(), 850);
    EXPECT_TRUE(log.text().contains("[WARN] Single-instance channel '" + name +
                                    "' unavailable; trying fallback channel." + kEol));
    EXPECT_TRUE(log.text().contains("[WARN] Single-instance fallback channel active: '" +
                                    runtime.file("fallback_name") + "'" + kEol));

    OwnLog log2;
    SingleInstanceChannel empty{QVariant(42)};
    EXPECT_FALSE(empty.start_listening());
    EXPECT_FALSE(empty.existing_instance_detected());
    EXPECT_TRUE(log2.text().startsWith("[WARN] Single-instance server listen failed: : first='"))
        << log2.text().toStdString();
}

// The start that hands over lets the running one take the foreground: the
// right goes to the process serving the pipe (here this one), found from the
// connection itself.
TEST(App_SingleInstanceChannelLive, SenderPassesTheForegroundToTheListener)
{
    TempDir runtime;
#ifdef Q_OS_WIN
    const QString name = "purlo_fg_" + QString::number(QCoreApplication::applicationPid());
#else
    const QString name = runtime.file("purlo_fg");
#endif
    QLocalServer server;
    ASSERT_TRUE(server.listen(name));
    QLocalSocket socket;
    socket.connectToServer(name);
    ASSERT_TRUE(socket.waitForConnected(3000));
#ifdef Q_OS_WIN
    EXPECT_EQ(_allow_foreground_for_server(socket),
              static_cast<unsigned long>(QCoreApplication::applicationPid()));
#else
    EXPECT_EQ(_allow_foreground_for_server(socket), 0UL);
#endif
    QLocalSocket unconnected;
    EXPECT_EQ(_allow_foreground_for_server(unconnected), 0UL);
}
