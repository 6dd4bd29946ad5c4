// The end of a batch run puts the editor's own pair back: its masks as drawn,
// its preview and duration; and a job whose window updates fail still lets
// the watchdog end the run.

#include "batch_world.h"

#include "gui_hang_watchdog.h"
#include "media_fixtures.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/window/batch/batch_export.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/loading/media_loading.h"

#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace purlo;
using namespace purlo::test;

namespace {

const QByteArray kSrt = "1\n00:00:00,100 --> 00:00:00,400\nhello\n";

// A mask with one stroke through (x, y).
QVariantMap mask_at(double x, double y)
{
    return QVariantMap{
        {"strokes",
         QVariantList{QVariant(QVariantList{QVariantList{x, y}, QVariantList{x + 0.1, y + 0.1}})}}};
}

QVariantList strokes_of(const QList<QVariantMap> &masks)
{
    QVariantList out;
    for (const QVariantMap &m : masks)
        out.append(m.value("strokes"));
    return out;
}

void add_jobs(BatchRoad &t, const QList<double> &durations)
{
    for (int i = 0; i < durations.size(); ++i) {
        const QString video = t.copy_in(media_fixture(video_audio_recipe(durations[i], 160, 120)),
                                        QStringLiteral("src/job%1.mp4").arg(i));
        t.add_job(video, t.dir.write(QStringLiteral("src/job%1.srt").arg(i), kSrt));
        t.cut(video, {Range(0.2, 0.4)});
    }
}

} // namespace

TEST(BatchExportRestore, MasksOfTouchingAndOverlappingRangesComeBackAsDrawn)
{
    BatchRoad t;
    add_jobs(t, {1.0});
    const QString pair = t.copy_in(media_fixture(video_audio_recipe(4.0, 160, 120)), "pair.mp4");
    t.s().video_path = pair;
    t.s().srt_path = t.dir.write("pair.srt", kSrt);
    t.s()._srt_source_path = t.s().srt_path;
    const std::vector<Range> drawn{Range(0.0, 1.0), Range(1.0, 2.0), Range(2.5, 3.5),
                                   Range(3.0, 3.8)};
    const QList<QVariantMap> masks{mask_at(0.1, 0.1), mask_at(0.3, 0.3), mask_at(0.5, 0.5),
                                   mask_at(0.7, 0.2)};
    t.s().blur_ranges = drawn;
    t.s().blur_range_masks = masks;

    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    EXPECT_EQ(t.count_shown("Batch export complete. (1/1 jobs)"), 1);

    ASSERT_EQ(t.s().blur_ranges.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_NEAR(t.s().blur_ranges[i].start_s(), drawn[i].start_s(), 1e-9) << i;
        EXPECT_NEAR(t.s().blur_ranges[i].end_s(), drawn[i].end_s(), 1e-9) << i;
    }
    EXPECT_EQ(strokes_of(t.s().blur_range_masks), strokes_of(masks));
}

TEST(BatchExportRestore, AnErrorInAJobsWindowUpdatesLeavesTheWatchdogToEndTheRun)
{
    BatchRoad t;
    add_jobs(t, {1.0});
    // The job's output field is filled while the job is being prepared; here
    // that update fails once.
    bool thrown = false;
    QObject::connect(t.c().in_out_video, &QLineEdit::textChanged, t.c().in_out_video, [&] {
        if (t.s()._batch_export_active && !thrown) {
            thrown = true;
            throw std::runtime_error("window update failed");
        }
    });
    t.c().btn_export_batch->setEnabled(true);
    QTest::mouseClick(t.c().btn_export_batch, Qt::LeftButton);
    ASSERT_TRUE(t.s()._batch_export_active);
    // The chain's first call is run here instead of from the event loop, so the
    // error reaches the test rather than the application.
    QCoreApplication::removePostedEvents(&t.w().batchExport(), QEvent::MetaCall);
    EXPECT_THROW(t.w().batchExport()._start_next_batch_export(), std::runtime_error);
    ASSERT_TRUE(thrown);
    EXPECT_TRUE(t.s()._export_busy);
    EXPECT_FALSE(t.s().worker);

    // No job runs: the once-a-second watchdog sees the stale run and ends it.
    EXPECT_TRUE(pump_until([&] { return !t.s()._batch_export_active; }, 15000))
        << t.status().toStdString();
    EXPECT_EQ(t.count_shown("Batch export aborted before export could start. (0/1 jobs)"), 1);
    EXPECT_FALSE(t.s()._export_busy);
    EXPECT_TRUE(t.c().btn_export_batch->isEnabled());
}

