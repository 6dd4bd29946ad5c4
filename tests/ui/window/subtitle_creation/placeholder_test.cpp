// The recovery's empty placeholder and its fallback path.

#include "subcreate_world.h"
#include "under_wine.h"

#include "model/app_constants.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#ifdef Q_OS_WIN
#include <QDirIterator>
#include <QUuid>

#include <windows.h>
#endif

using namespace purlo;
using namespace purlo::test;

#ifdef Q_OS_WIN
namespace {

// Wine keeps the bin in the freedesktop trash of the XDG_DATA_HOME it started
// with (`data`, read before a test changes it), and deletes a file outright
// when that trash does not exist, so it is made first, as a desktop has it.
void make_wines_trash(const QString &data)
{
    if (!purlo::test::running_under_wine() || !data.startsWith('/'))
        return;
    for (const char *sub : {"Trash/files", "Trash/info"})
        QDir().mkpath("Z:" + data + "/" + sub);
}

// A file named `name` anywhere in the bin (Windows' own, or Wine's trash), or empty.
QString find_in_recycle_bin(const QString &name, const QString &data)
{
    QStringList folders;
    for (const QFileInfo &drive : QDir::drives())
        folders << drive.absoluteFilePath() + "$Recycle.Bin";
    if (data.startsWith('/'))
        folders << "Z:" + data + "/Trash";
    for (const QString &folder : folders) {
        QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        if (it.hasNext())
            return it.next();
    }
    return {};
}

} // namespace
#endif

TEST(SubtitleCreation_Placeholder, FallbackPathIsStableAndSafe)
{
    // The hash is of the absolute media path, which on Windows has a drive.
#ifdef Q_OS_WIN
    const QString folder = "C:/srv/media/", digest = "d642ff8b6c";
#else
    const QString folder = "/srv/media/", digest = "97bf34e7f6";
#endif
    const QString expected =
        QDir(APP_DATA_DIR()).filePath("placeholder_subtitles/My_Clip_1." + digest + ".srt");
    EXPECT_EQ(SubtitleCreation::_empty_subtitle_fallback_path(folder + "My Clip (1).mp4",
                                                              folder + "My Clip (1).srt"),
              expected);
    EXPECT_NE(SubtitleCreation::_empty_subtitle_fallback_path("/a/clip.mp4", "/a/clip.srt"),
              SubtitleCreation::_empty_subtitle_fallback_path("/b/clip.mp4", "/b/clip.srt"));
}

TEST(SubtitleCreation_Placeholder, WrittenAtTheTargetOrTheFallback)
{
    SubcreateWorld world;
    const QString media = world.rt.dir().write("media/clip.mp4", "x");
    const QString target = world.rt.dir().file("media/clip.srt");
    EXPECT_EQ(SubtitleCreation::create_empty_subtitle_placeholder(media, target), target);
    EXPECT_EQ(QFileInfo(target).size(), 0);

    // A target under a regular file: the fallback in the data folder.
    const QString blocked = world.rt.dir().write("blocker", "x") + "/clip.srt";
    const QString fallback = SubtitleCreation::_empty_subtitle_fallback_path(media, blocked);
    QFile::remove(fallback);
    EXPECT_EQ(SubtitleCreation::create_empty_subtitle_placeholder(media, blocked), fallback);
    EXPECT_EQ(QFileInfo(fallback).size(), 0);
    QFile::remove(fallback);
}

