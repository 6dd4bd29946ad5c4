// The scanning labels, the pending intake and "Open Subtitles...".

#include "intake_world.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>

using namespace purlo;
using namespace purlo::test;

// Calls single steps of the intake directly on tiny placeholder files and checks the labels, the
// pending key, the lists and the recorded prompts. The pending state is set by hand where a scan
// would have left it, so each step can be tested without a real media. Answers for the dialogs are
// queued before the call that opens them, and an unanswered dialog counts as cancelled.
TEST(Intake_PendingLabels, RememberedOnceRestoredOnlyForTheSameMedia)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    world.c().lbl_video->setText("Media: /before.mp4");
    in._set_subtitle_label_text("Subs:  /before.srt");
    const QString media = world.touch("Clip.mp4");
    in._show_pending_media_subtitle_labels(media, "Subs: Checking subtitles...");
    // The second call changes the visible text but must not remember the first pending text as the
    // one to restore; the "/before" checks below prove it.
    in._show_pending_media_subtitle_labels(media, "Subs: Reading subtitle tracks...");
    EXPECT_EQ(world.media_label(), "Media: " + QDir::toNativeSeparators(media));
    EXPECT_EQ(world.subs_label(), "Subs: Reading subtitle tracks...");

    // Restoring for another media is ignored, so a late result cannot wipe the labels of the
    // current one.
    in._restore_pending_media_subtitle_labels(world.touch("Other.mp4"));
    EXPECT_EQ(world.subs_label(), "Subs: Reading subtitle tracks...");
    // The same file spelled with an extra "/./" still matches, so the paths are not compared as
    // raw text.
    in._restore_pending_media_subtitle_labels(world.dir.path() + "/./Clip.mp4");
    EXPECT_EQ(world.media_label(), "Media: /before.mp4");
    EXPECT_EQ(world.subs_label(), "Subs:  /before.srt");
    EXPECT_FALSE(world.s()._pending_media_subtitle_label_video);

    // Empty remembered texts come back as the "(none)" labels.
    world.c().lbl_video->setText("");
    in._set_subtitle_label_text("");
    in._show_pending_media_subtitle_labels(media, "Subs: Checking subtitles...");
    // Without an argument the pending labels are restored whatever media they belong to.
    in._restore_pending_media_subtitle_labels();
    EXPECT_EQ(world.media_label(), "Media: (none)");
    EXPECT_EQ(world.subs_label(), "Subs: (none)");
}

TEST(Intake_Pending, KeyFollowsTheFilesAndAnAnsweredPromptIsNotAskedAgain)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    const QString media = world.touch("Clip.mp4");
    // The key is taken while the media has no sidecar.
    world.s()._pending_subtitle_prompt_video_key = MediaIntake::_subtitle_picker_cache_key(media);
    EXPECT_TRUE(in._is_pending_subtitle_prompt_for_video(media));
    // A sidecar appearing during the scan makes the media no longer pending.
    const QString srt = world.touch("Clip.srt");
    // The key is worked out again here and now differs from the stored one, because Clip.srt has
    // appeared.
    EXPECT_FALSE(in._is_pending_subtitle_prompt_for_video(media));
    EXPECT_FALSE(in._finish_pending_media_subtitle_add_after_scan(media));
    EXPECT_TRUE(world.dialogs->prompts().isEmpty());

    // Taking the key again with the sidecar present makes the media pending once more.
    world.s()._pending_subtitle_prompt_video_key = MediaIntake::_subtitle_picker_cache_key(media);
    // A record with no external files and no embedded tracks means the scan found nothing, which
    // leads to the prompt.
    in._store_prefetched_subtitle_picker_data(media, {}, {});
    // True means the pending add was dealt with, even though the user skipped the media.
    EXPECT_TRUE(in._finish_pending_media_subtitle_add_after_scan(media));
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().at(0).title, "Media + Subtitle");
    EXPECT_FALSE(world.s()._pending_subtitle_prompt_video_key);
    EXPECT_EQ(world.status(), "Media skipped (no subtitle selected).");
    // The answer cleared the key, so neither this call nor the direct one below may open a second
    // prompt.
    EXPECT_FALSE(in._finish_pending_media_subtitle_add_after_scan(media));
    in._prompt_for_missing_subtitle_after_scan(media);
    EXPECT_EQ(world.dialogs->prompts().size(), 1);
    (void)srt;
}

TEST(Intake_Pending, SubtitleChosenInThePromptIsAddedWithTheMedia)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    const QString media = world.touch("bare.mp4");
    // Lies in another folder under another stem, so only the user's choice can link it to the
    // media.
    const QString picked = world.touch("elsewhere/picked.srt");
    world.s()._pending_subtitle_prompt_video_key = MediaIntake::_subtitle_picker_cache_key(media);
    // Answers are used in order: this handler presses the button in the message box, and the path
    // queued after it answers the file dialog that the button opens.
    world.dialogs->queueHandler([](const DialogPrompt &, QDialog *d) {
        for (QAbstractButton *b : qobject_cast<QMessageBox *>(d)->buttons())
            if (b->text() == "Select Subtitle")
                b->click();
        return QVariant(int(QDialog::Accepted));
    });
    world.dialogs->queue(picked);
    in._prompt_for_missing_subtitle_after_scan(media);
    EXPECT_EQ(world.rows(world.c().list_videos), (QStringList{media}));
    EXPECT_EQ(world.rows(world.c().list_srts), (QStringList{picked}));
    EXPECT_EQ(world.s()._explicit_srt_by_video.value(media), picked);
    EXPECT_EQ(world.s().video_path, media);
    EXPECT_EQ(world.subs_label(), "Subs:  " + QDir::toNativeSeparators(picked));
    EXPECT_EQ(world.status(), "Media and subtitle added.");
    // Lets steps posted by the load run while the window and its folder still exist.
    pump_for(50);
}

TEST(Intake_OpenSubtitles, PassesTheChosenFilesInDialogOrder)
{
    IntakeWorld world;
    const QString current = world.touch("cur.mp4");
    world.s().video_path = current;
    // Queued as b before a, so a list sorted by name would fail the check. Only this file needs a
    // real cue, since the first one is loaded.
    const QString b = world.touch("b.srt", "1\n00:00:00,000 --> 00:00:01,000\nB\n");
    const QString a = world.touch("a.vtt");
    world.dialogs->queue(QStringList{b, a});
    world.intake().open_srt();
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().at(0).kind, "open_files");
    EXPECT_EQ(world.dialogs->prompts().at(0).title, "Open Subtitles");
    EXPECT_EQ(world.dialogs->prompts().at(0).filter,
              "Subtitle Files (*.ass *.dfxp *.srt *.ssa *.sub *.ttml *.vtt)");
    EXPECT_EQ(world.rows(world.c().list_srts), (QStringList{b, a}));
    // The first chosen file, not the last, is recorded for the current media.
    EXPECT_EQ(world.s()._explicit_srt_by_video.value(current), b);
    // The load must end before the next call, so that the cancel is tested on a quiet window.
    ASSERT_TRUE(pump_until([&] { return !world.s()._loading_srt; }));

    // Cancelling does nothing.
    world.intake().open_srt();
    EXPECT_EQ(world.rows(world.c().list_srts), (QStringList{b, a}));
}