// Through the real GStreamer player: after three jobs the preview, the probed
// duration and the timeline are the restored pair's again.
TEST(BatchExportRestore, PreviewAndDurationFollowTheRestoredPair)
{
    GuiHangWatchdog watchdog(std::chrono::seconds(400), "the batch run with the real player");
    BatchRoad t(true);
    t.w().resize(1400, 900);
    t.w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t.w()));
    ASSERT_NE(qobject_cast<QtPreviewPlayer *>(t.s().player), nullptr) << "the real player";

    const QString pair = t.copy_in(media_fixture(video_audio_recipe(4.0, 160, 120)), "pair.mp4");
    const QString pair_srt = t.dir.write("pair.srt", kSrt);
    t.w().intake().load_video(pair);
    ASSERT_TRUE(pump_until(
        [&] { return t.s()._media_ready && t.b()._is_load_in_progress() == false; }, 30000));
    t.w().intake().load_srt(pair_srt, true);
    ASSERT_TRUE(pump_until([&] { return t.s().srt_path && !t.b()._is_load_in_progress(); }, 30000));
    ASSERT_NEAR(t.w().loading()._effective_video_duration_s().value_or(0), 4.0, 0.2);

    add_jobs(t, {1.0, 1.5, 2.0});
    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    EXPECT_EQ(t.count_shown("Batch export complete. (3/3 jobs)"), 1);
    EXPECT_EQ(t.status(), "Batch export complete. (3/3 jobs)");
    EXPECT_EQ(t.s().video_path, std::optional<QString>(pair));

    const QUrl pair_url = QUrl::fromLocalFile(pair);
    EXPECT_TRUE(pump_until(
        [&] {
            return t.s().player->source() == pair_url && t.s()._media_ready &&
                   !t.b()._is_load_in_progress() && t.s()._video_duration_s;
        },
        30000))
        << t.s().player->source().toString().toStdString();
    EXPECT_EQ(t.s().player->source(), pair_url);
    EXPECT_NEAR(t.w().loading()._effective_video_duration_s().value_or(0), 4.0, 0.2);
    EXPECT_NEAR(double(t.c().timeline->duration_ms), 4000.0, 200.0);
    EXPECT_EQ(t.s().srt_path, std::optional<QString>(pair_srt));
    EXPECT_FALSE(t.s()._export_busy);
}

// With no pair of its own before the run, the editor's preview is emptied
// afterwards instead of showing the last job.
TEST(BatchExportRestore, WithoutASavedPairThePreviewIsEmptied)
{
    BatchRoad t;
    add_jobs(t, {1.0, 1.5});
    ASSERT_TRUE(t.run_batch()) << t.status().toStdString();
    EXPECT_EQ(t.count_shown("Batch export complete. (2/2 jobs)"), 1);
    pump_for(100);
    EXPECT_FALSE(t.s().video_path);
    EXPECT_TRUE(t.player().source().isEmpty()) << t.player().source().toString().toStdString();
    EXPECT_FALSE(t.s()._video_duration_s);
    EXPECT_FALSE(t.w().loading()._effective_video_duration_s());
    EXPECT_EQ(t.c().timeline->duration_ms, 0);
    EXPECT_TRUE(t.s()._keyframes_s.empty());
}
