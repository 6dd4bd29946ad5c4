#include "options_world.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test::options;

TEST(Options_OutputFolders, FolderRulesTable)
{
    OwnSettings own;
    const QString def = OptionsFeature::_default_output_dir();
    const QString desktop = QDir::home().filePath(QStringLiteral("Desktop"));
    EXPECT_EQ(def, QFileInfo(desktop).isDir() ? desktop : QDir::homePath());
    QFile file(own.file("clip.mp4"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case
    {
        QVariantMap cfg;
        QString single;
        QString batch;
        bool preference;
    } cases[] = {
        {{}, def, def, false},
        {{{"output_dir", "/srv/Out"}}, "/srv/Out", "/srv/Out", true},
        {{{"single_output_dir", "~/Clips"}},
         QDir::home().filePath("Clips"),
         QDir::home().filePath("Clips"),
         true},
        {{{"single_output_dir", "Clips"}, {"batch_output_dir", "/srv/B"}},
         QDir(def).filePath("Clips"),
         "/srv/B",
         true},
        {{{"single_output_dir", own.file("clip.mp4")}}, own.file(""), own.file(""), true},
        {{{"single_output_dir", def}}, def, def, false},
        {{{"single_output_dir", "/srv/Out"},
          {"single_output_dir_user_set", false},
          {"output_dir_user_set", true}},
         "/srv/Out",
         "/srv/Out",
         false},
        {{{"output_dir_user_set", true}}, def, def, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QDir::cleanPath(OptionsFeature::_configured_output_dir(c.cfg)),
                  QDir::cleanPath(c.single));
        EXPECT_EQ(QDir::cleanPath(OptionsFeature::_configured_batch_output_dir(c.cfg)),
                  QDir::cleanPath(c.batch));
        EXPECT_EQ(OptionsFeature::_has_user_output_dir_preference(c.cfg), c.preference)
            << c.single.toStdString();
    }
}

TEST(Options_OutputFolders, SavingWritesBothFoldersAndFlags)
{
    OwnSettings own;
    OptionsWindow s;
    s.w().options()._save_output_dir_setting(QStringLiteral("~/Out"));
    const QJsonObject cfg = stored();
    EXPECT_EQ(cfg.value("single_output_dir").toString(), QDir::home().filePath("Out"));
    EXPECT_EQ(cfg.value("output_dir").toString(), QDir::home().filePath("Out"));
    EXPECT_EQ(cfg.value("single_output_dir_user_set"), QJsonValue(true));
    EXPECT_EQ(cfg.value("output_dir_user_set"), QJsonValue(true));
}

TEST(Options_OutputFolders, BareNameTypedInOutputMediaLandsInTheFolder)
{
    OwnSettings own;
    const QString folder = own.file("exports");
    QDir().mkpath(folder);
    write_config(QJsonDocument(QJsonObject{{"single_output_dir", folder}}).toJson());
    OptionsWindow s;
    QLineEdit *field = s.w().ui().in_out_video;
    s.w().show();
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, QStringLiteral("clean.mp4"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QDir(folder).filePath("clean.mp4"));
    EXPECT_EQ(stored().value("single_output_dir").toString(), folder);
    EXPECT_EQ(stored().value("single_output_dir_user_set"), QJsonValue(true));
}

TEST(Options_OutputFolders, FolderButtonWithoutBatchRowsSetsTheSingleFolder)
{
    OwnSettings own;
    const QString folder = own.file("picked");
    QDir().mkpath(folder);
    OptionsWindow s;
    s.w().ui().in_out_video->setText(QStringLiteral("/somewhere/movie_1.mp4"));
    s.dialogs->queue(folder);
    s.w().ui().btn_pick_output_dir->setEnabled(true);
    QTest::mouseClick(s.w().ui().btn_pick_output_dir, Qt::LeftButton);
    EXPECT_EQ(s.w().ui().in_out_video->text(), QDir(folder).filePath("movie_1.mp4"));
    EXPECT_EQ(stored().value("single_output_dir").toString(), folder);
    EXPECT_EQ(s.w().statusBar()->currentMessage(), QStringLiteral("Output folder set: ") + folder);
    ASSERT_FALSE(s.dialogs->prompts().isEmpty());
    EXPECT_EQ(s.dialogs->prompts().last().title, QStringLiteral("Select Output Folder"));
    EXPECT_EQ(s.dialogs->prompts().last().start, QStringLiteral("/somewhere"));
}
