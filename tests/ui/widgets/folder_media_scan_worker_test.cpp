/*
 * Runs the folder scan on small temp folders and compares the signals it sends with the files put
 * there. Each test goes through scan, which waits for the worker to end and returns what was
 * received. The token differs from test to test and has to come back unchanged with the result. A
 * readable root gives one finished signal, a root that is no folder gives one failed signal, and a
 * cancelled scan gives neither.
 */
#include "child_case.h"
#include "file_links.h"
#include "folder_access.h"
#include "worker_test_support.h"

#include "model/python_semantics.h"
#include "ui/widgets/folder_media_scan_worker.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Keeps every signal rather than the last one, so a test can tell one report from two. The int is
// the token that came with the signal.
struct ScanOutcome
{
    std::vector<std::pair<int, QStringList>> finished;
    std::vector<std::pair<int, QString>> failed;
};

ScanOutcome scan(const QString &root, int token, bool cancel_first = false)
{
    // Declared before run, so it is still there for the lambdas, which hold it by reference, until
    // run is gone.
    ScanOutcome out;
    WorkerRun<FolderMediaScanWorker> run(new FolderMediaScanWorker(root, token));
    QObject::connect(run.worker(), &FolderMediaScanWorker::finished, run.receiver(),
                     [&](int t, const QStringList &p) { out.finished.emplace_back(t, p); });
    QObject::connect(run.worker(), &FolderMediaScanWorker::failed, run.receiver(),
                     [&](int t, const QString &m) { out.failed.emplace_back(t, m); });
    // Cancelling before the start makes the case independent of how fast the scan is.
    if (cancel_first)
        run.worker()->cancel();
    run.start();
    // An ASSERT cannot be used here, because it returns without a value and this function has to
    // return one.
    EXPECT_TRUE(run.wait_done());
    return out;
}

} // namespace

// Where letter case counts, two clips and six other files remain once the link and its target are
// taken out, so eight entries are expected; where case folds there is one clip and seven entries.
// The bare ".mp4" and "notes.txt" are not listed.
TEST(FolderMediaScanWorker, ListsEachMediaFileOnceSortedCaseFolded)
{
    TempDir dir;
    const QString root = dir.path();
    for (const char *name :
         {"Movie.MP4", ".mp4", "clip.mp4.", "A.mp4", "b.mkv", "Clip.mp4", "clip.mp4", "notes.txt",
          "target.mp4", "sub/Straße.mp4", "sub/Strasst.mp4", "sub/deeper/x.wav"})
        dir.write(QString::fromUtf8(name), "x");
    const QString link = dir.file(QStringLiteral("link.mp4"));
    const QString target = dir.file(QStringLiteral("target.mp4"));
    // The second link points from sub back to the root, so a scan that followed it blindly would
    // meet the same files again. Without links the other checks still run.
    const bool links =
        make_symlink(target, link) && make_symlink(root, dir.file(QStringLiteral("sub/loop")));
    // Where names fold letter case (Windows) "Clip.mp4" and "clip.mp4" are
    // one file, as "clip.mp4." is there too.
    QStringList clips;
    for (const QString &name : QDir(root).entryList(QDir::Files | QDir::Hidden))
        if (name.compare(QStringLiteral("clip.mp4"), Qt::CaseInsensitive) == 0)
            clips << dir.file(name);

    const ScanOutcome out = scan(root, 60);
    ASSERT_TRUE(out.failed.empty()) << out.failed[0].second.toStdString();
    ASSERT_EQ(out.finished.size(), 1u);
    EXPECT_EQ(out.finished[0].first, 60);
    QStringList found = out.finished[0].second;

    // The link and its target are one file, listed under the entry met first.
    EXPECT_EQ(found.count(link) + found.count(target), 1);
    // Either name may be the one listed, so both are removed before the checks by position.
    found.removeAll(link);
    found.removeAll(target);

    // Clip.mp4 and clip.mp4 fold alike: both are listed, in enumeration order.
    ASSERT_EQ(found.size(), 6 + clips.size()) << found.join(u'|').toStdString();
    EXPECT_EQ(found[0], dir.file(QStringLiteral("A.mp4")));
    EXPECT_EQ(found[1], dir.file(QStringLiteral("b.mkv")));
    // Index of the first entry behind the clips: 4 with two clips, 3 with one.
    const qsizetype after = 2 + clips.size();
    // Compared as sets, because the order in which a folder yields its entries depends on the file
    // system.
    EXPECT_TRUE(QSet<QString>(found.begin() + 2, found.begin() + after) ==
                QSet<QString>(clips.begin(), clips.end()));
    EXPECT_EQ(found[after], dir.file(QStringLiteral("Movie.MP4")));
    EXPECT_EQ(found[after + 1], dir.file(QStringLiteral("sub/deeper/x.wav")));
    // ß sorts as ss: before "Strasst", although its code point is above 't'.
    EXPECT_EQ(found[after + 2], dir.file(QString::fromUtf8("sub/Straße.mp4")));
    EXPECT_EQ(found[after + 3], dir.file(QStringLiteral("sub/Strasst.mp4")));
    if (!links)
        GTEST_SKIP() << "the link half: " << kNoSymlinkReason;
}

