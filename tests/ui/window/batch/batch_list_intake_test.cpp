// Batch intake from paths: refusals, the explicit pair, several media, the prompt and the reset
// question.

#include "batch_world.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

namespace {

// The missing-subtitle prompt is a message box run through exec: a handler
// records what it showed (title, informative text, buttons) and clicks the
// button named `click` (none: closes it).
struct SubtitleBox
{
    QString title, text;
    QStringList buttons;
};
// Each call answers one dialog, so a test expecting two prompts calls it twice. The list is
// captured by reference and must outlive the dialogs, while the button name is copied.
void queue_subtitle_box(purlo::RecordingWindowDialogs &dialogs, QList<SubtitleBox> &boxes,
                        const QString &click = {})
{
    dialogs.queueHandler([&boxes, click](const purlo::DialogPrompt &, QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        SubtitleBox seen{box->windowTitle(), box->informativeText(), {}};
        for (QAbstractButton *b : box->buttons())
            seen.buttons << b->text();
        boxes << seen;
        // Buttons are matched by their visible text. With the empty default no button matches, and
        // the box ends as rejected, which the intake counts as a skip.
        for (QAbstractButton *b : box->buttons())
            if (b->text() == click)
                b->click();
        return QVariant(int(QDialog::Rejected));
    });
}

} // namespace

using namespace purlo;
using namespace purlo::test;

namespace {

// Each refused selection must open exactly one information box and leave the list empty.
TEST(BatchListIntake, Refusals)
{
    BatchWorld t;
    const QString a = t.touch("a.mkv"), b = t.touch("b.mkv"), x = t.touch("x.srt"),
                  y = t.touch("y.srt"), n = t.touch("n.txt");
    // Shared by two cases: several media with a subtitle, and one media with two subtitles. Only
    // one media file with one subtitle file counts as an explicit pair.
    const QString multi = "For multiple media selection, choose media files only. Purlo will "
                          "auto-load matching or embedded subtitles for each video.";
    const QList<std::pair<QStringList, QString>> cases{
        {{x}, "Select at least one media file."},
        {{a, n}, "Only video/audio and supported subtitle files are allowed."},
        {{a, b, x}, multi},
        {{a, x, y}, multi},
    };
    for (const auto &[paths, text] : cases) {
        // Prompts pile up over the loop, so each case compares with the count taken just before
        // it.
        const int before = t.dialogs->prompts().size();
        add_batch_items_and_wait(t.b(), paths);
        ASSERT_EQ(t.dialogs->prompts().size(), before + 1);
        EXPECT_EQ(t.dialogs->prompts().last().kind, "information");
        EXPECT_EQ(t.dialogs->prompts().last().title, "Batch");
        EXPECT_EQ(t.dialogs->prompts().last().text, text);
        EXPECT_EQ(t.list()->count(), 0);
    }
    // No paths, or only an empty one, is no selection at all and is ignored without a box.
    const int before = t.dialogs->prompts().size();
    add_batch_items_and_wait(t.b(), {});
    add_batch_items_and_wait(t.b(), {QString()});
    EXPECT_EQ(t.dialogs->prompts().size(), before);
}

TEST(BatchListIntake, ExplicitPairAddedThenPresent)
{
    BatchWorld t;
    const QString a = t.media("a.mkv"), x = t.touch("x.srt");
    add_batch_items_and_wait(t.b(), {a, x});
    EXPECT_EQ(t.texts(), QStringList{"a.mkv  +  x.srt"});
    EXPECT_EQ(t.status(), "Batch item added and loaded.");
    EXPECT_EQ(t.list()->currentRow(), 0);
    EXPECT_EQ(t.s().video_path.value_or(QString()), a);
    // The tooltip shows native separators, and a pair added without a chosen audio track shows
    // track 0.
    EXPECT_EQ(t.list()->item(0)->toolTip(),
              "Media:\n" + native(a) + "\n\nSRT:\n" + native(x) + "\n\nAudio Track:\n0");
    // The same pair in reverse order: media and subtitle are told apart by type, not position. The
    // duplicate adds no row, but the existing one is still loaded.
    add_batch_items_and_wait(t.b(), {x, a});
    EXPECT_EQ(t.texts(), QStringList{"a.mkv  +  x.srt"});
    EXPECT_EQ(t.status(), "Batch item already added and loaded.");
}

// One media file for each count in the status: m1 has a matching subtitle file, m2 is already
// listed, and m3 has no subtitles.
TEST(BatchListIntake, ThreeMediaAddedPresentSkipped)
{
    BatchWorld t;
    const QString m1 = t.media("m1.mkv"), m2 = t.media("m2.mkv"), m3 = t.media("m3.mkv");
    t.touch("m1.srt");
    const QString s2 = t.touch("m2.srt");
    // Added before the intake, so m2 keeps row 0 and m1 is appended after it.
    QListWidgetItem *present = t.add_row(m2, s2, 0);
    QList<SubtitleBox> boxes;
    queue_subtitle_box(*t.dialogs, boxes);
    add_batch_items_and_wait(t.b(), {m1, m2, m3});
    EXPECT_EQ(t.status(), "Batch add complete: 1 added, 1 already present, 1 skipped.");
    EXPECT_EQ(t.texts(), (QStringList{"m2.mkv  +  m2.srt", "m1.mkv  +  m1.srt"}));
    // The selection ends on the row that was already there, not on the newly added m1.
    EXPECT_EQ(t.list()->currentItem(), present);
    // One prompt, for m3, with Skip All Missing offered.
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.first().title, "Batch - Subtitle Required");
    EXPECT_TRUE(boxes.first().buttons.contains("Skip All Missing"));
    EXPECT_TRUE(boxes.first().text.contains("m3.mkv"));
    // Both the key and the value of this map are native paths, so a lookup has to convert its path
    // first.
    EXPECT_EQ(t.s()._explicit_srt_by_video.value(native(m1)), native(t.dir.file("m1.srt")));
}

