// Output paths, Smart Cut flags, the keyframe wait, Smart Review and the wipe window, driven
// through the window with the real worker.

#include "export_world.h"

#include "media_fixtures.h"
#include "services/settings.h"
#include "ui/widgets/smart_review_dialog.h"
#include "ui/window/loading/media_loading.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Runs exports through the main window with a real worker and checks the options the worker got,
// the files and folders on disk, and what the summary dialog says. Most export tests take the same
// path: load_pair writes the source and subtitle state straight into the window, click_export
// presses the button, and stop_and_settle ends the run. The worker appears during the click itself
// unless keyframes must be scanned first, so its options are read right after the click or the
// scan, while it still exists. The summary tests need no worker and call show_done_popup directly.
void load_pair(ExportWorld &x, const QString &video, const QString &srt_text)
{
    const QString srt = x.dir.write("src/in.srt", srt_text.toUtf8());
    QVariantMap cfg = _load_config();
    // Both words stand before the @lang:en line and again after it, so the list holds them outside
    // and inside the tagged section.
    cfg.insert("words_file_path", x.dir.write("words.txt", "damn\nhell\n@lang:en\ndamn\nhell\n"));
    // Relative output names are resolved against this folder, which is not created here.
    cfg.insert("single_output_dir", x.dir.file("outdir"));
    _save_config(cfg);
    x.s().video_path = video;
    x.s().srt_path = srt;
    x.s()._srt_source_path = srt;
    // The codecs are stated by hand, as no media load runs here to fill them in. A test that needs
    // another codec must set it after this call.
    x.s().source_vcodec = QStringLiteral("h264");
    x.s().source_acodec = QStringLiteral("aac");
}

void click_export(ExportWorld &x)
{
    // The state was filled in without a load, so the button is enabled by hand; a disabled button
    // would ignore the click.
    x.c().btn_export->setEnabled(true);
    QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
}

// The ASSERT in here leaves only this helper when it fails; the calling test carries on with its
// next line.
void stop_and_settle(ExportWorld &x)
{
    // A short export may already have ended by itself, and then there is nothing to stop.
    if (x.s().worker)
        x.ec().stop_export(true);
    // Both pointers must be empty before the test goes on, so that neither the worker nor its
    // thread is still running when the ExportWorld is destroyed.
    ASSERT_TRUE(ExportWorld::pump_until([&] { return !x.s().worker && !x.s().thread; }, 60000));
}

// One cue from second 1 to second 2, inside even the 3-second clips, holding both words of the
// list.
const char *kSrt = "1\n00:00:01,000 --> 00:00:02,000\ndamn and hell\n";

} // namespace

// A bare file name lands in the configured output folder, and the subtitle path is derived from
// the video's: rel.mp4 gives rel.srt beside it.
TEST(ExportControl_Options, RelativeNameGoesToTheOutputFolderAndSrtIsShown)
{
    ExportWorld x;
    load_pair(x, media_fixture(video_audio_recipe(3.0)), kSrt);
    x.c().chk_keyframes->setChecked(false);
    x.c().in_out_video->setText("rel.mp4");
    x.c().in_out_srt->clear();
    // The two bad values end differently: "abc" is no number and gives the default of 1000, while
    // "nan" does parse and ends at the upper bound of 1.0.
    x.c().in_word_level_freq->setText("abc");
    x.c().in_word_level_volume->setText("nan");
    click_export(x);
    ASSERT_TRUE(x.s().worker) << x.status().toStdString();
    const ExportOptions o = x.s().worker->options();
    EXPECT_EQ(o.out_video, x.dir.file("outdir/rel.mp4"));
    EXPECT_EQ(o.out_srt, x.dir.file("outdir/rel.srt"));
    // The derived subtitle path is written back into its empty field in full, while the video
    // field keeps the relative name as typed.
    EXPECT_EQ(x.c().in_out_srt->text(), x.dir.file("outdir/rel.srt"));
    EXPECT_EQ(x.c().in_out_video->text(), "rel.mp4");
    EXPECT_DOUBLE_EQ(o.word_level_freq, 1000.0);
    EXPECT_DOUBLE_EQ(o.word_level_volume, 1.0);
    EXPECT_TRUE(o.subtitle_cue_segments_enabled);
    // The folder did not exist before the click, so the start must have made it.
    EXPECT_TRUE(QDir(x.dir.file("outdir")).exists());
    stop_and_settle(x);
}

