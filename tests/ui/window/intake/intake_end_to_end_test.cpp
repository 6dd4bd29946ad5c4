// The intake roads end to end on generated fixtures with the real ffprobe
// and ffmpeg: the dialog, a drop on the video view, a drop of a pair, an MKV
// with three text tracks, a media without subtitles and the shell open.

#include "intake_world.h"
#include "media/faster_whisper_check.h"

#include "media_fixtures.h"
#include "services/settings.h"
#include "subtitle_track_fixtures.h"
#include "ui/widgets/video_graphics_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Drives a real main window with scripted dialogs and a scripted player through whole intakes,
// then compares labels, lists, cues and output paths with the files on disk. Most tests copy a
// generated clip into a temporary folder, hand it over by dialog, drop or direct call, and pump
// events until the background work is done. The scripted player ends a load only when
// finish_loading tells it to, so that helper comes before the checks on loaded state. The subtitle
// arrives as a separate step, which is why many tests then wait for _srt_source_path as well.
const QByteArray CLIP_SRT = "1\n00:00:00,500 --> 00:00:02,500\nHello intake\n";

// Every status bar message in order.
struct StatusLog
{
    // The status bar holds just its latest text, so a message that is soon replaced can be checked
    // only from this list.
    QStringList messages;
    explicit StatusLog(MainWindow &w)
    {
        QObject::connect(w.statusBar(), &QStatusBar::messageChanged, w.statusBar(),
                         [this](const QString &m) {
                             // Qt also emits messageChanged with an empty text when the bar is
                             // cleared; those are not messages.
                             if (!m.isEmpty())
                                 messages.append(m);
                         });
    }
    // Compares whole messages and ignores when they appeared, so a text already replaced in the
    // bar still counts.
    bool has(const QString &m) const { return messages.contains(m); }
};

// Gives a test its own copy under a name and folder of its choice, since the names next to a media
// decide which sidecar and output paths are expected. Missing parent folders are created. A failed
// copy throws, which fails the test at once instead of letting it wait for a load that cannot
// come.
QString copy_fixture(const QString &fixture, const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy never overwrites, so a file left at the target would make the copy fail.
    QFile::remove(target);
    if (!QFile::copy(fixture, target))
        throw std::runtime_error("cannot copy fixture");
    return target;
}

// The player reports the source loaded, and loading ends.
bool finish_loading(IntakeWorld &world)
{
    // The condition both drives and tests: each round may report the current source as loaded,
    // then asks whether all work has ended.
    return pump_until([&] {
        // Reports the load only once the player holds the state's current media. While video_path
        // is already new.mp4 and the player still has old.mp4, nothing is reported for the old
        // source.
        if (world.s()._loading_media &&
            world.player().source() == QUrl::fromLocalFile(world.s().video_path.value_or("")))
            world.player().finishLoading(3000);
        // Idle alone is not enough: a queued media or subtitle request would start another load,
        // so both queues must be empty too.
        return world.idle() && !world.s()._pending_srt_path && !world.s()._pending_load_path;
    });
}

