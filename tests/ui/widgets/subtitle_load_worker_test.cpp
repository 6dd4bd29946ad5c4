/*
 * Runs a SubtitleLoadWorker on a background run and checks which of its two result signals
 * arrives, with which token and values. LoadRun starts nothing by itself: it connects the signals
 * and stores what they bring, so a test calls start, waits for the end and then reads the stored
 * lists. Input files are written to a temporary directory, and for the cancel test a sleeping tool
 * named ffmpeg takes the place of the converter.
 */
#include "worker_test_support.h"

#include "env_guard.h"
#include "services/app_log.h"
#include "ui/widgets/subtitle_load_worker.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// The connections capture this, so a LoadRun has to stay at the address where it was built for as
// long as signals may arrive.
struct LoadRun
{
    WorkerRun<SubtitleLoadWorker> run;
    std::vector<std::tuple<int, QString, QString, std::vector<SrtCue>>> finished;
    std::vector<std::pair<int, QString>> failed;

    LoadRun(const QString &path, int token) : run(new SubtitleLoadWorker(path, token))
    {
        QObject::connect(
            run.worker(), &SubtitleLoadWorker::finished, run.receiver(),
            [this](int t, const QString &src, const QString &srt, const std::vector<SrtCue> &c) {
                finished.emplace_back(t, src, srt, c);
            });
        QObject::connect(run.worker(), &SubtitleLoadWorker::failed, run.receiver(),
                         [this](int t, const QString &m) { failed.emplace_back(t, m); });
    }
};

// Sends the app log to a file in its own temporary directory. dir must be declared before path,
// which is built from it, and the destructor body resets the override while the directory still
// exists.
struct LogRedirect
{
    TempDir dir;
    QString path = dir.file(QStringLiteral("app.log"));
    LogRedirect() { _override_app_log_file_path_for_tests(path); }
    ~LogRedirect() { _override_app_log_file_path_for_tests(QString()); }
    QByteArray text() const
    {
        // The log's handle is closed before the file is read. A log file that was never created
        // cannot be opened and so counts as empty text.
        _close_app_log_text_handle();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST(SubtitleLoadWorker, PlainSrtLoadsAsItIs)
{
    TempDir dir;
    const QString srt =
        dir.write(QStringLiteral("a.srt"), "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n");
    LoadRun l(srt, 30);
    l.run.start();
    ASSERT_TRUE(l.run.wait_done());
    ASSERT_EQ(l.finished.size(), 1u);
    const auto &[token, src, parsed, cues] = l.finished[0];
    EXPECT_EQ(token, 30);
    EXPECT_EQ(src, srt);
    EXPECT_EQ(parsed, srt);
    // Cue times are in seconds, so 00:00:02,500 becomes 2.5.
    EXPECT_EQ(cues, (std::vector<SrtCue>{{1.0, 2.5, QStringLiteral("Hello")}}));
}

TEST(SubtitleLoadWorker, WebVttNamedSrtIsConvertedToAnotherFile)
{
    TempDir dir;
    const QString vtt = dir.write(QStringLiteral("b.srt"), "WEBVTT\n\n00:00:01.000 --> "
                                                           "00:00:02.000\nFirst\n\n00:00:03.000 "
                                                           "--> 00:00:04.500\nSecond\n\n");
    LoadRun l(vtt, 31);
    l.run.start();
    ASSERT_TRUE(l.run.wait_done());
    ASSERT_EQ(l.finished.size(), 1u);
    EXPECT_TRUE(l.failed.empty());
    const auto &[token, src, parsed, cues] = l.finished[0];
    EXPECT_EQ(token, 31);
    EXPECT_EQ(src, vtt);
    // The content decides, not the name: an .srt that starts with WEBVTT is converted, so the
    // parsed path differs from the source path, which is still reported unchanged.
    EXPECT_NE(parsed, vtt);
    EXPECT_TRUE(QFileInfo::exists(parsed));
    EXPECT_EQ(cues, (std::vector<SrtCue>{{1.0, 2.0, QStringLiteral("First")},
                                         {3.0, 4.5, QStringLiteral("Second")}}));
}

TEST(SubtitleLoadWorker, MissingFileFailsWithItsPathUnlogged)
{
    LogRedirect log;
    TempDir dir;
    const QString missing = dir.file(QStringLiteral("gone.srt"));
    LoadRun l(missing, 32);
    l.run.start();
    ASSERT_TRUE(l.run.wait_done());
    EXPECT_TRUE(l.finished.empty());
    ASSERT_EQ(l.failed.size(), 1u);
    // The failure message is the bare path.
    EXPECT_EQ(l.failed[0], std::make_pair(32, missing));
    EXPECT_TRUE(log.text().isEmpty());
}

TEST(SubtitleLoadWorker, CancelledBeforeRunSaysNothing)
{
    TempDir dir;
    LoadRun l(dir.write(QStringLiteral("a.srt"), "1\n00:00:01,000 --> 00:00:02,000\nx\n\n"), 33);
    // The cancel comes before the start, yet the run still has to end by itself, with neither
    // signal sent.
    l.run.worker()->cancel();
    l.run.start();
    ASSERT_TRUE(l.run.wait_done());
    EXPECT_TRUE(l.finished.empty() && l.failed.empty());
}

TEST(SubtitleLoadWorker, CancelEndsARunningConversionAndSaysNothing)
{
    TempDir dir;
    const QString pid_file = dir.file(QStringLiteral("pids"));
    write_sleeping_tool(dir.path(), QStringLiteral("ffmpeg"), pid_file);
    EnvGuard env;
    env.set(kToolOverrideEnv, dir.path().toUtf8());
    const QString ass = dir.write(QStringLiteral("c.ass"), "[Script Info]\nScriptType: v4.00+\n");
    LoadRun l(ass, 34);
    l.run.start();
    // Waiting for two process ids makes sure the tool is really running, so the cancel meets a
    // conversion in progress.
    ASSERT_TRUE(QTest::qWaitFor([&] { return read_pids(pid_file).size() >= 2; }, 10000));
    const QList<qint64> pids = read_pids(pid_file);
    QElapsedTimer clock;
    clock.start();
    l.run.worker()->cancel();
    EXPECT_TRUE(all_ended_within(pids, kTreeEndMs));
    ASSERT_TRUE(l.run.wait_done(5000));
    // The clock started just before the cancel, so the 3 s limit covers both the end of the
    // processes and the end of the worker.
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_TRUE(l.finished.empty() && l.failed.empty());
}
