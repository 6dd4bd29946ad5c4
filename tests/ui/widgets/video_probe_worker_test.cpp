/*
 * Runs a worker that probes a media file with ffprobe and checks which of its signals arrive. A
 * probe reports its findings through finished, a rejected file through not_media, and a cancelled
 * one sends neither finished nor failed. ProbeRun connects recorders to the signals before the
 * worker starts; a test then starts it, waits for the end and reads the recorded calls. The cancel
 * tests also check that the child processes end and that the thread's cancel context is put back.
 */
#include "worker_test_support.h"

#include "env_guard.h"
#include "media_fixtures.h"
#include "runtime/subprocess.h"
#include "ui/widgets/video_probe_worker.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// One finished signal. The recorder fills it by position, so the field order must follow the
// signal's arguments; video and audio have the same type, and swapping them would still compile.
struct ProbeResult
{
    int token = 0;
    std::optional<double> duration;
    std::optional<QString> video, audio;
    std::optional<double> fps;
    bool vfr = true;
};

// Records the signals of one worker, with the token each one carried. The connected lambdas
// capture this, so the object must stay where it was built while signals can arrive.
struct ProbeRun
{
    WorkerRun<VideoProbeWorker> run;
    std::vector<ProbeResult> finished;
    std::vector<std::pair<int, QString>> failed;
    std::vector<std::pair<int, QString>> not_media;

    ProbeRun(const QString &path, int token) : run(new VideoProbeWorker(path, token))
    {
        QObject::connect(run.worker(), &VideoProbeWorker::finished, run.receiver(),
                         [this](int t, std::optional<double> d, std::optional<QString> v,
                                std::optional<QString> a, std::optional<double> f, bool vfr) {
                             finished.push_back({t, d, v, a, f, vfr});
                         });
        QObject::connect(run.worker(), &VideoProbeWorker::failed, run.receiver(),
                         [this](int t, const QString &m) { failed.emplace_back(t, m); });
        QObject::connect(run.worker(), &VideoProbeWorker::not_media, run.receiver(),
                         [this](int t, const QString &m) { not_media.emplace_back(t, m); });
    }
};

// Clears the lookup override in its destructor, so it is removed even when a failed ASSERT leaves
// the test early.
struct ToolsLookupReset
{
    ~ToolsLookupReset() { VideoProbeWorker::_set_tools_lookup_for_tests({}); }
};

} // namespace

TEST(VideoProbeWorker, ProbesDurationCodecsAndFrameRate)
{
    const QString media = media_fixture(video_audio_recipe(2.0, 320, 240, 25, 25));
    ProbeRun p(media, 41);
    p.run.start();
    ASSERT_TRUE(p.run.wait_done());
    // Exactly one signal is expected, and the assertion also protects the access to element 0
    // below.
    ASSERT_EQ(p.finished.size(), 1u);
    EXPECT_TRUE(p.failed.empty());
    const ProbeResult &r = p.finished[0];
    EXPECT_EQ(r.token, 41);
    ASSERT_TRUE(r.duration);
    EXPECT_NEAR(*r.duration, 2.0, 0.1);
    EXPECT_EQ(r.video, QStringLiteral("h264"));
    EXPECT_EQ(r.audio, QStringLiteral("aac"));
    ASSERT_TRUE(r.fps);
    EXPECT_DOUBLE_EQ(*r.fps, 25.0);
    EXPECT_FALSE(r.vfr);
}

TEST(VideoProbeWorker, MissingAudioIsAbsentNotEmpty)
{
    const QString media = media_fixture(video_only_recipe(2.0));
    ProbeRun p(media, 7);
    p.run.start();
    ASSERT_TRUE(p.run.wait_done());
    ASSERT_EQ(p.finished.size(), 1u);
    EXPECT_EQ(p.finished[0].video, QStringLiteral("h264"));
    // An empty string would count as a value and fail here; a missing stream has to arrive as
    // nullopt.
    EXPECT_FALSE(p.finished[0].audio.has_value());
}

