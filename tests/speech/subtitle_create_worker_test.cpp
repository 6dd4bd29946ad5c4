// The subtitle creation worker: real python3 with the stand-in runtime, the
// real ffprobe, a real thread for the cancel.

#include "speech/subtitle_create_worker.h"

#include "env_guard.h"
#include "media_fixtures.h"
#include "speech_test_util.h"
#include "standin_runtime.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>

using namespace purlo;
using namespace purlo::test;

namespace {

// Collects what a worker emits. The connections are direct, so each lambda runs in whichever
// thread emits, and the fields have no lock. The cancel test therefore reads them only after the
// worker's thread has ended. The lambdas hold this pointer, so the object must stay in place while
// the worker can still emit.
struct Signals
{
    QList<std::pair<int, QString>> progress;
    QStringList finished;
    QVariant languages;
    QStringList failed;
    int cancelled = 0;

    void watch(SubtitleCreateWorker &w)
    {
        QObject::connect(
            &w, &SubtitleCreateWorker::progress, &w,
            [this](int p, const QString &t) {
                progress.append({p, t});
            },
            Qt::DirectConnection);
        QObject::connect(
            &w, &SubtitleCreateWorker::finished, &w,
            [this](const QString &p, const QVariant &l) {
                finished << p;
                languages = l;
            },
            Qt::DirectConnection);
        QObject::connect(
            &w, &SubtitleCreateWorker::failed, &w, [this](const QString &m) { failed << m; },
            Qt::DirectConnection);
        QObject::connect(
            &w, &SubtitleCreateWorker::cancelled, &w, [this] { ++cancelled; },
            Qt::DirectConnection);
    }
};

// language and segments are written over whatever extra holds. A caller can add keys such as
// faster_whisper or all_language_probs but cannot change these two.
QJsonObject speech_fixture(QJsonObject extra = {})
{
    extra.insert("language", "en");
    extra.insert("segments", QJsonArray{QJsonObject{
                                 {"start", 0.2}, {"end", 0.9}, {"text", "Hello from the clip"}}});
    return extra;
}

// Works on a copy inside the runtime's folder, so a subtitle written beside the clip stays out of
// the fixture's own folder. With audio false the clip has a video track only.
QString media_in(const StandinRuntime &rt, bool audio = true)
{
    const QString source = media_fixture(audio ? video_audio_recipe(1.0) : video_only_recipe(1.0));
    const QString target = rt.dir().file("media/clip.mp4");
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::copy(source, target);
    return target;
}

// An unreadable file and an empty one both give empty bytes, so tests that need the difference ask
// QFileInfo::exists.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The SRT form of the one segment in speech_fixture: 0.2 s becomes 00:00:00,200 and 0.9 s becomes
// 00:00:00,900.
const QByteArray kCue = "1\n00:00:00,200 --> 00:00:00,900\nHello from the clip\n";

} // namespace

TEST(Speech_SubtitleCreateWorker, WritesTheSubtitleBesideTheMedia)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(speech_fixture({{"all_language_probs", QJsonArray{QJsonArray{"fr", 0.4}}}}));
    const QString media = media_in(rt);
    const QString out = rt.dir().file("media/clip.srt");
    SubtitleCreateWorker worker(media, out, "de");
    // The requested de is not kept: language reads en right after construction, the progress text
    // names English and the child's options carry en.
    EXPECT_EQ(worker.language, "en");
    Signals s;
    s.watch(worker);
    // Called directly, the worker runs in this thread and needs no event loop. All its signals
    // have been collected when run() returns.
    worker.run();
    ASSERT_TRUE(s.failed.isEmpty()) << s.failed.join("|").toStdString();
    EXPECT_EQ(s.finished, QStringList{out});
    EXPECT_EQ(s.languages.toStringList(), (QStringList{"en", "fr"}));
    EXPECT_EQ(read(out), kCue);
    // The number of steps in between is left open. Five entries are enough to make the first two
    // and the last two separate, valid indexes.
    ASSERT_GE(s.progress.size(), 5);
    EXPECT_EQ(s.progress.first(), std::make_pair(5, QString("Starting subtitle transcription...")));
    EXPECT_EQ(s.progress[1], std::make_pair(15, QString("Loading faster-whisper (English)...")));
    EXPECT_EQ(s.progress[s.progress.size() - 2],
              std::make_pair(90, QString("Finalizing subtitle file...")));
    EXPECT_EQ(s.progress.last(), std::make_pair(100, QString("Subtitle created.")));
    // A finished run must leave neither its work folder nor a process pointer behind.
    EXPECT_TRUE(rt.work_dirs("purlo_subs_").isEmpty());
    EXPECT_FALSE(worker.proc());
    const auto runs = rt.calls_of("faster_whisper", "transcribe");
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].value("options").toObject().value("language").toString(), "en");
    // The child reads the media file itself, not an extracted copy of its audio.
    EXPECT_TRUE(runs[0].value("audio").toString() == media);
}

