// The question for a media without subtitles, through the recording dialogs.

#include "subcreate_world.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

using namespace purlo;
using namespace purlo::test;

namespace {

// What the last box showed. The other fields are overwritten for each box, but `tooltip` changes
// only when the box has a Create Subtitles button, so a reused BoxSeen keeps the earlier one.
struct BoxSeen
{
    QString title, text, informative, tooltip;
    QStringList buttons;
};

// Records the box and clicks `text` (empty: closes it without a button).
RecordingWindowDialogs::Handler see_and_click(BoxSeen &seen, const QString &text)
{
    // `seen` is held by reference and must outlive the queued handler. `text` is copied, since
    // callers pass temporaries.
    return [&seen, text](const DialogPrompt &, QDialog *d) {
        // Queue this handler only where the next dialog is the question itself: the cast gives
        // null for a dialog that is not a QMessageBox.
        auto *box = qobject_cast<QMessageBox *>(d);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.informative = box->informativeText();
        seen.buttons.clear();
        for (QAbstractButton *b : box->buttons()) {
            seen.buttons << b->text();
            if (b->text() == "Create Subtitles")
                seen.tooltip = b->toolTip();
        }
        for (QAbstractButton *b : box->buttons())
            if (b->text() == text) {
                // The box is not on screen when the handler gets it, so it is shown before the
                // simulated click on its button.
                box->show();
                QTest::mouseClick(b, Qt::LeftButton);
            }
        // The same value is returned with or without a click. The outcome therefore has to come
        // from the button the box saw clicked, as "skip_all_missing" further down shows.
        return QVariant(int(QDialog::Rejected));
    };
}

} // namespace