// Imitates a left-button copy drag of local files, in the order given.
void drop_on(QWidget *target, const QStringList &paths)
{
    // Both events keep a pointer to this object. sendEvent delivers synchronously, so a local
    // outlives their handling.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    mime.setUrls(urls);
    // The drop goes to the widget that took the drag's enter event.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

TEST(Intake_EndToEnd, AddMediaWithSubtitleLoadsThePair)
{
    IntakeWorld world;
    StatusLog log(world.w());
    const QString clip =
        copy_fixture(media_fixture(video_audio_recipe(3.0)), world.dir.file("in/clip.mp4"));
    // The sidecar has the clip's stem plus a language tag and is never named to the dialog, so the
    // scan has to find it.
    const QString srt = world.touch("in/clip.en.srt", CLIP_SRT);
    // The answer must be queued before the click, because the dialog opens inside the click
    // handler.
    world.dialogs->queue(clip);
    QTest::mouseClick(world.c().btn_open_video, Qt::LeftButton);
    // An assert, since the lines below index the first prompt.
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts().at(0).title, "Add Media + Subtitle");
    EXPECT_TRUE(
        world.dialogs->prompts().at(0).filter.startsWith("Media Files (Video/Audio) (*.3g2 "));
    // These three checks run before any event is pumped: the pending texts must be in place as
    // soon as the click returns, ahead of the scan result.
    EXPECT_EQ(world.media_label(), "Media: " + QDir::toNativeSeparators(clip));
    EXPECT_EQ(world.subs_label(), "Subs: Checking subtitles...");
    EXPECT_EQ(world.status(), "Checking subtitles for clip.mp4...");

    // Looks in the log and not at the bar, where later loading messages may already have replaced
    // this one.
    ASSERT_TRUE(pump_until([&] { return log.has("Media and subtitle added."); }));
    ASSERT_TRUE(finish_loading(world));
    ASSERT_TRUE(pump_until([&] { return world.s()._srt_source_path == srt && world.idle(); }));
    EXPECT_EQ(world.subs_label(), "Subs:  " + QDir::toNativeSeparators(srt));
    EXPECT_EQ(world.s().video_path, clip);
    // A sidecar found by the scan is recorded for the media just like one chosen by hand.
    EXPECT_EQ(world.s()._explicit_srt_by_video.value(clip), srt);
    EXPECT_EQ(world.rows(world.c().list_videos), (QStringList{clip}));
    EXPECT_EQ(world.rows(world.c().list_srts), (QStringList{srt}));
    // Both output names come from the media's stem: clip.mp4 gives clip_1.mp4, and the subtitle
    // becomes clip_1.srt, not clip.en_1.srt.
    EXPECT_EQ(world.c().in_out_video->text(),
              QDir::toNativeSeparators(world.dir.file("in/clip_1.mp4")));
    EXPECT_EQ(world.c().in_out_srt->text(),
              QDir::toNativeSeparators(world.dir.file("in/clip_1.srt")));
    ASSERT_EQ(world.s().srt_cues.size(), 1u);
    EXPECT_EQ(world.s().srt_cues.at(0).text, "Hello intake");
    EXPECT_TRUE(world.c().btn_export->isEnabled());

    // 1200 ms lies inside the only cue, which runs from 500 to 2500 ms, so its text must be shown.
    world.player().scriptPosition(1200);
    pump_for(30);
    EXPECT_EQ(world.s().video_view->_last_subtitle_text, "Hello intake");
}

TEST(Intake_EndToEnd, MediaDroppedOnTheViewTakesTheSameRoad)
{
    IntakeWorld world;
    const QString clip =
        copy_fixture(media_fixture(video_audio_recipe(3.0)), world.dir.file("in/clip.mp4"));
    const QString srt = world.touch("in/clip.en.srt", CLIP_SRT);
    // A graphics view receives its drag and drop events through its viewport, so the events go
    // there and not to the view itself.
    drop_on(world.s().video_view->viewport(), {clip});
    EXPECT_EQ(world.subs_label(), "Subs: Checking subtitles...");
    ASSERT_TRUE(finish_loading(world));
    ASSERT_TRUE(pump_until([&] { return world.s()._srt_source_path == srt && world.idle(); }));
    EXPECT_EQ(world.subs_label(), "Subs:  " + QDir::toNativeSeparators(srt));
    // The log keeps the path as it was dropped, while the labels show it with native separators.
    EXPECT_EQ(world.c().log->toPlainText(), "Dropped files:\n  " + clip);
}

