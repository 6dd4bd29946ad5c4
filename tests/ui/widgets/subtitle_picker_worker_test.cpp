/*
 * Checks the order and content of the signals a SubtitlePickerWorker sends while it looks for
 * subtitles beside and inside a movie. PickerRun turns the four signals into one list of event
 * strings, so a test can compare a whole run at once, and keeps the values of the finished signal
 * apart. The movie is made with ffmpeg for the tests that need one, and they stop early if that
 * fails. As with the load worker, the results are read after wait_done has returned.
 */
#include "worker_test_support.h"

#include "env_guard.h"
#include "media_fixtures.h"
#include "ui/widgets/subtitle_picker_worker.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// What arrived, in order: "progress:<text>", "finished", "failed:<text>", "cancelled".
struct PickerRun
{
    WorkerRun<SubtitlePickerWorker> run;
    QStringList events;
    // Filled in step with events, one token per signal, so a test can check that the token given
    // to the constructor comes back on all of them.
    std::vector<int> tokens;
    // This and the two lists below stay empty unless finished arrives.
    QString finished_path;
    QStringList sidecars;
    QVariantList embedded;

    PickerRun(const QString &video, int token, bool include_embedded = true)
        : run(new SubtitlePickerWorker(video, token, include_embedded))
    {
        auto *w = run.worker();
        QObject::connect(w, &SubtitlePickerWorker::progress, run.receiver(),
                         [this](int t, const QString &m) {
                             tokens.push_back(t);
                             events << QStringLiteral("progress:") + m;
                         });
        QObject::connect(
            w, &SubtitlePickerWorker::finished, run.receiver(),
            [this](int t, const QString &p, const QStringList &s, const QVariantList &e) {
                tokens.push_back(t);
                events << QStringLiteral("finished");
                finished_path = p;
                sidecars = s;
                embedded = e;
            });
        // The middle argument of failed is not recorded; the event holds the message alone.
        QObject::connect(w, &SubtitlePickerWorker::failed, run.receiver(),
                         [this](int t, const QString &, const QString &m) {
                             tokens.push_back(t);
                             events << QStringLiteral("failed:") + m;
                         });
        QObject::connect(w, &SubtitlePickerWorker::cancelled, run.receiver(), [this](int t) {
            tokens.push_back(t);
            events << QStringLiteral("cancelled");
        });
    }
};

// A 2 s MKV with an English and a French text track, and a sidecar beside it.
QString mkv_with_two_text_tracks(const TempDir &dir)
{
    const QString a =
        dir.write(QStringLiteral("a.srt"), "1\n00:00:00,500 --> 00:00:01,000\nOne\n\n");
    const QString b =
        dir.write(QStringLiteral("b.srt"), "1\n00:00:01,000 --> 00:00:01,500\nUn\n\n");
    // The base name matters: the sidecar written at the end is movie.srt, to match movie.mkv.
    const QString out = dir.file(QStringLiteral("movie.mkv"));
    // Input 0 is a generated test picture, inputs 1 and 2 are the two SRT files. The explicit maps
    // are needed because ffmpeg by default takes at most one subtitle stream. Their order makes
    // a.srt subtitle stream 0, tagged eng, and b.srt subtitle stream 1, tagged fra.
    const int rc =
        run_program(ffmpeg_path(), {QStringLiteral("-v"),
                                    QStringLiteral("error"),
                                    QStringLiteral("-f"),
                                    QStringLiteral("lavfi"),
                                    QStringLiteral("-i"),
                                    QStringLiteral("testsrc2=size=160x120:rate=25:duration=2"),
                                    QStringLiteral("-i"),
                                    a,
                                    QStringLiteral("-i"),
                                    b,
                                    QStringLiteral("-map"),
                                    QStringLiteral("0:v"),
                                    QStringLiteral("-map"),
                                    QStringLiteral("1"),
                                    QStringLiteral("-map"),
                                    QStringLiteral("2"),
                                    QStringLiteral("-c:v"),
                                    QStringLiteral("libx264"),
                                    QStringLiteral("-c:s"),
                                    QStringLiteral("srt"),
                                    QStringLiteral("-metadata:s:s:0"),
                                    QStringLiteral("language=eng"),
                                    QStringLiteral("-metadata:s:s:1"),
                                    QStringLiteral("language=fra"),
                                    out});
    // An empty path reports the failure, and the callers assert on it before they build a worker.
    if (rc != 0)
        return {};
    // Written last, when the movie exists. The directory then holds three SRT files, but a.srt and
    // b.srt do not share the movie's name and are not expected as sidecars.
    dir.write(QStringLiteral("movie.srt"), "1\n00:00:00,000 --> 00:00:01,000\nSide\n\n");
    return out;
}

} // namespace