// The start makes the output's missing folders; a stop takes all of them away
// again, the inner first, as the export's own.
TEST(ExportControl_Options, StopTakesAwayEveryFolderTheStartMade)
{
    ExportWorld x;
    // A 20-second clip, so that the export is still running when the stop reaches it.
    load_pair(x, media_fixture(video_audio_recipe(20.0)), kSrt);
    x.c().chk_keyframes->setChecked(false);
    x.c().in_out_video->setText(x.dir.file("new/deeper/rel.mp4"));
    x.c().in_out_srt->clear();
    click_export(x);
    ASSERT_TRUE(x.s().worker) << x.status().toStdString();
    // Checked before the stop, as the absence of the folders afterwards would prove nothing if
    // they had never been made.
    EXPECT_TRUE(QDir(x.dir.file("new/deeper")).exists());
    stop_and_settle(x);
    // The cancelled line may come after the worker and thread are gone, so it is waited for before
    // the folders are looked at.
    ASSERT_TRUE(ExportWorld::pump_until(
        [&] { return x.status().contains(QStringLiteral("Export cancelled.")); }, 10000))
        << x.status().toStdString();
    EXPECT_FALSE(QFileInfo::exists(x.dir.file("new/deeper")));
    EXPECT_FALSE(QFileInfo::exists(x.dir.file("new")));
}

// With hevc the click makes the worker at once, with keyframe_only set and an empty keyframe list.
// The same setup with h264 waits for a scan first, as KeyframeWaitResumesByItself shows.
TEST(ExportControl_Options, HevcSmartCutNeedsNoKeyframes)
{
    ExportWorld x;
    load_pair(x, media_fixture(video_audio_recipe(3.0)), kSrt);
    // Replaces the h264 that load_pair recorded. The clip comes from the same recipe as in the
    // h264 tests, so the recorded name alone makes the difference.
    x.s().source_vcodec = QStringLiteral("hevc");
    x.s().cut_ranges = {Range(1.0, 1.5)};
    x.c().chk_keyframes->setChecked(true);
    click_export(x);
    ASSERT_TRUE(x.s().worker) << x.status().toStdString();
    EXPECT_FALSE(x.s()._pending_export_after_keyframes);
    EXPECT_TRUE(x.s().worker->options().keyframe_only);
    EXPECT_TRUE(x.s().worker->options().keyframes_s.empty());
    stop_and_settle(x);
}

// With h264, a cut range and Smart Cut on, the first click only starts a keyframe scan. The export
// counts as busy meanwhile but has no worker; the end of the scan makes one without a second
// click.
TEST(ExportControl_Start, KeyframeWaitResumesByItself)
{
    ExportWorld x;
    load_pair(x, media_fixture(video_audio_recipe(3.0)), kSrt);
    x.s().cut_ranges = {Range(1.0, 1.5)};
    x.c().chk_keyframes->setChecked(true);
    QStringList seen;
    // Collected through the signal, because a later message can replace the scanning line before
    // the test reads the status bar.
    QObject::connect(x.w().statusBar(), &QStatusBar::messageChanged,
                     [&seen](const QString &m) { seen << m; });
    click_export(x);
    EXPECT_TRUE(seen.contains("Scanning Smart Cut keyframes before export..."));
    EXPECT_TRUE(x.s()._export_busy);
    EXPECT_FALSE(x.s().worker);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return bool(x.s().worker); }, 60000))
        << x.export_state();
    // The size is tested first because first() must not be called on an empty list.
    EXPECT_FALSE(x.dialogs->prompts().size() > 0 &&
                 x.dialogs->prompts().first().title == QStringLiteral("Export"));
    // The scan's result has to reach the worker: unlike the hevc case, the list must hold
    // keyframes.
    EXPECT_FALSE(x.s().worker->options().keyframes_s.empty());
    stop_and_settle(x);
}