TEST(Intake_EndToEnd, PairDroppedTogetherLoadsThatSubtitleForThatMedia)
{
    IntakeWorld world;
    const QString fixture = media_fixture(video_audio_recipe(3.0));
    const QString old_clip = copy_fixture(fixture, world.dir.file("old/old.mp4"));
    const QString old_srt = world.touch("old/old.srt", CLIP_SRT);
    // A complete first pair is loaded so that the later drop has a media, a subtitle and a record
    // to replace or keep.
    world.intake()._start_media_with_subtitle_intake(old_clip);
    ASSERT_TRUE(finish_loading(world));
    ASSERT_TRUE(pump_until([&] { return world.s()._srt_source_path == old_srt && world.idle(); }));

    const QString clip = copy_fixture(fixture, world.dir.file("new/new.mp4"));
    // The name has no stem in common with new.mp4, so a match by name could not pair the two.
    const QString chosen =
        world.touch("new/chosen.srt", "1\n00:00:00,100 --> 00:00:01,000\nChosen\n");
    drop_on(world.s().video_view->viewport(), {clip, chosen});
    // The list holds the dropped subtitle alone; the row of old.srt is gone before the new media
    // has loaded.
    EXPECT_EQ(world.rows(world.c().list_srts), (QStringList{chosen}));
    // The world is still idle from the first load, so finish_loading could return at once for the
    // old clip. Waiting for the new path first rules that out.
    ASSERT_TRUE(pump_until([&] { return world.s().video_path == clip; }));
    ASSERT_TRUE(finish_loading(world));
    ASSERT_TRUE(pump_until([&] { return world.s()._srt_source_path == chosen && world.idle(); }));
    EXPECT_EQ(world.s().video_path, clip);
    EXPECT_EQ(world.subs_label(), "Subs:  " + QDir::toNativeSeparators(chosen));
    EXPECT_EQ(world.s()._explicit_srt_by_video.value(clip), chosen);
    // Records are kept per media: the new pair adds an entry and leaves the old one as it was.
    EXPECT_EQ(world.s()._explicit_srt_by_video.value(old_clip), old_srt);
    ASSERT_EQ(world.s().srt_cues.size(), 1u);
    // Both subtitles have exactly one cue, so the text and not the count tells which one is
    // loaded.
    EXPECT_EQ(world.s().srt_cues.at(0).text, "Chosen");
}

TEST(Intake_EndToEnd, EmbeddedTracksBestFirstAndThePickerChoosesAnother)
{
    IntakeWorld world;
    StatusLog log(world.w());
    const QString mkv = copy_fixture(subtitle_tracks_mkv(), world.dir.file("in/movie.mkv"));
    world.dialogs->queue(mkv);
    world.intake().add_media_with_subtitle();
    ASSERT_TRUE(finish_loading(world));
    // Waits for any path, because the name of the file that stands for an embedded track is not
    // known in advance.
    ASSERT_TRUE(pump_until([&] { return world.s()._srt_source_path && world.idle(); }));
    ASSERT_FALSE(world.s().srt_cues.empty());
    EXPECT_EQ(world.s().srt_cues.at(0).text, "Hello there");

    QComboBox *pick = world.c().in_subtitle_pick;
    ASSERT_EQ(pick->count(), 3);
    // isVisibleTo asks whether the picker would show if the window did, so it holds even when the
    // window itself is never shown.
    EXPECT_TRUE(pick->isVisibleTo(&world.w()));
    // Stays -1 if no label matches, and the assert below then stops the test before the picker is
    // given an invalid index.
    int french = -1;
    for (int i = 0; i < pick->count(); ++i)
        if (pick->itemText(i).contains("French"))
            french = i;
    ASSERT_GE(french, 0);
    // Changing the index is what starts the load of that track.
    pick->setCurrentIndex(french);
    EXPECT_TRUE(log.has("Loading selected embedded subtitle track..."));
    // The cues of the first track may still be there when the window is idle, so the wait ends on
    // the French text itself.
    ASSERT_TRUE(pump_until([&] {
        return world.idle() && !world.s().srt_cues.empty() &&
               world.s().srt_cues.at(0).text.contains("Bonjour");
    }));
    const QString in_use = *world.s()._srt_source_path;
    // Choosing a track records its subtitle for the media, as a chosen file would be.
    EXPECT_EQ(world.s()._explicit_srt_by_video.value(mkv), in_use);

    // An image track in a stored record is refused and the subtitle stays.
    const QVariantMap record = *world.intake()._peek_prefetched_subtitle_picker_data(mkv);
    // The stored items are kept and one is appended, so the three real tracks hold rows 0 to 2 and
    // the image track becomes row 3.
    QVariantList items = record.value("embedded_items").toList();
    QVariantMap image;
    image.insert("label", "Track 9 (PGS, image)");
    image.insert("data", "embedded-unsupported:9");
    image.insert("selectable", false);
    items.append(image);
    QStringList external;
    for (const QVariant &v : record.value("external_candidates").toList())
        external.append(v.toString());
    // The record has to be stored before the refresh, which rebuilds the picker from it.
    world.intake()._store_prefetched_subtitle_picker_data(mkv, external, items);
    world.intake()._refresh_subtitle_picker_for_video(mkv, in_use);
    ASSERT_EQ(pick->count(), 4);
    pick->setCurrentIndex(3);
    EXPECT_EQ(world.status(),
              "This embedded subtitle track is image-based and cannot be used as text subtitles.");
    // Leaves time for a wrongly started load to show itself before the unchanged state is checked.
    pump_for(50);
    EXPECT_EQ(world.s()._srt_source_path, in_use);
    EXPECT_FALSE(world.s()._loading_srt);
}