TEST(Speech_SubtitleCreateWorker, MediaWithoutAudioMakesNoFolders)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(speech_fixture());
    const QString media = media_in(rt, false);
    // This folder does not exist beforehand. Its absence afterwards shows that the audio check
    // comes before any folder is made, and the empty call list shows that the speech package was
    // not used.
    const QString out = rt.dir().file("elsewhere/clip.srt");
    SubtitleCreateWorker worker(media, out, "en");
    Signals s;
    s.watch(worker);
    worker.run();
    EXPECT_EQ(s.failed, QStringList{"This media file does not contain an audio track, so subtitles "
                                    "cannot be created.\n\nFile: clip.mp4"});
    EXPECT_FALSE(QFileInfo::exists(rt.dir().file("elsewhere")));
    EXPECT_TRUE(rt.work_dirs("purlo_subs_").isEmpty());
    EXPECT_TRUE(rt.calls().isEmpty());
}

TEST(Speech_SubtitleCreateWorker, FailuresGiveTheirTexts)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    QStringList eight;
    for (int i = 1; i <= 8; ++i)
        eight << QStringLiteral("problem %1").arg(i);
    struct Case
    {
        const char *name;
        QJsonObject fixture;
        bool remove_python;
        QString text;
    };
    QJsonObject noisy{{"segments", QJsonArray()}};
    QJsonObject behaviour;
    behaviour.insert("print_lines", QJsonArray::fromStringList(eight));
    // The exit code outweighs the output: this child still prints its JSON result line and the run
    // counts as failed.
    behaviour.insert("exit_code", 1);
    noisy.insert("faster_whisper", behaviour);
    const QJsonObject silent{{"segments", QJsonArray()}};
    std::vector<Case> cases;
    // The message keeps the last six output lines. After eight problem lines and the JSON line,
    // those are problems 4 to 8 and the JSON.
    cases.push_back({"child exits 1", noisy, false,
                     "Subtitle transcription failed.\n\nproblem 4\nproblem 5\nproblem 6\n"
                     "problem 7\nproblem 8\n"
                     R"(__PURLO_JSON__{"languages": [], "segments_seen": 0, "cues_written": 0})"});
    // The child exits with 0 here, but the pass returns no output path for zero cues, and the
    // worker turns that into a failure.
    cases.push_back(
        {"no cues", silent, false, "Transcription completed but no .srt file was created."});
    // The pass starts no child without an interpreter. Its single tail line becomes the detail
    // under the usual heading.
    cases.push_back({"no interpreter", speech_fixture(), true,
                     "Subtitle transcription failed.\n\nfaster-whisper runtime not found"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StandinRuntime rt(c.fixture);
        if (c.remove_python)
            QFile::remove(rt.python());
        const QString media = media_in(rt);
        const QString out = rt.dir().file("made/clip.srt");
        SubtitleCreateWorker worker(media, out, "en");
        Signals s;
        s.watch(worker);
        worker.run();
        EXPECT_EQ(s.failed, QStringList{c.text});
        EXPECT_TRUE(s.finished.isEmpty());
        // The target's folder is made before the pass runs.
        EXPECT_TRUE(QFileInfo(rt.dir().file("made")).isDir());
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_TRUE(rt.work_dirs("purlo_subs_").isEmpty());
    }
}