// A file that is no video makes the scan fail. The waiting export must not hang on that: Smart Cut
// is switched off with a warning and the export goes on to its own end.
TEST(ExportControl_Start, FailedKeyframeScanStillResumesWithoutSmartCut)
{
    ExportWorld x;
    load_pair(x, x.dir.write("src/broken.mp4", "not a video"), kSrt);
    x.s().cut_ranges = {Range(1.0, 1.5)};
    x.c().chk_keyframes->setChecked(true);
    click_export(x);
    EXPECT_EQ(x.status(), "Scanning Smart Cut keyframes before export...");
    // Either state ends the wait, since the resumed export can fail on the broken file and be gone
    // again before the loop sees its worker.
    ASSERT_TRUE(
        ExportWorld::pump_until([&] { return bool(x.s().worker) || !x.s()._export_busy; }, 60000));
    EXPECT_FALSE(x.c().chk_keyframes->isChecked());
    EXPECT_TRUE(x.prompted("warning", "Smart Cut"));
    ASSERT_TRUE(ExportWorld::pump_until([&] { return !x.s().worker && !x.s().thread; }, 60000));
    // The busy mark must be cleared on this path too, or it would outlast the failed export.
    EXPECT_FALSE(x.s()._export_busy);
}

// The review dialog decides per term: an approved term is censored in the written subtitles, and a
// rejected one stays although it is on the word list.
TEST(ExportControl_Review, ApprovedTermsOnlyAreCensored)
{
    ExportWorld x;
    const QString video = x.dir.file("src/review.mp4");
    QDir().mkpath(x.dir.file("src"));
    ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(3.0)), video));
    load_pair(x, video, kSrt);
    x.c().chk_keyframes->setChecked(false);
    x.c().chk_censor->setChecked(true);
    x.c().chk_smart_review->setChecked(true);
    x.c().in_out_video->setText(x.dir.file("out/reviewed.mp4"));
    QStringList offered;
    // Queued before the click because the review opens during it: the worker is expected as soon
    // as click_export returns.
    x.dialogs->queueHandler([&offered](const DialogPrompt &, QDialog *d) {
        // The handler gets whichever dialog opens next; one that is not the review is rejected,
        // and `offered` then stays empty.
        auto *review = qobject_cast<SmartReviewDialog *>(d);
        if (!review)
            return QVariant(int(QDialog::Rejected));
        // The terms are collected in a pass of their own, before any decision is recorded.
        for (const SmartReviewDetection &det : review->_detections)
            offered << det.term;
        // Approve "damn", reject the rest.
        for (const SmartReviewDetection &det : review->_detections)
            review->_record_decision(det.term == QStringLiteral("damn"));
        return QVariant(int(QDialog::Accepted));
    });
    click_export(x);
    ASSERT_TRUE(x.s().worker);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return !x.s().worker && !x.s().thread; }, 120000));
    EXPECT_TRUE(offered.contains("damn")) << offered.join(",").toStdString();
    EXPECT_TRUE(offered.contains("hell"));
    // No subtitle path was set; this one follows from the video name reviewed.mp4.
    QFile f(x.dir.file("out/reviewed.srt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << x.status().toStdString();
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(text.contains("damn")) << text.toStdString();
    EXPECT_TRUE(text.contains("hell")) << text.toStdString();
}

TEST(ExportControl_Summary, WipeWindowShowsOnlyAfterTheSummaryCloses)
{
    ExportWorld x;
    QVariantMap cfg = _load_config();
    cfg.insert("recycle_originals_after_success", true);
    cfg.insert("secure_wipe_originals_after_success", true);
    _save_config(cfg);
    // Neither path exists and no time is given; the summary must open all the same.
    x.ec().show_done_popup("/no/such/a&b<c>.mp4", "/no/such/out.srt", std::nullopt);
    ASSERT_TRUE(x.s()._done_box);
    EXPECT_GE(x.s()._done_box->width(), 760);
    // Puts the window in the state of a running wipe by hand; no file is wiped in this test.
    x.s()._background_original_cleanup_active = true;
    x.s()._background_original_cleanup_mode = "wipe";
    x.ec()._show_background_wipe_progress_if_needed();
    EXPECT_TRUE(x.s()._background_wipe_progress_dialog) << "the flag alone does not block it";
    // Closed again, so that the window seen further down can only come from closing the summary.
    x.ec()._close_background_wipe_progress();
    EXPECT_FALSE(x.s()._background_wipe_progress_after_summary);
    // Closing the summary sets the flag and opens the wipe window within the call, so no event
    // pumping is needed before the checks.
    x.s()._done_box->close();
    EXPECT_TRUE(x.s()._background_wipe_progress_after_summary);
    ASSERT_TRUE(x.s()._background_wipe_progress_dialog);
    EXPECT_EQ(x.s()._background_wipe_progress_dialog->windowTitle(), "Wiping");
    // The final report, with mode "wipe" and no failures, closes the wipe window and sets the
    // status line.
    x.ec()._on_background_recycle_finished(
        QVariantMap{{"mode", "wipe"}, {"recycled", QStringList{"x"}}, {"failures", QStringList{}}});
    EXPECT_FALSE(x.s()._background_wipe_progress_dialog);
    EXPECT_EQ(x.status(), "Originals securely wiped.");
}

TEST(ExportControl_Summary, PopupShowsTimesAndLiteralPathsAndReplacesTheLastOne)
{
    ExportWorld x;
    const QString media = media_fixture(video_audio_recipe(3.0));
    x.ec().show_done_popup(media, "/out/a&b<c>.srt", 61.5);
    // A QPointer turns null if the box is deleted, so it can still be tested after the second
    // popup has replaced it.
    QPointer<QDialog> first = x.s()._done_box;
    ASSERT_TRUE(first);
    QStringList values;
    QString details;
    for (QLabel *l : first->findChildren<QLabel *>()) {
        if (l->objectName() == "doneMetricValue")
            values << l->text();
        if (l->objectName() == "doneDetails")
            details = l->text();
    }
    // The export time comes first, then the length of the media: 61.5 s is rounded to 62 s, shown
    // as 00:01:02, and the clip lasts 3 s.
    EXPECT_EQ(values, (QStringList{"00:01:02", "00:00:03"}));
    // The label takes rich text, so the path's &, < and > must be escaped to appear as typed.
    EXPECT_TRUE(details.contains("a&amp;b&lt;c&gt;.srt")) << details.toStdString();
    // The path in the platform's own form, with a break chance after each separator.
#ifdef Q_OS_WIN
    EXPECT_TRUE(details.contains("\\<wbr>out\\<wbr>a&amp;b")) << details.toStdString();
#else
    EXPECT_TRUE(details.contains("/<wbr>out/<wbr>a&amp;b")) << details.toStdString();
#endif
    x.ec().show_done_popup("/gone.mp4", "/gone.srt");
    ExportWorld::pump_for(50);
    // Passes whether the old box was deleted or merely hidden.
    EXPECT_FALSE(first && first->isVisible());
    ASSERT_TRUE(x.s()._done_box);
    QStringList second;
    for (QLabel *l : x.s()._done_box->findChildren<QLabel *>())
        if (l->objectName() == "doneMetricValue")
            second << l->text();
    // Without a time the export shows zero, and the length of a file that does not exist shows as
    // n/a.
    EXPECT_EQ(second, (QStringList{"00:00:00", "n/a"}));
}

// A long Smart Cut note wraps at the box's own width: no empty band is left
// between it and the paths below, nor between the paths and OK.
TEST(ExportControl_Summary, ALongSmartCutNoteLeavesNoEmptyBandBelowIt)
{
    ExportWorld x;
    x.s()._export_smart_cut_note =
        QStringLiteral("Smart Cut re-encoded the whole file because it could not copy the kept "
                       "ranges exactly on this source. ")
            .repeated(4);
    x.ec().show_done_popup("/out/a.mp4", "/out/a.srt", 12.0);
    QPointer<QDialog> box = x.s()._done_box;
    ASSERT_TRUE(box);
    // Lets the layout settle, as the geometry is read right after this.
    ExportWorld::pump_for(50);
    QLabel *note = box->findChild<QLabel *>("doneSmartCutNote");
    QLabel *details = box->findChild<QLabel *>("doneDetails");
    QPushButton *ok = box->findChild<QPushButton *>();
    ASSERT_TRUE(note && details && ok);
    const int spacing = box->layout()->spacing();
    // QRect's bottom() is the last row inside the widget, so a gap of exactly `spacing` gives
    // spacing + 1 here; the + 2 leaves one pixel of slack.
    EXPECT_LE(details->geometry().top() - note->geometry().bottom(), spacing + 2);
    // The box must not get its tight fit by clipping the note: the label is at least as tall as
    // its wrapped text needs.
    EXPECT_GE(note->height(), note->heightForWidth(note->width()));
    EXPECT_LE(ok->geometry().top() - details->geometry().bottom(), spacing + 2);
    box->close();
}

// Every Smart Cut fallback that re-encodes the whole file is told in Export
// Complete: the measured safety fallback as the ones the worker words itself.
TEST(ExportControl_Summary, EverySmartCutFallbackIsToldInExportComplete)
{
    // A case with a payload goes through the fallback handler, which words the note itself; a case
    // without one puts its finished note straight into the state.
    struct Case
    {
        QVariantMap payload;
        QString note; // as the worker's note signal gives it
        QString told;
    };
    const Case cases[] = {
        {{{"media", "/s/a.mp4"},
          {"direction", "lost"},
          {"difference_s", 1.0},
          {"threshold_s", 0.5}},
         {},
         "Smart Cut re-encoded the whole file because copying on its keyframes would have lost "
         "1.000 seconds of the requested kept content, more than the 0.500-second safety "
         "threshold."},
        {{{"media", "/s/a.mp4"},
          {"direction", "extra"},
          {"difference_s", 0.4},
          {"threshold_s", 0.25}},
         {},
         "Smart Cut re-encoded the whole file because copying on its keyframes would have kept "
         "0.400 seconds more than requested, more than the 0.250-second safety threshold."},
        {{},
         "Smart Cut re-encoded the whole file because it could not copy the kept ranges exactly on "
         "this source.",
         "Smart Cut re-encoded the whole file because it could not copy the kept ranges exactly on "
         "this source."},
    };
    for (const Case &c : cases) {
        // A new window for each case, so no note or summary carries over from the one before.
        ExportWorld x;
        x.s()._export_smart_cut_note.clear();
        if (!c.payload.isEmpty())
            x.ec()._on_smart_cut_fallback_payload(c.payload);
        else
            x.s()._export_smart_cut_note = c.note;
        x.ec().show_done_popup("/out/a.mp4", "/out/a.srt", 3.0);
        QPointer<QDialog> box = x.s()._done_box;
        ASSERT_TRUE(box);
        QLabel *note = box->findChild<QLabel *>("doneSmartCutNote");
        ASSERT_TRUE(note) << c.told.toStdString();
        EXPECT_EQ(note->text(), c.told);
        box->close();
    }
}