TEST(SubtitleCreation_Placeholder, ExistingSubtitleGoesToTheTrashFirst)
{
#ifdef Q_OS_WIN
    const QString wines_data = qEnvironmentVariable("XDG_DATA_HOME");
#endif
    SubcreateWorld world;
#ifdef Q_OS_WIN
    // The Recycle Bin is shared: a name of this run's own finds the file there.
    const QString stem = "clip " + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The bin is Wine's trash of the XDG_DATA_HOME it started with.
    world.env.set("XDG_DATA_HOME", QFile::encodeName(wines_data));
    make_wines_trash(wines_data);
#else
    const QString stem = "clip";
#endif
    const QString media = world.rt.dir().write("media/" + stem + ".mp4", "x");
    const QString target = world.rt.dir().write("media/" + stem + ".srt", "old cues");
    EXPECT_EQ(SubtitleCreation::create_empty_subtitle_placeholder(media, target), target);
    EXPECT_EQ(QFileInfo(target).size(), 0);
#ifdef Q_OS_WIN
    const QString binned = find_in_recycle_bin(stem + ".srt", wines_data);
    ASSERT_FALSE(binned.isEmpty());
    EXPECT_EQ(read_file(binned), "old cues");
    QFile::remove(binned);
#else
    EXPECT_EQ(read_file(world.rt.dir().file("xdg-data/Trash/files/clip.srt")), "old cues");
#endif
}

TEST(SubtitleCreation_Placeholder, SubtitleThatCannotGoToTheTrashStaysAndTheFallbackIsWritten)
{
    SubcreateWorld world;
    const QString media = world.rt.dir().write("media/clip.mp4", "x");
    const QString target = world.rt.dir().write("media/clip.srt", "old cues");
#ifdef Q_OS_WIN
    // A subtitle another program holds open cannot be moved to the bin.
    const HANDLE held =
        CreateFileW(QDir::toNativeSeparators(target).toStdWString().c_str(), GENERIC_READ,
                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
    world.env.set("XDG_DATA_HOME", QFile::encodeName(world.rt.dir().write("not-a-folder", "x")));
#endif
    const QString fallback = SubtitleCreation::_empty_subtitle_fallback_path(media, target);
    QFile::remove(fallback);
    EXPECT_EQ(SubtitleCreation::create_empty_subtitle_placeholder(media, target), fallback);
#ifdef Q_OS_WIN
    CloseHandle(held);
#endif
    EXPECT_EQ(read_file(target), "old cues");
    EXPECT_TRUE(QFileInfo::exists(fallback));
    QFile::remove(fallback);
    // An empty file is replaced in place, without the Trash.
    const QString empty = world.rt.dir().write("media/other.srt", "");
    EXPECT_EQ(SubtitleCreation::create_empty_subtitle_placeholder(media, empty), empty);
}

TEST(SubtitleCreation_Placeholder, StandaloneRecoveryShowsThePathsAndEnablesLate)
{
    SubcreateWorld world;
    const QString media = world.rt.dir().write("media/clip.mp4", "x");
    const QString target = world.rt.dir().file("media/clip.srt");
    world.dialogs->queueHandler([&](const DialogPrompt &p, QDialog *d) {
        EXPECT_EQ(p.title, "Subtitle creation failed");
        d->show();
        auto *paths = d->findChild<QLabel *>("recovery_paths");
        EXPECT_TRUE(paths && paths->text().startsWith("Preferred subtitle path:\n" + target +
                                                      "\n\nFallback subtitle path if needed:\n"));
        QPushButton *proceed = nullptr;
        for (QPushButton *b : d->findChildren<QPushButton *>())
            if (b->text() == "Proceed anyway")
                proceed = b;
        EXPECT_FALSE(proceed->isEnabled());
        QTest::mouseClick(proceed, Qt::LeftButton);
        EXPECT_EQ(d->result(), 0);
        QTest::qWait(600);
        EXPECT_TRUE(proceed->isEnabled());
        QTest::mouseClick(proceed, Qt::LeftButton);
        return QVariant(d->result());
    });
    EXPECT_EQ(show_subtitle_creation_recovery_dialog(*world.dialogs, &world.w(), "", media, target),
              "proceed");
    // Closed without a button: skip.
    world.dialogs->queueHandler([](const DialogPrompt &, QDialog *d) {
        EXPECT_EQ(d->findChild<QLabel *>("recovery_paths"), nullptr);
        return QVariant(int(QDialog::Rejected));
    });
    EXPECT_EQ(show_subtitle_creation_recovery_dialog(*world.dialogs, &world.w(), "boom"), "skip");
}