// Closes the question without a button for each mix of flags and checks its buttons, texts and
// outcome. Create Subtitles needs both the setting and the caller's permission, and Skip All
// Missing appears only where `skip_all` is set. Closing the box means "skip", unless Cancel
// Remaining is on offer: then it means "cancel", so a closed box ends the whole run and not just
// this media.
TEST(SubtitleCreation_Prompt, ButtonsFollowTheLayoutAndFlags)
{
    struct Case
    {
        const char *name;
        // `creation_on` is written to the settings. The other four are passed to the prompt in
        // this order.
        bool creation_on, cancel_remaining, create_allowed, skip_all, batch;
        QStringList buttons;
        QString outcome_on_close;
    };
    const std::vector<Case> cases = {
        {"single, creation on",
         true,
         false,
         true,
         false,
         false,
         {"Select Subtitle", "Create Subtitles", "Skip"},
         "skip"},
        {"single, creation off in settings",
         false,
         false,
         true,
         false,
         false,
         {"Select Subtitle", "Skip"},
         "skip"},
        {"creation not allowed by the caller",
         true,
         false,
         false,
         false,
         false,
         {"Select Subtitle", "Skip"},
         "skip"},
        {"cancel remaining",
         true,
         true,
         true,
         false,
         false,
         {"Select Subtitle", "Create Subtitles", "Skip", "Cancel Remaining"},
         "cancel"},
        {"batch of one",
         true,
         false,
         true,
         false,
         true,
         {"Select Subtitle", "Create Subtitles", "Skip"},
         "skip"},
        {"batch of two or more",
         true,
         false,
         true,
         true,
         true,
         {"Select Subtitle", "Create Subtitles", "Skip", "Skip All Missing"},
         "skip"},
    };
    // One window serves all rows, which works because each row rewrites the setting and starts
    // with a new BoxSeen.
    SubcreateWorld world;
    const QString media = world.rt.dir().write("media/clip.mp4", "x");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        world.allow_creation(c.creation_on);
        BoxSeen seen;
        // Answers are queued before the call, because the prompt returns only once its dialogs
        // have been answered.
        world.dialogs->queueHandler(see_and_click(seen, QString()));
        const auto [outcome, path] = world.sc()._prompt_subtitle_file_for_media(
            media, "Title", c.cancel_remaining, c.create_allowed, c.skip_all, c.batch);
        // QMessageBox lists its buttons grouped by role.
        QStringList shown = seen.buttons, wanted = c.buttons;
        // Sorting both lists compares which buttons exist and leaves their order out, as that
        // depends on the platform's button layout.
        shown.sort();
        wanted.sort();
        EXPECT_EQ(shown, wanted);
        EXPECT_EQ(outcome, c.outcome_on_close);
        EXPECT_EQ(path, std::nullopt);
        EXPECT_EQ(seen.title, "Title");
        const bool create = c.buttons.contains("Create Subtitles");
        const QString note = "Note: AI-generated subtitles may not be perfect and should be "
                             "reviewed. Longer media files take longer to process.";
        // Comparing with `create` checks both directions: the note must be there with the button
        // and absent without it.
        EXPECT_EQ(seen.informative.contains(note), create);
        if (create) {
            EXPECT_EQ(seen.tooltip, "Create AI-generated subtitles. Accuracy is not guaranteed, "
                                    "and processing time grows with media length.");
        }
        if (c.batch) {
            EXPECT_EQ(seen.text, "Subtitle not found");
            // The leading space is part of the check, since this sentence follows others in the
            // same paragraph.
            EXPECT_EQ(seen.informative.contains(" Skip All Missing skips this media and any later "
                                                "media for which Purlo cannot find a compatible "
                                                "subtitle."),
                      c.skip_all);
        } else {
            EXPECT_EQ(seen.text, "No subtitle was found automatically for:\nclip.mp4");
            EXPECT_FALSE(seen.informative.contains("Skip All Missing"));
        }
    }
    // The plain texts by the two switches.
    world.allow_creation(false);
    // With creation off, the texts must not mention creating subtitles, even where the caller
    // allows it as in the second call.
    BoxSeen seen;
    world.dialogs->queueHandler(see_and_click(seen, "Skip"));
    EXPECT_EQ(world.sc()._prompt_subtitle_file_for_media(media, "T").first, "skip");
    EXPECT_EQ(seen.informative, "Select a subtitle for this media, or skip this media.");
    world.dialogs->queueHandler(see_and_click(seen, "Skip All Missing"));
    EXPECT_EQ(world.sc()._prompt_subtitle_file_for_media(media, "T", true, true, true).first,
              "skip_all_missing");
    EXPECT_EQ(seen.informative,
              "Select a subtitle for this media, skip this media, or cancel the remaining media.");
    world.dialogs->queueHandler(see_and_click(seen, "Cancel Remaining"));
    EXPECT_EQ(world.sc()._prompt_subtitle_file_for_media(media, "T", true).first, "cancel");
}