TEST(Speech_SubtitleCreateWorker, CancelDuringThePassEndsChildAndGrandchild)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    // The child sleeps for 60 s and has a process of its own, so the cancel meets a running tree
    // and not one about to end.
    StandinRuntime rt(
        speech_fixture({{"faster_whisper", QJsonObject{{"sleep", 60}, {"grandchild", true}}}}));
    const QString media = media_in(rt);
    // The worker has no parent because moveToThread refuses an object that has one, which is why
    // it is deleted by hand at the end.
    auto *worker = new SubtitleCreateWorker(media, rt.dir().file("media/clip.srt"), "en");
    Signals s;
    s.watch(*worker);
    QThread thread;
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, worker, &SubtitleCreateWorker::run);
    thread.start();
    // The grandchild's pid file shows that the whole tree is up. Both pids are read before the
    // cancel so that the checks afterwards have something to look for.
    ASSERT_TRUE(wait_until([&] { return rt.pid_file("faster_whisper_grandchild") > 0; }));
    const qint64 child = rt.pid_file("faster_whisper_child");
    const qint64 grandchild = rt.pid_file("faster_whisper_grandchild");
    worker->cancel();
    // The child must be gone as soon as cancel() returns, so this check does not wait. The
    // grandchild and the worker's process pointer are given time.
    EXPECT_FALSE(process_alive(child));
    EXPECT_TRUE(wait_until([&] { return !process_alive(grandchild); }, 10000));
    EXPECT_TRUE(wait_until([&] { return !worker->proc(); }, 10000));
    thread.quit();
    // The signal counts below are written in the other thread, and the worker may be deleted from
    // this one only after that thread has ended. Going on after a failed wait would break both.
    ASSERT_TRUE(thread.wait(10000));
    // A cancelled run ends with exactly one cancelled signal and with neither failed nor finished.
    EXPECT_EQ(s.cancelled, 1);
    EXPECT_TRUE(s.failed.isEmpty());
    EXPECT_TRUE(s.finished.isEmpty());
    EXPECT_TRUE(rt.work_dirs("purlo_subs_").isEmpty());
    delete worker;
}

TEST(Speech_SubtitleCreateWorker, ExistingSubtitleGoesToTheTrash)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(speech_fixture());
    EnvGuard env;
    // The home trash lies under XDG_DATA_HOME, so this keeps the test out of the user's real trash
    // and makes the moved file easy to find.
    env.set("XDG_DATA_HOME", QFile::encodeName(rt.dir().file("xdg-data")));
    QDir().mkpath(rt.dir().file("xdg-data"));
    const QString media = media_in(rt);
    const QString out = rt.dir().file("media/clip.srt");
    {
        // The inner block closes the file, so its text is on disk before the worker looks at it.
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("unreadable old subtitle");
    }
    SubtitleCreateWorker worker(media, out, "en");
    Signals s;
    s.watch(worker);
    worker.run();
    ASSERT_TRUE(s.failed.isEmpty()) << s.failed.join("|").toStdString();
    EXPECT_EQ(read(out), kCue);
    EXPECT_EQ(read(rt.dir().file("xdg-data/Trash/files/clip.srt")), "unreadable old subtitle");
}

TEST(Speech_SubtitleCreateWorker, SubtitleThatCannotGoToTheTrashIsLeftUnchanged)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(speech_fixture());
    EnvGuard env;
    const QString blocker = rt.dir().write("not-a-folder", "x");
    // The variable names a plain file, so no Trash folder can be made below it and the move has to
    // fail.
    env.set("XDG_DATA_HOME", QFile::encodeName(blocker));
    const QString media = media_in(rt);
    const QString out = rt.dir().file("media/clip.srt");
    {
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    SubtitleCreateWorker worker(media, out, "en");
    Signals s;
    s.watch(worker);
    worker.run();
    ASSERT_EQ(s.failed.size(), 1);
    EXPECT_TRUE(s.failed[0].startsWith("Purlo could not move the existing subtitle file to the "
                                       "Trash, so it was left unchanged.\n\nTarget: " +
                                       out + "\n\n"))
        << s.failed[0].toStdString();
    EXPECT_GT(s.failed[0].size(), QString("...Target: \n\n").size() + out.size() + 60);
    // The new subtitle must not replace the old one when the old one could not be moved away.
    EXPECT_EQ(read(out), "old");
    EXPECT_TRUE(rt.work_dirs("purlo_subs_").isEmpty());
}

TEST(Speech_SubtitleCreateWorker, EmptyExistingFileIsReplacedInPlace)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    StandinRuntime rt(speech_fixture());
    EnvGuard env;
    const QString blocker = rt.dir().write("not-a-folder", "x");
    // The trash is blocked as in the test above, yet this run succeeds: a zero-byte file is
    // written over without being moved to the trash first.
    env.set("XDG_DATA_HOME", QFile::encodeName(blocker));
    const QString media = media_in(rt);
    const QString out = rt.dir().file("media/clip.srt");
    {
        QFile f(out);
        // Opening for writing is enough to create the zero-byte file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    SubtitleCreateWorker worker(media, out, "en");
    Signals s;
    s.watch(worker);
    worker.run();
    EXPECT_TRUE(s.failed.isEmpty());
    EXPECT_EQ(read(out), kCue);
}