TEST(SubtitlePickerWorker, ListsSidecarAndEmbeddedTracksWithProgressFirst)
{
    TempDir dir;
    const QString mkv = mkv_with_two_text_tracks(dir);
    ASSERT_FALSE(mkv.isEmpty());
    PickerRun p(mkv, 50);
    p.run.start();
    ASSERT_TRUE(p.run.wait_done());
    ASSERT_FALSE(p.events.isEmpty());
    // This has to hold before the next step, which cuts off the last event and treats the rest as
    // progress. On failure the joined events show what came instead.
    ASSERT_EQ(p.events.back(), QStringLiteral("finished")) << p.events.join('|').toStdString();
    EXPECT_EQ(p.events.count(QStringLiteral("finished")), 1);
    const QStringList progress = p.events.mid(0, p.events.size() - 1);
    // These are prefixes: the text after "Extracted embedded subtitle 1: " is left open. Two
    // tracks give six messages: one for the scan, two per track and one summary.
    const QStringList expected_starts{
        QStringLiteral("progress:Scanning embedded subtitles in media..."),
        QStringLiteral("progress:Extracting embedded subtitle 1..."),
        QStringLiteral("progress:Extracted embedded subtitle 1: "),
        QStringLiteral("progress:Extracting embedded subtitle 2..."),
        QStringLiteral("progress:Extracted embedded subtitle 2: "),
        QStringLiteral("progress:Embedded subtitle tracks found: 2 total, 2 text/candidate"),
    };
    // Equal sizes are asserted first, so the loop can index both lists.
    ASSERT_EQ(progress.size(), expected_starts.size()) << progress.join('|').toStdString();
    for (int i = 0; i < progress.size(); ++i)
        EXPECT_TRUE(progress[i].startsWith(expected_starts[i])) << progress[i].toStdString();

    EXPECT_EQ(p.finished_path, mkv);
    // The list must hold movie.srt and nothing else, which also shows that a.srt and b.srt were
    // passed over.
    EXPECT_EQ(p.sidecars, QStringList{dir.file(QStringLiteral("movie.srt"))});
    ASSERT_EQ(p.embedded.size(), 2);
    for (const QVariant &item : p.embedded) {
        const QVariantMap m = item.toMap();
        EXPECT_TRUE(m.value(QStringLiteral("selectable")).toBool());
        // The extracted tracks must still be on disk after the worker has finished, since the
        // receiver gets paths and not the text.
        EXPECT_TRUE(QFileInfo::exists(m.value(QStringLiteral("path")).toString()));
    }
    for (int t : p.tokens)
        EXPECT_EQ(t, 50);
}

TEST(SubtitlePickerWorker, WithoutEmbeddedTracksThereIsNoProgress)
{
    TempDir dir;
    const QString mkv = mkv_with_two_text_tracks(dir);
    ASSERT_FALSE(mkv.isEmpty());
    // With false as the third argument the embedded tracks are skipped, and with them all progress
    // messages; the sidecar search still runs and finds movie.srt.
    PickerRun p(mkv, 51, false);
    p.run.start();
    ASSERT_TRUE(p.run.wait_done());
    EXPECT_EQ(p.events, QStringList{QStringLiteral("finished")});
    EXPECT_EQ(p.sidecars.size(), 1);
    EXPECT_TRUE(p.embedded.isEmpty());
}

TEST(SubtitlePickerWorker, CancelledBeforeRunSaysCancelled)
{
    // The path does not exist, yet the expected event is cancelled and not failed: a cancel made
    // before the start wins over any problem with the movie. Unlike the load worker, this one
    // reports its cancel.
    PickerRun p(QStringLiteral("/no/such/movie.mkv"), 52);
    p.run.worker()->cancel();
    p.run.start();
    ASSERT_TRUE(p.run.wait_done());
    EXPECT_EQ(p.events, QStringList{QStringLiteral("cancelled")});
    EXPECT_EQ(p.tokens, std::vector<int>{52});
}

TEST(SubtitlePickerWorker, CancelDuringAnExtractionEndsFfmpegAndTheRun)
{
    TempDir dir;
    // The movie is made before the tool override is set below, because that step needs an ffmpeg
    // that does its work and does not just sleep.
    const QString mkv = mkv_with_two_text_tracks(dir);
    ASSERT_FALSE(mkv.isEmpty());
    // The tool and its pid file get a directory of their own, away from the movie and its sidecar.
    TempDir tools;
    const QString pid_file = tools.file(QStringLiteral("pids"));
    write_sleeping_tool(tools.path(), QStringLiteral("ffmpeg"), pid_file);
    EnvGuard env;
    env.set(kToolOverrideEnv, tools.path().toUtf8());

    PickerRun p(mkv, 53);
    p.run.start();
    // Two ids in the file mean the sleeping tool is up, so the cancel lands in the middle of the
    // first extraction.
    ASSERT_TRUE(QTest::qWaitFor([&] { return read_pids(pid_file).size() >= 2; }, 10000));
    const QList<qint64> pids = read_pids(pid_file);
    p.run.worker()->cancel();
    // The processes themselves must end, not just the worker; the ids were read before the cancel
    // for this check.
    EXPECT_TRUE(all_ended_within(pids, kTreeEndMs));
    ASSERT_TRUE(p.run.wait_done(5000));
    // The first extraction was announced but has no "Extracted" message, and track 2 is never
    // begun: the cancel ends the whole run, not just the current track.
    EXPECT_EQ(p.events,
              (QStringList{QStringLiteral("progress:Scanning embedded subtitles in media..."),
                           QStringLiteral("progress:Extracting embedded subtitle 1..."),
                           QStringLiteral("cancelled")}));
    for (int t : p.tokens)
        EXPECT_EQ(t, 53);
}
