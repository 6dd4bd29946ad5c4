/*
 * Checks where outputs land: how stored folders resolve, how a typed name is placed, what the
 * folder button does with and without batch rows, and that a real export follows the field. A test
 * that opens a window makes its OwnSettings first, and any config is written before the window is
 * built. The tests then mostly drive the real widgets and compare the fields, the rows' stored
 * outputs and the config on disk. Dialog answers are queued before the click that needs them and
 * used in order: the scope question first, then the folder picker.
 */
#include "options_world.h"

#include "media_fixtures.h"
#include "model/range.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test::options;

TEST(Options_OutputFolders, FolderRulesTable)
{
    OwnSettings own;
    // The default is the Desktop folder where there is one and the home folder otherwise, so rows
    // that expect `def` hold on either kind of machine.
    const QString def = OptionsFeature::_default_output_dir();
    const QString desktop = QDir::home().filePath(QStringLiteral("Desktop"));
    EXPECT_EQ(def, QFileInfo(desktop).isDir() ? desktop : QDir::homePath());
    // A real file, used below as a folder setting: a path that names an existing file resolves to
    // the folder holding it.
    QFile file(own.file("clip.mp4"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Each row gives a config and what the three lookups must make of it. With single "Clips" and
    // batch "/srv/B", the relative name goes under the default folder, giving def/Clips, while
    // batch keeps /srv/B.
    struct Case
    {
        // Only the keys named are present. "output_dir" alone serves as the folder for both single
        // files and the batch.
        QVariantMap cfg;
        // A leading "~" becomes the home folder, so "~/Clips" gives Clips under home. With no
        // folder stored at all the result is the default.
        QString single;
        // Without a "batch_output_dir" key, the batch uses the same folder as single files.
        QString batch;
        // Without flags, a stored folder counts as a choice only when it differs from the default.
        // A flag decides over that: "single_output_dir_user_set" false wins even against
        // "output_dir_user_set" true, and a true flag counts with no folder stored.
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
        // Both sides are cleaned because own.file("") and the joined paths may differ by a
        // trailing or doubled slash that means nothing.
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
    // Saving expands "~" before it writes, so the config holds a full path, and "output_dir" with
    // its flag is kept equal to the single folder's pair.
    s.w().options()._save_output_dir_setting(QStringLiteral("~/Out"));
    const QJsonObject cfg = stored();
    EXPECT_EQ(cfg.value("single_output_dir").toString(), QDir::home().filePath("Out"));
    EXPECT_EQ(cfg.value("output_dir").toString(), QDir::home().filePath("Out"));
    // Compared as a JSON value, so a missing flag or one of another type fails, not just a false
    // one.
    EXPECT_EQ(cfg.value("single_output_dir_user_set"), QJsonValue(true));
    EXPECT_EQ(cfg.value("output_dir_user_set"), QJsonValue(true));
}

TEST(Options_OutputFolders, BareNameTypedInOutputMediaLandsInTheFolder)
{
    OwnSettings own;
    const QString folder = own.file("exports");
    QDir().mkpath(folder);
    // Only the folder is stored, without its flag, so the last check can tell whether typing sets
    // one.
    write_config(QJsonDocument(QJsonObject{{"single_output_dir", folder}}).toJson());
    OptionsWindow s;
    QLineEdit *field = s.w().ui().in_out_video;
    // The window has to be shown for the field to take the focus and the keys.
    s.w().show();
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, QStringLiteral("clean.mp4"));
    // Return finishes the edit, and that is when the bare name is joined to the folder; before it
    // the field holds just what was typed.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), QDir::toNativeSeparators(QDir(folder).filePath("clean.mp4")));
    // The folder stays as it was, and typing marks no choice of the user's.
    EXPECT_EQ(stored().value("single_output_dir").toString(), folder);
    // A missing flag also reads as false here, so both "not written" and "written as false" pass.
    EXPECT_FALSE(stored().value("single_output_dir_user_set").toBool());
}

TEST(Options_OutputFolders, FolderButtonWithoutBatchRowsSetsTheSingleFolder)
{
    OwnSettings own;
    const QString folder = own.file("picked");
    QDir().mkpath(folder);
    OptionsWindow s;
    // The field supplies two things: movie_1.mp4 is the name to keep, and /somewhere is where the
    // picker must start. The name moves unchanged; its "_1" is not counted up.
    s.w().ui().in_out_video->setText(QStringLiteral("/somewhere/movie_1.mp4"));
    // One answer is enough: with no batch rows the scope question is not asked and the click goes
    // straight to the folder picker.
    s.dialogs->queue(folder);
    // A disabled button ignores clicks, so it is enabled by hand, as no media has been loaded
    // here.
    s.w().ui().btn_pick_output_dir->setEnabled(true);
    QTest::mouseClick(s.w().ui().btn_pick_output_dir, Qt::LeftButton);
    EXPECT_EQ(s.w().ui().in_out_video->text(),
              QDir::toNativeSeparators(QDir(folder).filePath("movie_1.mp4")));
    EXPECT_EQ(stored().value("single_output_dir").toString(), folder);
    EXPECT_EQ(s.w().statusBar()->currentMessage(), QStringLiteral("Output folder set: ") + folder);
    ASSERT_FALSE(s.dialogs->prompts().isEmpty());
    EXPECT_EQ(s.dialogs->prompts().last().title, QStringLiteral("Select Output Folder"));
    EXPECT_EQ(s.dialogs->prompts().last().start, QStringLiteral("/somewhere"));
}

namespace {

// Answers the folder button's question box by clicking the button named
// `button` (an empty name: Escape), after `look` has seen the box.
void answer_scope(OptionsWindow &s, const QString &button,
                  std::function<void(QMessageBox &)> look = {})
{
    // `button` and `look` are captured by value, since the handler runs at a later click, when
    // this function has returned and its parameters are gone.
    s.dialogs->queueHandler([button, look](const DialogPrompt &, QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        EXPECT_NE(box, nullptr);
        if (!box)
            return QVariant(int(QDialog::Rejected));
        box->show();
        if (look)
            look(*box);
        if (button.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            // The match is on the button's exact text, so a caller must pass it just as the box
            // shows it.
            for (QAbstractButton *b : box->buttons())
                if (b->text() == button)
                    QTest::mouseClick(b, Qt::LeftButton);
        }
        // Read after the key or the click, which has closed the box by then.
        return QVariant(box->result());
    });
}

void click_folder_button(OptionsWindow &s)
{
    s.w().ui().btn_pick_output_dir->setEnabled(true);
    QTest::mouseClick(s.w().ui().btn_pick_output_dir, Qt::LeftButton);
}

int count_prompts(OptionsWindow &s, const QString &kind)
{
    int n = 0;
    for (const DialogPrompt &p : s.dialogs->prompts())
        n += p.kind == kind;
    return n;
}

} // namespace

TEST(Options_OutputFolders, QuestionBoxWithoutACurrentRowOffersAllFilesOnly)
{
    OwnSettings own;
    OptionsWindow s;
    s.add_row(own.file("a.mkv"), own.file("a.srt"));
    // The batch has a row but none is current, so the question still comes up, with "Current file
    // only" disabled and "All files in the batch" as the default.
    s.w().ui().list_batches->setCurrentRow(-1);
    // The raw bytes are compared, so any rewrite that alters the config is caught. A config that
    // isn't there reads as empty, and one written by the click would then differ.
    const QByteArray before = read_bytes(CONFIG_FILE());
    answer_scope(s, QString(), [](QMessageBox &box) {
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Choose output folder"));
        EXPECT_EQ(box.text(), QStringLiteral("Which files should use the chosen folder?"));
        EXPECT_EQ(box.informativeText(),
                  QStringLiteral("All files replaces individual folder choices while preserving "
                                 "filenames. Conflicting names are numbered automatically.\n\nYou "
                                 "can select an existing folder or create a new folder in the "
                                 "folder picker."));
        QStringList texts;
        QList<bool> enabled;
        for (QAbstractButton *b : box.buttons()) {
            // Some styles put a mnemonic "&" into button texts; it is taken out so the names
            // compare alike everywhere.
            texts << b->text().remove(QLatin1Char('&'));
            enabled << b->isEnabled();
        }
        EXPECT_TRUE(texts.contains(QStringLiteral("Current file only")));
        EXPECT_TRUE(texts.contains(QStringLiteral("All files in the batch")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Cancel")));
        // `texts` and `enabled` are filled in the same loop, so an index found in one is valid for
        // the other.
        EXPECT_FALSE(enabled.at(texts.indexOf(QStringLiteral("Current file only"))));
        EXPECT_TRUE(enabled.at(texts.indexOf(QStringLiteral("All files in the batch"))));
        EXPECT_EQ(box.defaultButton()->text(), QStringLiteral("All files in the batch"));
    });
    click_folder_button(s);
    EXPECT_EQ(count_prompts(s, QStringLiteral("directory")), 0); // Escape: no folder dialog
    EXPECT_EQ(read_bytes(CONFIG_FILE()), before);
}

TEST(Options_OutputFolders, CurrentFileOnlyMovesTheCurrentRowAndSavesNothing)
{
    OwnSettings own;
    const QString folder = own.file("picked");
    QDir().mkpath(folder);
    OptionsWindow s;
    // This row already has outputs, in a folder other than the picked one, so a change that spills
    // over to it would show.
    QListWidgetItem *other =
        s.add_row(own.file("a.mkv"), own.file("a.srt"), "/x/a_out.mkv", "/x/a_out.srt");
    QListWidgetItem *row = s.add_row(own.file("b.mkv"), own.file("b.srt"));
    s.w().ui().list_batches->setCurrentItem(row);
    // Set after the row is made current, so the name to keep is the field's b_cut.mkv. The row
    // itself has no stored output yet.
    s.w().ui().in_out_video->setText(QStringLiteral("/somewhere/b_cut.mkv"));
    const QByteArray before = read_bytes(CONFIG_FILE());
    answer_scope(s, QStringLiteral("Current file only"));
    // Queued after the scope answer because the picker opens second; the other way round the
    // question box would get the folder.
    s.dialogs->queue(folder);
    click_folder_button(s);
    EXPECT_EQ(s.dialogs->prompts().last().start, QStringLiteral("/somewhere"));
    EXPECT_EQ(s.w().ui().in_out_video->text(),
              QDir::toNativeSeparators(QDir(folder).filePath("b_cut.mkv")));
    // The row keeps what its field shows, as the batch list holds its paths.
    EXPECT_EQ(OptionsWindow::outputs(row).first,
              QDir::toNativeSeparators(QDir(folder).filePath("b_cut.mkv")));
    EXPECT_EQ(OptionsWindow::outputs(other).first, QStringLiteral("/x/a_out.mkv"));
    EXPECT_EQ(read_bytes(CONFIG_FILE()), before); // batch context: no folder preference
    EXPECT_EQ(s.w().statusBar()->currentMessage(), QStringLiteral("Output folder set: ") + folder);
}

TEST(Options_OutputFolders, AllFilesKeepsNamesAndNumbersCollisions)
{
    OwnSettings own;
    const QString folder = own.file("out");
    QDir().mkpath(folder);
    // An existing subtitle is enough to block a name: media and subtitle are numbered as a pair,
    // so other.mkv becomes other_1.mkv although no such video exists.
    QFile taken(QDir(folder).filePath("other.srt")); // only the subtitle exists
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    OptionsWindow s;
    QListWidgetItem *first =
        s.add_row(own.file("a.mkv"), own.file("a.srt"), "/d/A/clip.mkv", "/d/A/clip.srt");
    // Only the media output is stored here; the subtitle's name has to be made from it.
    QListWidgetItem *second = s.add_row(own.file("b.mkv"), own.file("b.srt"), "/d/B/clip.mkv");
    // No outputs are stored, so the name comes from the source video.
    QListWidgetItem *plain = s.add_row(own.file("film.mp4"), own.file("film.srt"));
    QListWidgetItem *other = s.add_row(own.file("c.mkv"), own.file("c.srt"), "/d/C/other.mkv");
    s.w().ui().list_batches->setCurrentItem(second);
    answer_scope(s, QStringLiteral("All files in the batch"));
    s.dialogs->queue(folder);
    click_folder_button(s);
    const QDir out(folder);
    // Expected names in row order. `first` keeps clip; `second` wants clip too, which the first
    // row has just taken, so both its files get "_1". `plain` becomes film_1 although the folder
    // holds no film, so that suffix is not a collision number. `other` meets the subtitle already
    // on disk.
    struct Case
    {
        QListWidgetItem *row;
        const char *media;
        const char *srt;
    } cases[] = {{first, "clip.mkv", "clip.srt"},
                 {second, "clip_1.mkv", "clip_1.srt"},
                 {plain, "film_1.mp4", "film_1.srt"},
                 {other, "other_1.mkv", "other_1.srt"}};
    for (const Case &c : cases) {
        EXPECT_EQ(OptionsWindow::outputs(c.row).first, out.filePath(c.media)) << c.media;
        EXPECT_EQ(OptionsWindow::outputs(c.row).second, out.filePath(c.srt)) << c.srt;
    }
    // The fields show the current row in the system's own form; the batch
    // folder is the preference now.
    EXPECT_EQ(s.w().ui().in_out_video->text(),
              QDir::toNativeSeparators(out.filePath("clip_1.mkv")));
    EXPECT_EQ(stored().value("batch_output_dir").toString(), folder);
    EXPECT_EQ(stored().value("batch_output_dir_user_set"), QJsonValue(true));
    // The single folder must not be written along with the batch one, or later single files would
    // follow a choice made for the batch.
    EXPECT_FALSE(stored().contains("single_output_dir"));
    EXPECT_EQ(s.w().statusBar()->currentMessage(), QStringLiteral("Output folder set: ") + folder);
}

TEST(Options_OutputFolders, AllFilesWithoutAFreeNameChangesNoRow)
{
    OwnSettings own;
    const QString folder = own.file("out");
    QDir().mkpath(folder);
    OptionsWindow s;
    // This row could move without trouble; it is here to show that one failing row holds back the
    // whole batch.
    QListWidgetItem *fine =
        s.add_row(own.file("a.mkv"), own.file("a.srt"), "/d/A/clip.mkv", "/d/A/clip.srt");
    // Media named like its own subtitle: the two can never differ.
    QListWidgetItem *clash = s.add_row(own.file("b.mkv"), own.file("b.srt"), "/d/B/b.srt");
    s.w().ui().list_batches->setCurrentItem(fine);
    // A known text in the status bar, so the last check can prove that no "Output folder set"
    // message replaced it.
    s.w().statusBar()->showMessage(QStringLiteral("before"));
    const QByteArray before = read_bytes(CONFIG_FILE());
    answer_scope(s, QStringLiteral("All files in the batch"));
    s.dialogs->queue(folder);
    click_folder_button(s);
    // The question and the picker have their prompts first, so the last one is the warning raised
    // when no free name was found.
    const DialogPrompt warning = s.dialogs->prompts().last();
    EXPECT_EQ(warning.kind, QStringLiteral("warning"));
    EXPECT_EQ(warning.title, QStringLiteral("Output folder"));
    EXPECT_EQ(warning.text, QStringLiteral("Could not find a free output name in ") + folder);
    EXPECT_EQ(OptionsWindow::outputs(fine).first, QStringLiteral("/d/A/clip.mkv"));
    EXPECT_EQ(OptionsWindow::outputs(clash).first, QStringLiteral("/d/B/b.srt"));
    EXPECT_EQ(read_bytes(CONFIG_FILE()), before);
    EXPECT_EQ(s.w().statusBar()->currentMessage(), QStringLiteral("before"));
}

TEST(Options_OutputFolders, ExportLandsInTheFolderTheFieldNamed)
{
    OwnSettings own;
    const QString folder = own.file("exports");
    QDir().mkpath(folder);
    write_config(QJsonDocument(QJsonObject{{"single_output_dir", folder}}).toJson());
    OptionsWindow s;
    WindowState &st = s.w().state();
    const QString src = own.file("src/movie.mp4");
    QDir().mkpath(own.file("src"));
    // Works on a copy of the 4 second fixture, which keeps the source in a folder other than the
    // export folder. Finding the result in `folder` therefore means the field decided, not the
    // source's place.
    ASSERT_TRUE(QFile::copy(test::media_fixture(test::video_audio_recipe(4.0)), src));
    const QString srt = own.file("src/movie.srt");
    QFile subs(srt);
    ASSERT_TRUE(subs.open(QIODevice::WriteOnly));
    // The cue runs from 0.5 to 1.0 s and ends where the cut begins, so the cut leaves it whole and
    // there is a subtitle to write.
    subs.write("1\n00:00:00,500 --> 00:00:01,000\nhello\n");
    subs.close();
    // The state is filled in by hand instead of opening the file through the window, so the paths,
    // codecs and duration must agree with the copied fixture.
    st.video_path = src;
    st.srt_path = srt;
    st._srt_source_path = srt;
    st.source_vcodec = QStringLiteral("h264");
    st.source_acodec = QStringLiteral("aac");
    st._video_duration_s = 4.0;
    st._video_duration_for = src;
    // Cutting 1.0 to 2.0 out of 4.0 s leaves 3.0 s, which is the length checked at the end.
    st.cut_ranges = {Range(1.0, 2.0)};
    s.w().ui().chk_keyframes->setChecked(false);
    s.w().ui().chk_censor->setChecked(false);

    // The user names the file only; leaving the field puts it in the folder.
    s.w().show();
    QLineEdit *field = s.w().ui().in_out_video;
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, QStringLiteral("clean.mp4"));
    QTest::keyClick(field, Qt::Key_Return);
    const QString out = QDir(folder).filePath("clean.mp4");
    ASSERT_EQ(field->text(), QDir::toNativeSeparators(out));

    s.w().ui().btn_export->setEnabled(true);
    QTest::mouseClick(s.w().ui().btn_export, Qt::LeftButton);
    // The export runs in the background, so a worker must exist right after the click. If the
    // start was refused, the status bar's text is printed with the failure.
    ASSERT_TRUE(st.worker) << s.w().statusBar()->currentMessage().toStdString();
    QDeadlineTimer deadline(120000);
    // Both pointers have to be cleared, not just the worker, so that the thread is finished too
    // before the test goes on. After 120 s the loop gives up.
    while ((st.worker || st.thread) && !deadline.hasExpired()) {
        // No event loop runs in a test body, so events are pumped here; signals queued from the
        // worker's thread would otherwise never reach the window.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents called outside a running event loop leaves deleteLater requests pending,
        // so they are delivered explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    // Running out of time shows up here, as a worker that is still set.
    ASSERT_FALSE(st.worker);
    EXPECT_TRUE(QFileInfo::exists(out));
    // The 0.1 s tolerance allows for an encoded file's length not matching the cut to the exact
    // frame.
    EXPECT_NEAR(test::probe_media(out).duration_s, 3.0, 0.1);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath("clean.srt")));
}

// A typed path is the file's own output: it is placed under the folder, and no folder setting
// changes, so later files and batch rows keep theirs.
TEST(Options_OutputFolders, FinishedEditPlacesNamesAndSavesNothing)
{
    struct Case
    {
        // True adds a batch row and makes it current, so the batch folder applies; false leaves
        // the list empty and the single folder applies.
        bool batch;
        const char *typed;
        const char *field; // relative to the test folder
    } cases[] = {
        {false, "clip_final.mp4", "single/clip_final.mp4"},
        {false, "sub/clip.mp4", "single/sub/clip.mp4"},
        {true, "clip_final.mp4", "batch/clip_final.mp4"},
    };
    for (const Case &c : cases) {
        // Settings and window are made anew for each case, so no typed path or row carries over to
        // the next.
        OwnSettings own;
        const QString root = own.file("");
        write_config(QJsonDocument(QJsonObject{{"single_output_dir", own.file("single")},
                                               {"batch_output_dir", own.file("batch")}})
                         .toJson());
        OptionsWindow s;
        if (c.batch)
            s.add_row(own.file("a.mkv"), own.file("a.srt"));
        s.w().ui().list_batches->setCurrentRow(c.batch ? 0 : -1);
        // Taken after the window is built, so anything its start may have written is already in
        // and only the edit can make a difference.
        const QByteArray before = read_bytes(CONFIG_FILE());
        s.w().show();
        QLineEdit *field = s.w().ui().in_out_video;
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text(), QDir::toNativeSeparators(QDir(root).filePath(c.field))) << c.typed;
        // The subtitle field follows the media field, subfolder included: typing sub/clip.mp4
        // gives single/sub/clip.mp4 and single/sub/clip.srt.
        EXPECT_EQ(s.w().ui().in_out_srt->text(),
                  QDir::toNativeSeparators(
                      QDir(root).filePath(QString::fromLatin1(c.field).replace(".mp4", ".srt"))));
        EXPECT_EQ(read_bytes(CONFIG_FILE()), before) << c.typed;
    }
}

TEST(Options_OutputFolders, AbsolutePathStaysAndClearingEmptiesBothFields)
{
    OwnSettings own;
    OptionsWindow s;
    s.w().show();
    QLineEdit *field = s.w().ui().in_out_video;
    // The folder "elsewhere" is never created: an absolute path stays as typed even if its folder
    // doesn't exist.
    const QString typed = own.file("elsewhere/movie_out.mkv");
    field->setFocus();
    field->clear();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), typed);
    // The typed path's folder must not be taken over as the stored one.
    EXPECT_NE(stored().value("single_output_dir").toString(), own.file("elsewhere"));

    // No media is loaded and the name is not to be kept, so there is nothing to build a path from:
    // both fields are emptied, the tooltip goes back to its general text and the remembered
    // automatic path is dropped.
    s.w().options()._apply_output_dir_to_media_field(own.file("other"), false);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(s.w().ui().in_out_srt->text().isEmpty());
    EXPECT_EQ(field->toolTip(), QStringLiteral("Output media path"));
    EXPECT_FALSE(s.w().state()._last_auto_out_video.has_value());
    // Nothing to name the file after: keeping the name clears the fields too.
    s.w().options()._apply_output_dir_to_media_field(own.file("other"), true);
    EXPECT_TRUE(field->text().isEmpty());
}