// The question comes back until a usable file is chosen, so one call goes through four rounds: a
// cancelled picker, a wrong file type, a missing file and a valid one.
TEST(SubtitleCreation_Prompt, SelectSubtitleChecksTheFile)
{
    SubcreateWorld world;
    const QString media = world.rt.dir().write("media/clip.mp4", "x");
    // The capital suffix checks that the file type is matched without regard to case.
    const QString upper = world.rt.dir().write("media/clip.SRT", "1\n");
    const QString text = world.rt.dir().write("media/notes.txt", "x");
    BoxSeen seen;
    // Cancelled picker, a .txt file, then the .SRT file.
    world.dialogs->queueHandler(see_and_click(seen, "Select Subtitle"));
    // An empty path is what a cancelled file picker returns. The question then comes back without
    // a notice.
    world.dialogs->queue(QString());
    world.dialogs->queueHandler(see_and_click(seen, "Select Subtitle"));
    world.dialogs->queue(text);
    // Answers the notice about the invalid file. The queue must hold one answer per dialog, in the
    // order they open.
    world.dialogs->queue(int(QMessageBox::Ok));
    world.dialogs->queueHandler(see_and_click(seen, "Select Subtitle"));
    // The suffix is right but no such file was written, so the name alone is not enough to be
    // accepted.
    world.dialogs->queue(world.rt.dir().file("media/missing.srt"));
    world.dialogs->queue(int(QMessageBox::Ok));
    world.dialogs->queueHandler(see_and_click(seen, "Select Subtitle"));
    world.dialogs->queue(upper);
    const auto [outcome, path] =
        world.sc()._prompt_subtitle_file_for_media(media, "Media + Subtitle");
    EXPECT_EQ(outcome, "selected");
    EXPECT_EQ(path, std::optional<QString>(upper));
    QStringList kinds;
    for (const DialogPrompt &p : world.dialogs->prompts())
        kinds << p.kind;
    // The rounds read as exec, open_file for the cancelled picker, exec, open_file, information
    // for each of the two rejected files, and exec, open_file for the accepted one: 2 + 3 + 3 + 2
    // = 10 prompts. Indexes 1 and 4 below are the first picker and the first notice.
    EXPECT_EQ(kinds, (QStringList{"exec", "open_file", "exec", "open_file", "information", "exec",
                                  "open_file", "information", "exec", "open_file"}));
    const DialogPrompt picker = world.dialogs->prompts()[1];
    EXPECT_EQ(picker.title, "Select Subtitle for clip.mp4");
    EXPECT_EQ(picker.start, QFileInfo(media).absolutePath());
    EXPECT_EQ(picker.filter, "Subtitles (*.ass *.dfxp *.srt *.ssa *.sub *.ttml *.vtt)");
    const DialogPrompt notice = world.dialogs->prompts()[4];
    EXPECT_EQ(notice.title, "Media + Subtitle");
    // The notice is compared as the user reads it, with any markup and entities resolved.
    QTextDocument doc;
    doc.setHtml(notice.text);
    EXPECT_EQ(doc.toPlainText(),
              "Invalid subtitle selection for clip.mp4. Choose a supported subtitle file.");
}

TEST(SubtitleCreation_Prompt, BatchLayoutShowsNamesLiterally)
{
#ifdef Q_OS_WIN
    // Windows names cannot hold < or >: an entity stays as written instead.
    const QString name = "Tom & Jerry &lt;1&gt;.mp4";
    // The name already holds the text "&lt;", so its ampersand must be escaped again to
    // "&amp;lt;". If it were left alone, the box would show "<" and not the name as written on
    // disk.
    const QString escaped = "Tom &amp; Jerry &amp;lt;1&amp;gt;.mp4";
#else
    const QString name = "Tom & Jerry <1>.mp4";
    const QString escaped = "Tom &amp; Jerry &lt;1&gt;.mp4";
#endif
    SubcreateWorld world;
    const QString media = world.rt.dir().write("media/" + name, "x");
    BoxSeen seen;
    world.dialogs->queueHandler(see_and_click(seen, "Skip"));
    // The last argument selects the batch layout. Creation and Skip All Missing are off, so the
    // closing sentence offers only selecting or skipping.
    world.sc()._prompt_subtitle_file_for_media(media, "Batch - Subtitle Required", false, false,
                                               false, true);
    EXPECT_TRUE(seen.informative.startsWith("<b>" + escaped +
                                            "</b> does not have a compatible subtitle.<br><br><b>"
                                            "Media path:</b><br>"))
        << seen.informative.toStdString();
    // Rendering the text proves the escaping from the other side: the name and path must come out
    // exactly as they are on disk.
    QTextDocument doc;
    doc.setHtml(seen.informative);
    EXPECT_TRUE(doc.toPlainText().startsWith(name + " does not have a compatible subtitle."));
    EXPECT_TRUE(doc.toPlainText().contains(media));
    EXPECT_TRUE(doc.toPlainText().endsWith("Select a subtitle to add this media, or skip this "
                                           "media and continue adding the rest of the batch."));
}

TEST(SubtitleCreation_Prompt, LanguageIsAlwaysEnglish)
{
    // The call needs no window and no queued answer: the language is fixed and the user is not
    // asked.
    EXPECT_EQ(SubtitleCreation::_prompt_subtitle_create_language(), std::optional<QString>("en"));
}
