/*
 * Checks that a keyframe scan ends in exactly one of three signals: finished, failed or cancelled.
 * ScanRun connects to all three before the worker starts, so a test can also prove that the other
 * two stayed silent. Tests that need another tool, log file or environment swap it for the length
 * of the test, and a guard object puts it back. The last test calls run directly on its own
 * thread, because it looks at state kept per thread.
 */
#include "worker_test_support.h"

#include "env_guard.h"
#include "media_fixtures.h"
#include "services/app_log.h"
#include "ui/widgets/keyframe_scan_worker.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// The lambdas hold the address of this object, so it must not be copied or moved once it is built.
struct ScanRun
{
    WorkerRun<KeyframeScanWorker> run;
    std::vector<std::tuple<int, QString, std::vector<double>>> finished;
    std::vector<std::pair<int, QString>> failed;
    std::vector<int> cancelled;

    ScanRun(const QString &path, int token) : run(new KeyframeScanWorker(path, token))
    {
        QObject::connect(run.worker(), &KeyframeScanWorker::finished, run.receiver(),
                         [this](int t, const QString &p, const std::vector<double> &k) {
                             finished.emplace_back(t, p, k);
                         });
        QObject::connect(run.worker(), &KeyframeScanWorker::failed, run.receiver(),
                         [this](int t, const QString &m) { failed.emplace_back(t, m); });
        QObject::connect(run.worker(), &KeyframeScanWorker::cancelled, run.receiver(),
                         [this](int t) { cancelled.push_back(t); });
    }
};

// An empty function takes the test's lookup away again. Being a destructor, this also happens when
// a failed ASSERT leaves the test early.
struct ToolsLookupReset
{
    ~ToolsLookupReset() { KeyframeScanWorker::_set_tools_lookup_for_tests({}); }
};