// Finding nothing is a success with an empty list, not a failure.
TEST(FolderMediaScanWorker, AFolderWithoutMediaFinishesEmpty)
{
    TempDir dir;
    dir.write(QStringLiteral("readme.txt"), "x");
    const ScanOutcome out = scan(dir.path(), 61);
    ASSERT_EQ(out.finished.size(), 1u);
    EXPECT_EQ(out.finished[0], std::make_pair(61, QStringList()));
}

TEST(FolderMediaScanWorker, UnlistableFoldersAreSkipped)
{
    // Root lists every folder: the case runs in a child without that right.
    if (!case_runs_in_child(drop_file_privileges))
        return;
    TempDir dir;
    dir.write(QStringLiteral("ok.mp4"), "x");
    dir.write(QStringLiteral("closed/hidden.mp4"), "x");
    const QString closed = dir.file(QStringLiteral("closed"));
    ASSERT_TRUE(deny_folder_right(closed, FolderRight::List));
    // The denial may have no effect on some systems. The test then skips with the reason, after
    // giving the rights back.
    if (const auto why = unheld_denial(closed, FolderRight::List)) {
        restore_folder_rights(closed);
        GTEST_SKIP() << *why;
    }
    const ScanOutcome out = scan(dir.path(), 62);
    // Comes before the checks, since a failed ASSERT leaves the test at once and would leave the
    // folder closed.
    restore_folder_rights(closed);
    ASSERT_EQ(out.finished.size(), 1u);
    EXPECT_EQ(out.finished[0].second, QStringList{dir.file(QStringLiteral("ok.mp4"))});
}

TEST(FolderMediaScanWorker, CancelledScanSaysNothing)
{
    TempDir dir;
    dir.write(QStringLiteral("a.mp4"), "x");
    const ScanOutcome out = scan(dir.path(), 63, true);
    EXPECT_TRUE(out.finished.empty());
    EXPECT_TRUE(out.failed.empty());
}

// An existing plain file and a missing path are treated alike: one failed signal with the token
// and some message, whose wording is left open.
TEST(FolderMediaScanWorker, ARootThatIsNoFolderFails)
{
    TempDir dir;
    const QString file = dir.write(QStringLiteral("a.mp4"), "x");
    for (const QString &root : {file, dir.file(QStringLiteral("missing"))}) {
        const ScanOutcome out = scan(root, 64);
        EXPECT_TRUE(out.finished.empty());
        ASSERT_EQ(out.failed.size(), 1u);
        EXPECT_EQ(out.failed[0].first, 64);
        EXPECT_FALSE(out.failed[0].second.isEmpty());
    }
}
