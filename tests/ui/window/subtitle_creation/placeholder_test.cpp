// The recovery's empty placeholder and its fallback path.

#include "subcreate_world.h"

#include "model/app_constants.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace purlo;
using namespace purlo::test;

TEST(SubtitleCreation_Placeholder, FallbackPathIsStableAndSafe)
{
    const QString expected =
        QDir(APP_DATA_DIR()).filePath("placeholder_subtitles/My_Clip_1.97bf34e7f6.srt");
    EXPECT_EQ(SubtitleCreation::_empty_subtitle_fallback_path("/srv/media/My Clip (1).mp4",
                                                              "/srv/media/My Clip (1).srt"),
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
    SubcreateWorld world;
    const QString media = world.rt.dir().write("media/clip.mp4", "x");
    const QString target = world.rt.dir().write("media/clip.srt", "old cues");
    EXPECT_EQ(SubtitleCreation::create_empty_subtitle_placeholder(media, target), target);
    EXPECT_EQ(QFileInfo(target).size(), 0);
    EXPECT_EQ(read_file(world.rt.dir().file("xdg-data/Trash/files/clip.srt")), "old cues");
}

TEST(SubtitleCreation_Placeholder, SubtitleThatCannotGoToTheTrashStaysAndTheFallbackIsWritten)
{
    SubcreateWorld world;
    world.env.set("XDG_DATA_HOME", QFile::encodeName(world.rt.dir().write("not-a-folder", "x")));
    const QString media = world.rt.dir().write("media/clip.mp4", "x");
    const QString target = world.rt.dir().write("media/clip.srt", "old cues");
    const QString fallback = SubtitleCreation::_empty_subtitle_fallback_path(media, target);
    QFile::remove(fallback);
    EXPECT_EQ(SubtitleCreation::create_empty_subtitle_placeholder(media, target), fallback);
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