TEST(Intake_EndToEnd, MediaWithoutSubtitlesAsksAndSkips)
{
    IntakeWorld world;
    StatusLog log(world.w());
    const QString clip =
        copy_fixture(media_fixture(video_audio_recipe(3.0)), world.dir.file("in/bare.mp4"));
    world.dialogs->queue(clip);
    // The prompt is a message box run through exec: its buttons are read there.
    QStringList buttons;
    // Queued second, so it answers the box that follows the file dialog. Returning Rejected
    // without a click must have the same result as skipping.
    world.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        for (QAbstractButton *b : qobject_cast<QMessageBox *>(d)->buttons())
            buttons << b->text();
        return QVariant(int(QDialog::Rejected));
    });
    world.intake().add_media_with_subtitle();
    // The first prompt is the file dialog and the second is the missing subtitle box, hence two.
    ASSERT_TRUE(pump_until([&] { return world.dialogs->prompts().size() >= 2 && world.idle(); }));
    const DialogPrompt prompt = world.dialogs->prompts().at(1);
    EXPECT_EQ(prompt.title, "Media + Subtitle");
    // The two buttons that act on several media are not offered for a single one.
    EXPECT_FALSE(buttons.contains("Skip All Missing"));
    EXPECT_FALSE(buttons.contains("Cancel Remaining"));
    EXPECT_TRUE(buttons.contains("Skip"));
    EXPECT_EQ(world.media_label(), "Media: (none)");
    EXPECT_EQ(world.subs_label(), "Subs: (none)");
    EXPECT_TRUE(log.has("Media skipped (no subtitle selected)."));
    // The media enters the list only together with a subtitle, so a skip leaves both lists empty.
    EXPECT_TRUE(world.rows(world.c().list_videos).isEmpty());
    EXPECT_TRUE(world.rows(world.c().list_srts).isEmpty());
    EXPECT_FALSE(world.s().video_path);
    // A key left behind would keep the media pending after its prompt was answered.
    EXPECT_FALSE(world.s()._pending_subtitle_prompt_video_key);
}