// The path is built from dir, so dir has to be declared first. The destructor body runs before the
// members go, so the log has left the temp folder by the time dir is destroyed.
struct LogRedirect
{
    TempDir dir;
    QString path = dir.file(QStringLiteral("app.log"));
    LogRedirect() { _override_app_log_file_path_for_tests(path); }
    ~LogRedirect() { _override_app_log_file_path_for_tests(QString()); }
    QByteArray text() const
    {
        // The log is closed before it is read. If nothing was ever logged the file may not exist;
        // the open then fails and the text is empty.
        _close_app_log_text_handle();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST(KeyframeScanWorker, ListsTheGopStartsAndTheDuration)
{
    const QString media = media_fixture(video_audio_recipe(2.0, 320, 240, 25, 25));
    ScanRun s(media, 12);
    s.run.start();
    ASSERT_TRUE(s.run.wait_done());
    ASSERT_EQ(s.finished.size(), 1u);
    const auto &[token, path, keyframes] = s.finished[0];
    EXPECT_EQ(token, 12);
    EXPECT_EQ(path, media);
    // Two keyframes, at 0 and 1 s, and the duration as the closing entry make three.
    ASSERT_EQ(keyframes.size(), 3u);
    EXPECT_EQ(keyframes[0], 0.0);
    EXPECT_NEAR(keyframes[1], 1.0, 1e-6);
    EXPECT_NEAR(keyframes[2], 2.0, 0.1); // the duration
    EXPECT_TRUE(s.failed.empty() && s.cancelled.empty());
}

// A leading 0.0 and a closing duration are added only where missing, and nothing is sorted or
// merged. In the first case 12.0 is dropped as past the end, 10.0008 is close enough to stay, and
// 10.0 is still appended behind it. With a known duration -1.0 is dropped; without one -0.04 stays
// and no end is added.
TEST(KeyframeScanWorker, KeyframeRuleKeepsOrderAndDuplicates)
{
    struct Case
    {
        std::vector<double> scan;
        std::optional<double> duration;
        std::vector<double> result;
    };
    const Case cases[] = {
        {{0.5, 2.0, 9.9995, 10.0008, 12.0}, 10.0, {0.0, 0.5, 2.0, 9.9995, 10.0008, 10.0}},
        {{0.0, 4.0, 10.0}, 10.0, {0.0, 4.0, 10.0}},
        {{}, 5.0, {0.0, 5.0}},
        {{-0.04, 1.0}, std::nullopt, {0.0, -0.04, 1.0}},
        {{0.0, 1.0, 1.0, -1.0}, 3.0, {0.0, 1.0, 1.0, 3.0}},
        {{3.0, 1.0}, std::nullopt, {0.0, 3.0, 1.0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyframeScanWorker::_apply_keyframe_rule(c.scan, c.duration), c.result);
}

TEST(KeyframeScanWorker, WithoutFfprobeItFailsUnlogged)
{
    LogRedirect log;
    ToolsLookupReset reset;
    // A pair of empty optionals says that neither tool was found, so the worker fails before it
    // can start a program.
    KeyframeScanWorker::_set_tools_lookup_for_tests(
        [] { return std::pair<std::optional<QString>, std::optional<QString>>{}; });
    ScanRun s(media_fixture(video_audio_recipe(2.0)), 4);
    s.run.start();
    ASSERT_TRUE(s.run.wait_done());
    ASSERT_EQ(s.failed.size(), 1u);
    EXPECT_EQ(s.failed[0], std::make_pair(4, QStringLiteral("ffprobe not found")));
    EXPECT_TRUE(s.finished.empty() && s.cancelled.empty());
    EXPECT_TRUE(log.text().isEmpty());
}

TEST(KeyframeScanWorker, CancelledBeforeRunSaysCancelled)
{
    ScanRun s(media_fixture(video_audio_recipe(2.0)), 8);
    s.run.worker()->cancel();
    s.run.start();
    ASSERT_TRUE(s.run.wait_done());
    EXPECT_EQ(s.cancelled, std::vector<int>{8});
    EXPECT_TRUE(s.finished.empty() && s.failed.empty());
}

TEST(KeyframeScanWorker, CancelEndsTheRunningTreeAtOnce)
{
    TempDir dir;
    const QString pid_file = dir.file(QStringLiteral("pids"));
    write_sleeping_tool(dir.path(), QStringLiteral("ffprobe"), pid_file);
    EnvGuard env;
    env.set(kToolOverrideEnv, dir.path().toUtf8());
    ScanRun s(media_fixture(video_audio_recipe(2.0)), 21);
    s.run.start();
    // Two process ids mean that the fake ffprobe has a child, so the cancel has a whole tree to
    // end and not just one process.
    ASSERT_TRUE(QTest::qWaitFor([&] { return read_pids(pid_file).size() >= 2; }, 10000));
    // The tool can be running before the worker shows its process. Cancelling earlier would test
    // another path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.run.worker()->_current_proc() != nullptr; }, 5000));
    const QList<qint64> pids = read_pids(pid_file);

    QElapsedTimer clock;
    clock.start();
    s.run.worker()->cancel(); // blocks while the tree ends
    EXPECT_TRUE(all_ended_within(pids, kTreeEndMs));
    ASSERT_TRUE(s.run.wait_done(5000));
    // The time covers the cancel call, the end of the tree and the end of the worker together.
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(s.cancelled, std::vector<int>{21});
    EXPECT_TRUE(s.finished.empty() && s.failed.empty());
    EXPECT_EQ(s.run.worker()->_current_proc(), nullptr);
}

TEST(KeyframeScanWorker, RunPutsThePreviousCancelContextBack)
{
    ToolsLookupReset reset;
    KeyframeScanWorker::_set_tools_lookup_for_tests(
        [] { return std::pair<std::optional<QString>, std::optional<QString>>{}; });
    const SubprocessCancelContextPtr before =
        _push_thread_subprocess_cancel_context([] { return false; });
    // This is the context just pushed, while before holds the one it replaced. The run must leave
    // the pushed one in place, compared by pointer, and the test then restores the older one
    // itself.
    const SubprocessCancelContextPtr mine = _thread_subprocess_cancel_context();
    KeyframeScanWorker worker(QStringLiteral("/no/such.mp4"), 1);
    worker.run();
    EXPECT_EQ(_thread_subprocess_cancel_context(), mine);
    _restore_thread_subprocess_cancel_context(before);
}
