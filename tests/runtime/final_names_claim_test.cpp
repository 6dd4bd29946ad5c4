// The hold on an export's final names: a second claim on one of them waits
// while the first is held, by this process or another, and gets it at once
// when the holder lets go or is killed; a stop ends the wait with none; two
// claims of overlapping names never wait on each other; nothing is written
// beside the user's files.

#include "runtime/final_names_claim.h"

#include "child_case.h"
#include "temp_dir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace purlo;
using namespace purlo::test;

namespace {

// A claim that gives up after `ms`.
std::unique_ptr<FinalNamesClaim> take_within(const QStringList &names, int ms,
                                             bool *waited = nullptr)
{
    const QDeadlineTimer deadline(ms);
    return FinalNamesClaim::take(
        names, [&deadline] { return deadline.hasExpired(); },
        [waited](const QString &) {
            if (waited)
                *waited = true;
        });
}

// Another process holding `name` until the file `release` exists (or for good, if killed).
struct OtherHolder
{
    QProcess p;
    OtherHolder(const QString &name, const QString &release)
    {
        QProcessEnvironment e;
        e.insert("PURLO_TEST_CLAIM_NAME", name);
        e.insert("PURLO_TEST_CLAIM_RELEASE", release);
        start_child_case(p, e);
        EXPECT_TRUE(p.waitForStarted(20000));
        QDeadlineTimer deadline(60000);
        QByteArray said;
        while (!said.contains("held") && !deadline.hasExpired() &&
               p.state() == QProcess::Running) {
            p.waitForReadyRead(50);
            said += p.readAll();
        }
        EXPECT_TRUE(said.contains("held")) << said.toStdString();
    }
    ~OtherHolder()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(20000);
        }
    }
};

// The other process's part: hold, say so, wait for the release.
bool holds_for_parent()
{
    if (!in_child_case())
        return false;
    const auto claim = FinalNamesClaim::take({qEnvironmentVariable("PURLO_TEST_CLAIM_NAME")}, {});
    EXPECT_TRUE(claim && claim->unheld_reasons().isEmpty());
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    QDeadlineTimer deadline(120000);
    while (!QFile::exists(qEnvironmentVariable("PURLO_TEST_CLAIM_RELEASE")) &&
           !deadline.hasExpired())
        QThread::msleep(10);
    return true;
}

} // namespace

TEST(Runtime_FinalNamesClaim, ASecondClaimWaitsWhileTheFirstIsHeldAndGetsItWhenLetGo)
{
    if (holds_for_parent())
        return;
    enum class Holder { ThisProcess, OtherProcess, OtherProcessKilled };
    const struct
    {
        const char *name;
        Holder holder;
    } cases[] = {
        {"another claim of this process", Holder::ThisProcess},
        {"another process", Holder::OtherProcess},
        {"another process, killed while it holds", Holder::OtherProcessKilled},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        TempDir d, signals_dir, other_folder;
        const QString media = d.file("clip_1.mp4");
        const QString subtitle = d.file("clip_1.srt");
        std::unique_ptr<FinalNamesClaim> first;
        std::unique_ptr<OtherHolder> other;
        if (k.holder == Holder::ThisProcess)
            first = FinalNamesClaim::take({subtitle}, {});
        else
            other = std::make_unique<OtherHolder>(subtitle, signals_dir.file("release"));

        // Held: a claim of the pair waits, told so, and a stop ends it with none.
        bool waited = false;
        EXPECT_EQ(take_within({media, subtitle}, 300, &waited), nullptr);
        EXPECT_TRUE(waited);
        EXPECT_EQ(FinalNamesClaim::try_take(subtitle), nullptr);
        // A name in another folder is free meanwhile.
        EXPECT_NE(FinalNamesClaim::try_take(other_folder.file("clip_1.srt")), nullptr);

        // The holder lets go (or dies) while a claim waits: it gets both names.
        std::atomic<bool> got{false};
        std::thread waiter([&] {
            const auto claim = take_within({subtitle, media}, 60000);
            got = claim != nullptr;
        });
        QThread::msleep(200);
        EXPECT_FALSE(got.load());
        QElapsedTimer since;
        since.start();
        if (k.holder == Holder::ThisProcess) {
            first.reset();
        } else if (k.holder == Holder::OtherProcess) {
            QFile(signals_dir.file("release")).open(QIODevice::WriteOnly);
            EXPECT_TRUE(other->p.waitForFinished(60000));
        } else {
            other->p.kill();
            EXPECT_TRUE(other->p.waitForFinished(60000));
        }
        waiter.join();
        EXPECT_TRUE(got.load());
        EXPECT_LT(since.elapsed(), 30000);
        // Nothing was ever written beside the user's files.
        EXPECT_EQ(QDir(d.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{})
            << k.name;
    }
}

// Exports of overlapping pairs, named in either order, at once: none waits
// on another for good, and each holds its names alone.
TEST(Runtime_FinalNamesClaim, OverlappingClaimsAtOnceNeverWaitOnEachOther)
{
    TempDir d;
    // In three folders: on Linux a claim holds a name's folder.
    for (const char *folder : {"a", "b", "c"})
        QDir().mkpath(d.file(folder));
    const QStringList names = {d.file("a/x.mp4"), d.file("b/x.srt"), d.file("c/y.srt")};
    const QList<QStringList> claims = {{names[0], names[1]}, {names[1], names[0]},
                                       {names[2], names[1]}, {names[1], names[2]}};
    std::atomic<int> inside_a_srt{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const auto claim = take_within(claims[(t + round) % claims.size()], 60000);
                if (!claim)
                    return;
                if (inside_a_srt.fetch_add(1) != 0)
                    overlapped = true;
                QThread::usleep(200);
                inside_a_srt.fetch_sub(1);
            }
            ended.fetch_add(1);
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(ended.load(), 8);
    EXPECT_FALSE(overlapped.load());
}
