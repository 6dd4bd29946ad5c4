// What the shown window says and shows about the media in it: the empty
// preview's hint, the preview's background, the Media and Subs lines with a
// very long name, and where the pickers open when given no folder.

#include "../playback/playback_world.h"

#include "model/app_constants.h"
#include "ui/window/shell/window_dialogs.h"

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace purlo;
using namespace purlo::test;

// The hint asks for a file only while there is none; with one in, the area
// around or instead of the picture (an audio-only source) is dark, not white.
TEST(Shell_MediaTexts, TheHintGoesAndThePreviewIsDarkOnceAFileIsIn)
{
    PlaybackWorld world;
    world.show();
    QLabel *hint = world.s().lbl_drop_hint;
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(),
              QStringLiteral("Upload a media file. Subtitle will be auto-detected or selected."));
    const auto centre_colour = [&world] {
        QWidget *view = world.s().video_view;
        return view->grab().toImage().pixelColor(view->width() / 2, view->height() / 2);
    };
    world.load(60000, false);
    pump_for(50);
    EXPECT_FALSE(hint->isVisible());
    EXPECT_LT(centre_colour().lightness(), 40) << "audio-only preview";
    world.player().setSource(QUrl());
    pump_for(50);
    EXPECT_TRUE(hint->isVisible());
}

// A 250-character file name wraps inside the Media and Subs lines: every
// character is shown, and the window keeps its width.
TEST(Shell_MediaTexts, AVeryLongNameWrapsInsideTheMediaAndSubsLines)
{
    PlaybackWorld world;
    world.window->resize(1024, 700);
    world.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(world.window.get()));
    pump_for(100);
    const QSize before = world.window->size();
    const QString name = QString(250, QLatin1Char('n')) + QStringLiteral(".mp4");
    QLabel *media = world.ui().lbl_video;
    QLabel *subs = world.ui().lbl_srt;
    media->setText(QStringLiteral("Media: /home/user/") + name);
    subs->setText(QStringLiteral("Subs:  /home/user/") + name.chopped(4) + QStringLiteral(".srt"));
    pump_for(150);
    EXPECT_EQ(world.window->size(), before);
    for (QLabel *label : {media, subs}) {
        SCOPED_TRACE(label->text().left(6).toStdString());
        const QFontMetrics fm(label->font());
        const int room = label->contentsRect().width();
        ASSERT_GT(room, 100);
        // Each word of the text on lines no wider than the label.
        const int lines = int(std::ceil(double(fm.horizontalAdvance(name)) / room)) + 1;
        EXPECT_GE(label->height(), lines * fm.lineSpacing() - 2)
            << "label " << label->width() << "x" << label->height() << ", " << lines << " lines";
        EXPECT_LE(label->mapTo(world.window.get(), QPoint(label->width(), 0)).x(),
                  world.window->width());
    }
}

// A picker given no folder opens where the user last picked from, else in the
// home folder: never in the working folder, which is the program's own.
TEST(Shell_MediaTexts, PickersGivenNoFolderDoNotOpenInTheProgramFolder)
{
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(BASE_DIR()));
    QTemporaryDir last;
    EXPECT_EQ(file_dialog_start_folder(QString(), QString()), QDir::homePath());
    EXPECT_NE(file_dialog_start_folder(QString(), QString()), BASE_DIR());
    EXPECT_EQ(file_dialog_start_folder(QString(), last.path()), last.path());
    EXPECT_EQ(file_dialog_start_folder(QString(), last.path() + "/gone"), QDir::homePath());
    EXPECT_EQ(file_dialog_start_folder(QStringLiteral("/given"), last.path()),
              QStringLiteral("/given"));
    QDir::setCurrent(cwd);
}