TEST(BatchListIntake, AllSkippedAndSkipAllMissing)
{
    BatchWorld t;
    const QString a = t.media("a.mkv"), b = t.media("b.mkv"), c = t.media("c.mkv");
    // Skip All Missing at the first prompt silences the others.
    QList<SubtitleBox> boxes;
    // One handler is enough: after this choice b and c are skipped without a prompt of their own.
    queue_subtitle_box(*t.dialogs, boxes, "Skip All Missing");
    add_batch_items_and_wait(t.b(), {a, b, c});
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(t.status(), "No batch items added (all selected media were skipped).");
    // A new intake asks again.
    queue_subtitle_box(*t.dialogs, boxes);
    // The earlier choice ended with its intake, so a and b each prompt again, and the total goes
    // from 1 to 3.
    queue_subtitle_box(*t.dialogs, boxes);
    add_batch_items_and_wait(t.b(), {a, b});
    EXPECT_EQ(boxes.size(), 3);
}

// With one media file there are no further prompts to silence, so the button is left out.
TEST(BatchListIntake, SingleMediaOffersNoSkipAll)
{
    BatchWorld t;
    const QString a = t.media("a.mkv");
    QList<SubtitleBox> boxes;
    queue_subtitle_box(*t.dialogs, boxes);
    add_batch_items_and_wait(t.b(), {a});
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_FALSE(boxes.first().buttons.contains("Skip All Missing"));
    EXPECT_EQ(t.status(), "No batch items added (all selected media were skipped).");
}

TEST(BatchListIntake, ResetDeclinedAndExportBusy)
{
    BatchWorld t;
    const QString a = t.touch("a.mkv"), x = t.touch("x.srt");
    // A loaded video with an empty batch list stands for single-pair mode, so the add first asks
    // whether to reset it. No answer is queued, and that counts as declining.
    t.s().video_path = QString("/m/single.mkv");
    add_batch_items_and_wait(t.b(), {a, x});
    EXPECT_EQ(t.status(), "Batch add cancelled.");
    EXPECT_EQ(t.s().video_path.value_or(QString()), "/m/single.mkv");
    EXPECT_EQ(t.list()->count(), 0);
    EXPECT_EQ(t.dialogs->prompts().last().title, "Batch");

    // A running export is checked before the reset question: the status explains the refusal and
    // the prompt count stays the same.
    t.s()._export_busy = true;
    const int before = t.dialogs->prompts().size();
    add_batch_items_and_wait(t.b(), {a, x});
    EXPECT_EQ(t.status(), "Export in progress. Stop or wait.");
    EXPECT_EQ(t.dialogs->prompts().size(), before);
    t.s()._export_busy = false;
}

// Agreeing to the reset clears nothing by itself. The single pair goes only when an item is really
// added, so an add that skips everything leaves the user's work in place.
TEST(BatchListIntake, ResetAgreedClearsSinglePairAtFirstAdd)
{
    BatchWorld t;
    const QString a = t.touch("a.mkv"), n = t.touch("n.mkv"), x = t.touch("x.srt");
    t.s().video_path = QString("/m/single.mkv");
    t.c().list_videos->addItem("single.mkv");
    // All skipped: the pair stays, even after Yes.
    t.dialogs->queue(int(QMessageBox::Yes));
    // The Yes answers the reset question. The subtitle prompt for n then finds no queued answer,
    // so n is skipped and the old entry stays.
    add_batch_items_and_wait(t.b(), {n});
    EXPECT_EQ(t.c().list_videos->count(), 1);
    // The single pair is still loaded, so the question comes again and needs its own answer.
    t.dialogs->queue(int(QMessageBox::Yes));
    add_batch_items_and_wait(t.b(), {a, x});
    EXPECT_EQ(t.list()->count(), 1);
    EXPECT_EQ(t.c().list_videos->count(), 0);
    EXPECT_EQ(t.s().video_path.value_or(QString()), a);
}

TEST(BatchListIntake, FolderSummaryBox)
{
    BatchWorld t;
    QString informative;
    QString title;
    // Reads the box while it is open, as the popup method returns nothing that could be checked.
    t.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        if (box) {
            informative = box->informativeText();
            title = box->windowTitle();
        }
        return QVariant(int(QMessageBox::Ok));
    });
    t.b()._show_batch_folder_add_summary_popup(5, 1, {"/m/a&b.mkv", "/m/c.mkv"}, 1);
    EXPECT_EQ(title, "Add Folder Summary");
    // The box shows rich text, so the ampersand in a path has to be escaped or it could be read as
    // the start of an entity. Numbering starts at 1.
    EXPECT_TRUE(
        informative.contains("1. " + native("/m/a&amp;b.mkv") + "<br>2. " + native("/m/c.mkv")));
    EXPECT_TRUE(informative.contains("<b>Other skipped:</b> 1"));
}

} // namespace
