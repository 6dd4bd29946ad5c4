// The progress dialog and the slots that record a run's outcome.

#include "subcreate_world.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace purlo;
using namespace purlo::test;

TEST(SubtitleCreation_ProgressDialog, BuildsOnceAndShowsProgress)
{
    // No SRT file or runtime job is involved here: the test calls the window's slots directly, in
    // the order a run would report them, and reads the result from the shared WindowState.
    SubcreateWorld world;
    MainWindow &w = world.w();
    WindowState &s = w.state();
    world.sc()._show_subtitle_create_dialog("/x/Tom & Jerry.mp4");
    // A QPointer turns null when its object is deleted, so this copy can still be tested at the
    // end, after the state has dropped its own pointer.
    QPointer<QDialog> dialog = s._subtitle_create_dialog;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Creating Subtitles");
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_GE(dialog->minimumWidth(), 560);
    // Windows draws no stretchable frame with this hint; close, no maximise.
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(s._subtitle_create_title_label->text(), "Creating subtitles for:\nTom & Jerry.mp4");
    // A file name may hold characters such as & or <, and QLabel's automatic format could take
    // them for markup.
    EXPECT_EQ(s._subtitle_create_title_label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(s._subtitle_create_detected_label->isVisible());
    EXPECT_FALSE(s._subtitle_create_action_host->isVisible());
    EXPECT_EQ(s._subtitle_create_status_label->text(), "0% - Starting subtitle generation...");
    QLabel *title = s._subtitle_create_title_label;
    // A second call while the dialog is open must reuse it: the same dialog and the same label
    // object, with no second set of widgets.
    world.sc()._show_subtitle_create_dialog("/x/other.mp4");
    EXPECT_EQ(s._subtitle_create_dialog.data(), dialog.data());
    EXPECT_EQ(s._subtitle_create_title_label.data(), title);

    // A `max` of 0 with a `min` of 0 is Qt's busy bar, which has no meaningful value, so those
    // rows use -1 to skip the value check.
    struct Case
    {
        int pct;
        QString msg, status;
        int min, max, value;
    };
    // Percentages are clamped (150 to 100, -5 to 0), messages trimmed, and an empty one becomes
    // "Working...". The two transcription messages drop the percentage and make the bar busy. Rows
    // share one dialog, so the order counts: the last row shows that 90 brings the 0 to 100 range
    // back after a busy row.
    const Case cases[] = {
        {150, "Going", "100% - Going", 0, 100, 100},
        {-5, "  Going  ", "0% - Going", 0, 100, 0},
        {37, "", "37% - Working...", 0, 100, 37},
        {23, "SPEECH MODEL LOADED. starting transcription...",
         "SPEECH MODEL LOADED. starting transcription...", 0, 0, -1},
        {40, "Transcribing audio... (1 segments)", "Transcribing audio... (1 segments)", 0, 0, -1},
        {90, "Finalizing subtitle file...", "90% - Finalizing subtitle file...", 0, 100, 90},
    };
    for (const Case &c : cases) {
        world.sc()._on_subtitle_create_progress(c.pct, c.msg);
        EXPECT_EQ(s._subtitle_create_status_label->text(), c.status);
        QProgressBar *bar = s._subtitle_create_progress_bar;
        EXPECT_EQ(bar->minimum(), c.min);
        EXPECT_EQ(bar->maximum(), c.max);
        if (c.value >= 0) {
            EXPECT_EQ(bar->value(), c.value);
        }
    }
    world.sc()._on_subtitle_create_progress(37, "");
    // The status bar gets the message alone, while the dialog's label puts "37% - " before it.
    EXPECT_EQ(w.statusBar()->currentMessage(), "Working...");

    // Codes are lowercased, and the blank one and "mixed" are dropped, which leaves en and fr. The
    // label then shows their names instead of the codes.
    world.sc()._on_subtitle_create_finished("/x/a.srt", QStringList{"EN", " ", "mixed", "fr"});
    EXPECT_EQ(s._subtitle_create_result_languages, (QStringList{"en", "fr"}));
    EXPECT_EQ(s._subtitle_create_result_path, std::optional<QString>("/x/a.srt"));
    EXPECT_TRUE(s._subtitle_create_detected_label->isVisible());
    EXPECT_EQ(s._subtitle_create_detected_label->text(), "Detected language(s): English, French");

    world.sc()._close_subtitle_create_dialog();
    EXPECT_FALSE(s._subtitle_create_dialog);
    EXPECT_FALSE(s._subtitle_create_proceed_button);
    // Delivers pending deleteLater() deletions by hand, because no event loop runs here to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dialog);
}

TEST(SubtitleCreation_ProgressDialog, OutcomeAfterACancelRequest)
{
    SubcreateWorld world;
    WindowState &s = world.w().state();
    // An empty message falls back to a general text, so the user never gets a blank error.
    world.sc()._on_subtitle_create_failed("");
    EXPECT_EQ(s._subtitle_create_failed_msg, "Subtitle creation failed.");
    world.sc()._request_cancel_subtitle_create();
    EXPECT_EQ(world.w().statusBar()->currentMessage(), "Cancelling subtitle creation...");
    // A failure reported after a cancel request counts as a cancellation.
    world.sc()._on_subtitle_create_failed("late failure");
    EXPECT_TRUE(s._subtitle_create_cancelled);
    world.sc()._request_cancel_subtitle_create();
    // The opposite holds for success: a finished file wins over a pending cancel request and
    // clears the cancelled flag. An invalid QVariant as the languages gives an empty list.
    world.sc()._on_subtitle_create_finished("/x/a.srt", QVariant());
    EXPECT_FALSE(s._subtitle_create_cancelled);
    EXPECT_TRUE(s._subtitle_create_result_languages.isEmpty());
    // A cancelled outcome also removes the path that the finished run left in the state.
    world.sc()._on_subtitle_create_cancelled();
    EXPECT_TRUE(s._subtitle_create_cancelled);
    EXPECT_FALSE(s._subtitle_create_result_path);
}