TEST(Intake_EndToEnd, RefusalsOfTheIntake)
{
    IntakeWorld world;
    MediaIntake &in = world.intake();
    // This file exists but has an unsupported type; the next one has a supported type but was
    // never created. The two refusals differ in kind and text, and the call with true carries the
    // shell's title.
    EXPECT_FALSE(in._start_media_with_subtitle_intake(world.touch("notes.txt")));
    EXPECT_FALSE(in._start_media_with_subtitle_intake(world.dir.file("gone.mp4"), true));
    ASSERT_EQ(world.dialogs->prompts().size(), 2);
    EXPECT_EQ(world.dialogs->prompts().at(0).kind, "information");
    EXPECT_EQ(world.dialogs->prompts().at(0).title, "Media + Subtitle");
    EXPECT_EQ(world.dialogs->prompts().at(0).text, "Select a supported media file.");
    EXPECT_EQ(world.dialogs->prompts().at(1).kind, "warning");
    EXPECT_EQ(world.dialogs->prompts().at(1).title, "Open with Purlo");
    EXPECT_EQ(world.dialogs->prompts().at(1).text, "Selected media file does not exist.");

    // Declining the batch reset changes nothing.
    world.c().list_batches->addItem("job");
    // No answer is queued for this question, which counts as declining.
    EXPECT_FALSE(in._start_media_with_subtitle_intake(world.touch("a.mp4")));
    EXPECT_EQ(world.status(), "Media + Subtitle cancelled.");
    EXPECT_EQ(world.c().list_batches->count(), 1);
    EXPECT_FALSE(world.s()._pending_subtitle_prompt_video_key);
}

TEST(Intake_EndToEnd, ShellOpenPresetsWordLevelAndTheMediaFolder)
{
    IntakeWorld world;
    QVariantMap cfg;
    // A saved output folder marked as set by the user, so that the paths below show which rule
    // wins.
    cfg.insert("single_output_dir", world.dir.file("out"));
    cfg.insert("single_output_dir_user_set", true);
    _save_config(cfg);
    // The three boxes start opposite to what the shell open must set; otherwise the checks would
    // pass without any preset.
    world.c().chk_censor->setChecked(false);
    world.c().chk_mode_accurate->setChecked(true);
    world.c().chk_mode_fast->setChecked(false);
    const QString fixture = media_fixture(video_audio_recipe(3.0));
    const QString clip = copy_fixture(fixture, world.dir.file("in/clip.mp4"));
    world.touch("in/clip.srt", CLIP_SRT);
    ASSERT_TRUE(world.intake().open_media_from_explorer(clip));
    EXPECT_TRUE(world.c().chk_censor->isChecked());
    // Ticked by the preset; the options' rule takes it off again while no speech
    // engine is installed.
    EXPECT_EQ(world.c().chk_word_level->isChecked(), has_faster_whisper());
    EXPECT_TRUE(world.c().chk_mode_fast->isChecked());
    EXPECT_FALSE(world.c().chk_mode_accurate->isChecked());
    // The fast mode is also written to the settings, not just shown in the window.
    EXPECT_EQ(_load_config().value("word_timing_engine").toString(), "fast");
    ASSERT_TRUE(finish_loading(world));
    ASSERT_TRUE(pump_until([&] { return world.s()._srt_source_path && world.idle(); }));
    // The output goes next to the clip although the settings name the folder out.
    EXPECT_EQ(world.c().in_out_video->text(),
              QDir::toNativeSeparators(world.dir.file("in/clip_1.mp4")));

    // A later "Add Media + Subtitle" ends that rule.
    const QString other = copy_fixture(fixture, world.dir.file("in2/other.mp4"));
    world.touch("in2/other.srt", CLIP_SRT);
    world.dialogs->queue(other);
    world.intake().add_media_with_subtitle();
    ASSERT_TRUE(finish_loading(world));
    ASSERT_TRUE(pump_until([&] { return world.s().video_path == other && world.idle(); }));
    // The saved folder applies again: in2/other.mp4 now gives out/other_1.mp4.
    EXPECT_EQ(world.c().in_out_video->text(),
              QDir::toNativeSeparators(world.dir.file("out/other_1.mp4")));
}