TEST(VideoProbeWorker, WithoutFfprobeItFinishesWithNothingKnown)
{
    ToolsLookupReset reset;
    // Both halves of the pair are empty, as if neither tool had been found.
    VideoProbeWorker::_set_tools_lookup_for_tests(
        [] { return std::pair<std::optional<QString>, std::optional<QString>>{}; });
    ProbeRun p(media_fixture(video_audio_recipe(2.0)), 3);
    p.run.start();
    ASSERT_TRUE(p.run.wait_done());
    EXPECT_TRUE(p.failed.empty());
    ASSERT_EQ(p.finished.size(), 1u);
    const ProbeResult &r = p.finished[0];
    EXPECT_EQ(r.token, 3);
    EXPECT_FALSE(r.duration || r.video || r.audio || r.fps);
    // ProbeResult starts with vfr set to true, so false here is what the worker sent and not a
    // leftover default.
    EXPECT_FALSE(r.vfr);
}

TEST(VideoProbeWorker, CancelledBeforeRunSaysNothing)
{
    ProbeRun p(media_fixture(video_audio_recipe(2.0)), 5);
    // Cancelled before the start, the run must still reach its end, or wait_done below would fail.
    p.run.worker()->cancel();
    p.run.start();
    ASSERT_TRUE(p.run.wait_done());
    EXPECT_TRUE(p.finished.empty());
    EXPECT_TRUE(p.failed.empty());
}

TEST(VideoProbeWorker, CancelEndsTheRunningProbeTreeAndSaysNothing)
{
    TempDir dir;
    const QString pid_file = dir.file(QStringLiteral("pids"));
    write_sleeping_tool(dir.path(), QStringLiteral("ffprobe"), pid_file);
    EnvGuard env;
    env.set(kToolOverrideEnv, dir.path().toUtf8());
    // A copy of the fixture under a fresh name: no cached probe answers for it.
    const QString media = dir.file(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(2.0)), media));

    ProbeRun p(media, 9);
    p.run.start();
    // Waits until two processes have noted their ids, so that the cancel hits a running tree and
    // not a probe that is still starting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return read_pids(pid_file).size() >= 2; }, 10000));
    const QList<qint64> pids = read_pids(pid_file);
    // Started just before the cancel, the clock covers both the end of the processes and the end
    // of the worker. Its limit of 3000 ms is tighter than the 5000 ms wait, which only keeps the
    // test from hanging.
    QElapsedTimer clock;
    clock.start();
    p.run.worker()->cancel();
    EXPECT_TRUE(all_ended_within(pids, kTreeEndMs));
    ASSERT_TRUE(p.run.wait_done(5000));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(p.finished.empty());
    EXPECT_TRUE(p.failed.empty());
}

TEST(VideoProbeWorker, RunPutsThePreviousCancelContextBack)
{
    // Installs a context of the test's own, so there is a known one for the worker to put back,
    // and keeps the previous one for the end.
    const SubprocessCancelContextPtr before =
        _push_thread_subprocess_cancel_context([] { return false; });
    const SubprocessCancelContextPtr mine = _thread_subprocess_cancel_context();
    VideoProbeWorker worker(QStringLiteral("/no/such.mp4"), 1);
    // Called directly instead of through a WorkerRun, so the worker changes this thread's context,
    // the one read on the next line.
    worker.run();
    EXPECT_EQ(_thread_subprocess_cancel_context(), mine);
    // Later tests on this thread would otherwise inherit the test's context.
    _restore_thread_subprocess_cancel_context(before);
}

// A file ffprobe reads and rejects is told as no media, with ffprobe's complaint; only that
// verdict, not an ordinary failure.
TEST(VideoProbeWorker, AFileThatIsNotMediaIsToldSo)
{
    TempDir dir;
    // A directory with a media suffix, which shows that the name alone doesn't decide the verdict.
    QDir().mkpath(dir.file("folder.mp4"));
    const QStringList inputs{dir.write("text.mp4", "x\n"), dir.write("empty.mp4", ""),
                             dir.file("folder.mp4")};
    for (const QString &media : inputs) {
        SCOPED_TRACE(media.toStdString());
        ProbeRun p(media, 4);
        p.run.start();
        ASSERT_TRUE(p.run.wait_done());
        EXPECT_TRUE(p.finished.empty());
        EXPECT_TRUE(p.failed.empty());
        // One message per input, carrying the run's token and a text that is not empty.
        ASSERT_EQ(p.not_media.size(), 1u);
        EXPECT_EQ(p.not_media[0].first, 4);
        EXPECT_FALSE(p.not_media[0].second.isEmpty());
    }
}
