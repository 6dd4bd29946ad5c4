/*
 * Drives a window with a scripted player through key presses, direct handler calls and hand-made
 * video frames, then checks which seeks reached the player and what state the window kept. A test
 * usually loads a film of a given length, scripts the player's position, triggers one action and
 * compares the recorded seeks, the hold and pending-seek fields and the labels. Two kinds of time
 * are in play: the world's clock moves only when a test sets or advances it, while Qt timers and
 * delayed seek answers need the event loop to be pumped for real milliseconds. The order of
 * scripting a position and delivering a frame matters, because the window judges a frame by where
 * the player stands at that moment.
 */
#include "playback_world.h"

#include "ui/window/loading/media_loading.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Every call gives the same small grey picture with no start time of its own, so a test decides
// what the frame means by scripting the player's position first.
QVideoFrame solid_frame()
{
    QVideoFrame frame(QVideoFrameFormat(QSize(32, 24), QVideoFrameFormat::Format_BGRA8888));
    // The pixels may be written only while the frame is mapped, and the frame is unmapped again so
    // that a receiver can map it for reading.
    if (frame.map(QVideoFrame::WriteOnly)) {
        std::memset(frame.bits(0), 0x60, size_t(frame.mappedBytes(0)));
        frame.unmap();
    }
    return frame;
}

} // namespace

// Press and release follow each other without the event loop running, so the hold timer gets no
// chance to add a step.
TEST(Playback_Keys, RightTapMovesExactlyOneFrame)
{
    PlaybackWorld world;
    world.show();
    world.load(60000);
    world.s()._frame_step_ms = 40;
    world.player().scriptPosition(1000);
    world.player().seeks.clear();
    QTest::keyPress(world.window.get(), Qt::Key_Right);
    QTest::keyRelease(world.window.get(), Qt::Key_Right);
    // One entry, 1000 + 40: the release ends the hold and sends no second seek.
    EXPECT_EQ(world.player().seeks, QList<qint64>({1040}));
    EXPECT_FALSE(world.s()._arrow_hold_key.has_value());
    EXPECT_FALSE(world.s()._arrow_hold_timer->isActive());
    EXPECT_EQ(world.pos_label(), QStringLiteral("00:00:01.040"));
    EXPECT_EQ(world.timeline().position_ms, 1040);
}

// Checks how a held arrow speeds up. Between the start and the stop no events run, so the only
// ticks are the ones called here and the fake clock alone decides how old the hold is.
TEST(Playback_Keys, HoldScheduleWithTheFakeClock)
{
    PlaybackWorld world;
    world.load(600000);
    WindowState &s = world.s();
    s._frame_step_ms = 10;
    world.player().scriptPosition(100000);
    world.pb()._start_arrow_hold(Qt::Key_Right);
    // The first repeat waits longer than later ones (90 or 45 ms), which leaves room for a tap to
    // end as a single step.
    EXPECT_EQ(s._arrow_hold_timer->interval(), 220);
    // The start itself already moves one frame: 100000 + 10.
    EXPECT_EQ(s._arrow_hold_target_ms, 100010);
    struct Row
    {
        double elapsed_s;
        int frames, interval_ms;
    };
    // The frames per tick double with every 0.6 s held and stop growing at 128; the rows sit just
    // past each threshold. The interval halves to 45 ms once 1.2 s are reached. All ticks together
    // add 383 frames, 3830 ms, so the target stays far from the film's end and no step is cut
    // short.
    const Row rows[] = {{0.3, 1, 90},   {0.61, 2, 90},   {1.21, 4, 45},
                        {1.81, 8, 45},  {2.41, 16, 45},  {3.01, 32, 45},
                        {3.61, 64, 45}, {4.21, 128, 45}, {9.0, 128, 45}};
    // The rows count from the start of the hold, while the clock is set to absolute times, so each
    // row is added to this value.
    const double start = *s._arrow_hold_started_at;
    for (const Row &row : rows) {
        // The target accumulates over the rows, so each tick is measured against the value just
        // before it.
        const qint64 before = *s._arrow_hold_target_ms;
        world.clock->set(start + row.elapsed_s);
        world.pb()._on_arrow_hold_tick();
        EXPECT_EQ(*s._arrow_hold_target_ms - before, row.frames * 10) << row.elapsed_s;
        EXPECT_EQ(s._arrow_hold_timer->interval(), row.interval_ms) << row.elapsed_s;
    }
    world.pb()._stop_arrow_hold();
    EXPECT_FALSE(s._arrow_hold_timer->isActive());
}

// While a hold runs, its own target is the base for the next step, because the player may lag
// behind it.
TEST(Playback_Keys, HoldStepsFromItsTargetNotThePlayer)
{
    PlaybackWorld world;
    world.load(60000);
    world.player().scriptPosition(4900);
    world.s()._arrow_hold_key = int(Qt::Key_Right);
    world.s()._arrow_hold_target_ms = 5000;
    world.pb()._step_frames(2, false, true);
    // The step is left at its default of 33 ms here: 5000 + 2 * 33 = 5066. Stepping from the
    // player's 4900 would give 4966.
    EXPECT_EQ(world.s()._arrow_hold_target_ms, 5066);
    EXPECT_EQ(world.player().seeks, QList<qint64>({5066}));
    // At most one hold seek outstanding.
    world.pb()._step_frames(1, false, true);
    EXPECT_EQ(world.player().seeks.size(), 1);
}

TEST(Playback_Keys, ReleasingTheOtherArrowKeepsTheHold)
{
    PlaybackWorld world;
    world.show();
    world.load(60000);
    world.player().scriptPosition(5000);
    QTest::keyPress(world.window.get(), Qt::Key_Left);
    EXPECT_EQ(world.s()._arrow_hold_key, int(Qt::Key_Left));
    QTest::keyRelease(world.window.get(), Qt::Key_Right);
    EXPECT_EQ(world.s()._arrow_hold_key, int(Qt::Key_Left));
    EXPECT_TRUE(world.s()._arrow_hold_timer->isActive());
    // Auto-repeats are swallowed.
    const qsizetype seeks = world.player().seeks.size();
    // The last argument marks the event as an auto-repeat, which is what the keyboard sends while
    // a key stays down; the hold's own timer does the repeating instead.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
    world.pb().keyPressEvent(&repeat);
    EXPECT_TRUE(repeat.isAccepted());
    EXPECT_EQ(world.player().seeks.size(), seeks);
    QTest::keyRelease(world.window.get(), Qt::Key_Left);
    EXPECT_FALSE(world.s()._arrow_hold_key.has_value());
}

TEST(Playback_Keys, SpaceAndArrowsTypeIntoALineEdit)
{
    PlaybackWorld world;
    world.show();
    world.load(60000);
    QLineEdit *edit = world.ui().in_out_video;
    edit->setText(QStringLiteral("ab"));
    edit->setFocus();
    // Focus arrives through the event loop, and the keys below test nothing unless the edit really
    // has it.
    ASSERT_TRUE(pump_until([&] { return QApplication::focusWidget() == edit; }, 2000));
    edit->setCursorPosition(2);
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_EQ(edit->cursorPosition(), 1);
    QTest::keyClick(edit, Qt::Key_Space);
    // The cursor stood between a and b, so the space lands there and the cursor moves to 2; the A
    // typed below goes in at that place and gives "a ab".
    EXPECT_EQ(edit->text(), QStringLiteral("a b"));
    EXPECT_NE(world.player().playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(world.player().seeks.isEmpty());
    EXPECT_FALSE(world.pb()._allow_marker_shortcuts());
    // The marker shortcut A types instead of setting a marker.
    QTest::keyClick(edit, Qt::Key_A);
    EXPECT_EQ(edit->text(), QStringLiteral("a ab"));
    EXPECT_FALSE(world.timeline().selectionSeconds().has_value());
    // The window's own handler gives Space to the base class too.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    world.pb().keyPressEvent(&space);
    // A key event starts out accepted, so false shows that it was passed on and ignored, not
    // merely left alone.
    EXPECT_FALSE(space.isAccepted());
    edit->clearFocus();
    // With the focus out of the text box, the same Space key now belongs to the player.
    world.window->setFocus();
    EXPECT_TRUE(world.pb()._allow_marker_shortcuts());
    QKeyEvent space2(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    world.pb().keyPressEvent(&space2);
    EXPECT_TRUE(space2.isAccepted());
    EXPECT_EQ(world.player().playbackState(), QMediaPlayer::PlayingState);
    // Escape with nothing to cancel goes on.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    world.pb().keyPressEvent(&escape);
    EXPECT_FALSE(escape.isAccepted());
}

TEST(Playback_Keys, ZoomAnchorsAndPanText)
{
    PlaybackWorld world;
    world.show();
    world.load(600000);
    CutTimeline &timeline = world.timeline();
    // Playhead anchor when the player is at 0.
    timeline.setPosition(200000);
    // Zoom 2x shows 300000 of the 600000 ms, here 50000 to 350000. The anchors in this test lie
    // far enough from both ends that the view can be centred on them without being pushed back
    // into the film.
    world.pb()._zoom_timeline(1);
    EXPECT_EQ(world.status(), QStringLiteral("Timeline zoom: 2x"));
    auto view = timeline.visibleViewportMs();
    EXPECT_EQ((view.start_ms + view.end_ms) / 2, 200000);
    world.pb()._zoom_timeline(-1);
    EXPECT_EQ(world.status(), QStringLiteral("Timeline zoom: 1x"));
    // The player's position otherwise.
    world.player().scriptPosition(400000);
    world.pb()._zoom_timeline(1);
    view = timeline.visibleViewportMs();
    EXPECT_EQ((view.start_ms + view.end_ms) / 2, 400000);
    world.pb()._zoom_timeline(-1);
    // The hovered time wins.
    const int x = timeline._ms_to_x(350000);
    QTest::mouseMove(&timeline, QPoint(x, timeline.height() / 2));
    ASSERT_TRUE(timeline.zoomAnchorForHoveredPoint().has_value());
    // A pixel covers many milliseconds, so the time under the mouse is read back rather than taken
    // to be 350000.
    const int hovered = *timeline.zoomAnchorForHoveredPoint();
    world.pb()._zoom_timeline(1);
    view = timeline.visibleViewportMs();
    EXPECT_NEAR((view.start_ms + view.end_ms) / 2.0, double(hovered), 1.0);
    timeline.resetZoom();
    // At 1x the whole film is in view, so panning leaves the range at 0 to 10 minutes but still
    // reports it.
    world.pb()._pan_timeline(1);
    EXPECT_EQ(world.status(), QStringLiteral("Timeline view: 00:00:00.000 - 00:10:00.000"));
    // Without media nothing happens.
    PlaybackWorld empty;
    const QString before = empty.status();
    empty.pb()._zoom_timeline(1);
    empty.pb()._pan_timeline(1);
    EXPECT_EQ(empty.status(), before);
    EXPECT_EQ(empty.timeline().zoomFactor(), 1.0);
}

// A frame ends a direct paused seek only when the player is close enough to the target; otherwise
// the seek stays pending and its fallback timer keeps running.
TEST(Playback_Frames, DirectSeekCompletesWithinOneFrameStep)
{
    struct Case
    {
        int step;
        qint64 position;
        bool completes;
    };
    // With a 33 ms step, 30 ms off the target of 10000 is close enough and 40 ms is not. A step of
    // 0 still allows 1 ms, so 10001 completes and 10002 does not.
    const Case cases[] = {
        {33, 10030, true}, {33, 10040, false}, {0, 10001, true}, {0, 10002, false}};
    for (const Case &c : cases) {
        PlaybackWorld world;
        world.load(60000);
        world.player().paused_seek_frame_delay_ms = -1;
        world.s()._frame_step_ms = c.step;
        world.pb().on_seek_requested(10000);
        // Set after the request and before the frame, since the position at the frame's arrival
        // decides the outcome.
        world.player().scriptPosition(c.position);
        world.pb()._on_video_frame_changed(solid_frame());
        EXPECT_EQ(!world.s()._pending_direct_paused_seek_target_ms.has_value(), c.completes)
            << c.step << " " << c.position;
        EXPECT_EQ(world.s()._direct_paused_seek_fallback_timer->isActive(), !c.completes);
    }
}

// The decoder counts as primed only after a real picture; an empty frame must leave the flag as it
// was.
TEST(Playback_Frames, InvalidFrameIsNoPicture)
{
    PlaybackWorld world;
    world.load(60000, true, false);
    world.pb()._on_video_frame_changed(QVideoFrame());
    EXPECT_FALSE(world.s()._preview_decoder_primed);
    world.pb()._on_video_frame_changed(solid_frame());
    EXPECT_TRUE(world.s()._preview_decoder_primed);
}

TEST(Playback_Frames, PlayingCapturesAtMostEvery100Ms)
{
    PlaybackWorld world;
    world.show();
    world.load(60000);
    // Committed strokes: the view needs pictures for the effect preview.
    world.s().video_view->setBlurPreviewEffectMode(QStringLiteral("blur"));
    world.s().video_view->setBlurMaskPayload(
        QVariantMap{{QStringLiteral("strokes"),
                     QVariantList{QVariantList{QVariantList{0.1, 0.1}, QVariantList{0.5, 0.5}}}},
                    {QStringLiteral("thickness_norm"), 0.05}});
    world.s().video_view->setBlurOverlayPreviewVisible(true);
    // Without this need the window would reset the capture time instead of stamping it, and the
    // interval checks below would mean nothing.
    ASSERT_TRUE(world.s().video_view->needsPreviewFrameImage());
    world.play();
    world.pb()._on_video_frame_changed(solid_frame());
    const double first = world.s()._last_preview_frame_capture_at;
    EXPECT_EQ(first, world.clock->now_s());
    world.clock->advance(0.040);
    world.pb()._on_video_frame_changed(solid_frame());
    EXPECT_EQ(world.s()._last_preview_frame_capture_at, first);
    // 40 + 61 = 101 ms since the first capture, just past the limit; the frame at 40 ms did not
    // restart the count.
    world.clock->advance(0.061);
    world.pb()._on_video_frame_changed(solid_frame());
    EXPECT_EQ(world.s()._last_preview_frame_capture_at, world.clock->now_s());
    // Paused, every frame is captured.
    world.player().pause();
    world.clock->advance(0.010);
    world.pb()._on_video_frame_changed(solid_frame());
    EXPECT_EQ(world.s()._last_preview_frame_capture_at, world.clock->now_s());
    // Not needed: the time is reset.
    world.s().video_view->clearBlurMask();
    world.pb()._on_video_frame_changed(solid_frame());
    EXPECT_EQ(world.s()._last_preview_frame_capture_at, 0.0);
}

// Frames shown while the decoder is being primed are not answers to a scrub seek. Taking one as an
// answer would clear the in-flight flag and send the waiting seek to 9000.
TEST(Playback_Frames, PrimingFramesDriveNoSeeks)
{
    PlaybackWorld world;
    world.load(60000);
    world.s()._preview_prime_inflight = true;
    world.s()._scrubbing = true;
    world.s()._scrub_seek_inflight = true;
    world.s()._pending_seek_ms = 9000;
    world.pb()._on_video_frame_changed(solid_frame());
    EXPECT_TRUE(world.s()._scrub_seek_inflight);
    // Gives a seek that was only scheduled the time to reach the player and be noticed.
    pump_for(30);
    EXPECT_TRUE(world.player().seeks.isEmpty());
}

TEST(Playback_Frames, HoldFrameHalfAStepShortSchedulesNothing)
{
    // Half of the default 33 ms step is 16.5: a frame at 4984 counts as arrived, while one at 4983
    // calls for one more seek to the target.
    for (const int short_by : {16, 17}) {
        PlaybackWorld world;
        world.load(60000);
        world.player().paused_seek_frame_delay_ms = -1;
        // The cue spans 4900 to 5100 ms, so it covers both scripted positions and the target.
        world.w().loading()._set_srt_cues({{4.9, 5.1, QStringLiteral("held")}});
        world.s()._arrow_hold_key = int(Qt::Key_Right);
        world.s()._arrow_hold_seek_inflight = true;
        world.s()._arrow_hold_target_ms = 5000;
        world.player().scriptPosition(5000 - short_by);
        world.pb()._on_video_frame_changed(solid_frame());
        EXPECT_FALSE(world.s()._arrow_hold_seek_inflight);
        EXPECT_EQ(world.subtitle(), QStringLiteral("held"));
        pump_for(30);
        EXPECT_EQ(world.player().seeks.size(), short_by == 17 ? 1 : 0) << short_by;
    }
}

TEST(Playback_Frames, UnansweredFramePacedSeekIsReleasedAfterASecond)
{
    PlaybackWorld world;
    world.load(10000);
    world.player().scriptPosition(9950);
    world.player().seeks.clear();
    // A paused seek to exactly the end shows no frame.
    world.pb().on_scrub_state(true);
    world.pb().on_seek_requested(10000);
    EXPECT_EQ(world.player().seeks, QList<qint64>({10000}));
    // Moving the fake clock a full second does not free the unanswered seek: the wait runs on a
    // real timer, as the 200 ms of pumping below shows.
    world.clock->advance(1.0);
    world.pb().on_seek_requested(4000);
    pump_for(200);
    EXPECT_EQ(world.player().seeks.size(), 1) << "still waiting for the frame";
    // Once the wait runs out, the request held back meanwhile is sent, although no frame came for
    // the first one.
    ASSERT_TRUE(pump_until([&] { return world.player().seeks.size() >= 2; }, 3000));
    EXPECT_EQ(world.player().seeks.last(), 4000);
    world.pb().on_scrub_state(false);
}

TEST(Playback_Frames, AudioOnlySourcePacesHoldsByReports)
{
    PlaybackWorld world;
    world.load(10000, false);
    world.s()._audio_only_source = true;
    world.player().scriptPosition(1000);
    world.pb()._start_arrow_hold(Qt::Key_Right);
    EXPECT_EQ(world.player().seeks, QList<qint64>({1033}));
    // The synchronous report answered it.
    EXPECT_FALSE(world.s()._arrow_hold_seek_inflight);
    // Past 0.6 s a tick moves two frames of 33 ms, hence 1099 and 1165. Both ticks send a seek
    // because each is answered at once; an unanswered one would hold the next back.
    world.clock->advance(0.7);
    world.pb()._on_arrow_hold_tick();
    world.pb()._on_arrow_hold_tick();
    EXPECT_EQ(world.player().seeks, QList<qint64>({1033, 1099, 1165}));
    world.pb()._stop_arrow_hold();
}

// Quick Right taps on the shown window move one frame each, also when the
// player answers a seek only after the next tap (a busy machine), with or
// without frames pacing the seeks; a Left tap after them goes back one.
TEST(Playback_Keys, EveryQuickTapMovesOneFrame)
{
    struct Case
    {
        int answer_delay_ms;
        int gap_ms;
        bool has_video;
        int taps;
    };
    // A delay longer than the gap puts taps inside a running seek. In the 400 ms, 5 ms case all 12
    // taps take about 60 ms, so nearly all of them fall into the first seek, and the player must
    // still end at 1000 + 12 * 40 = 1480.
    const Case cases[] = {{0, 10, true, 25},    {150, 80, true, 25}, {150, 80, false, 25},
                          {400, 100, true, 50}, {400, 5, false, 12}, {60, 30, true, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer_delay_ms << " ms, gap " << c.gap_ms
                                        << " ms, video " << c.has_video);
        PlaybackWorld world;
        world.show();
        const QString path = QStringLiteral("/m/a.mp4");
        world.s().video_path = path;
        world.player().setSource(QUrl::fromLocalFile(path));
        world.player().finishLoading(600000, c.has_video, true);
        world.player().pause();
        // Otherwise the first paused seek would begin by playing a moment to prime the decoder.
        world.s()._preview_decoder_primed = true;
        world.s()._frame_step_ms = 40;
        world.player().scriptPosition(1000);
        world.player().seek_answer_delay_ms = c.answer_delay_ms;
        for (int i = 0; i < c.taps; ++i) {
            QTest::keyPress(world.window.get(), Qt::Key_Right);
            QTest::keyRelease(world.window.get(), Qt::Key_Right);
            pump_for(c.gap_ms);
        }
        const qint64 expected = 1000 + qint64(c.taps) * 40;
        EXPECT_TRUE(pump_until([&] { return world.player().position() == expected; }, 5000))
            << "at " << world.player().position() << ", " << c.taps << " taps";
        // Outlasts one more seek answer, so a surplus seek would show up as a changed position.
        pump_for(c.answer_delay_ms + 50);
        EXPECT_EQ(world.player().position(), expected);
        EXPECT_EQ(world.timeline().position_ms, expected);
        QTest::keyPress(world.window.get(), Qt::Key_Left);
        QTest::keyRelease(world.window.get(), Qt::Key_Left);
        EXPECT_TRUE(pump_until([&] { return world.player().position() == expected - 40; }, 5000))
            << "at " << world.player().position();
    }
}

// A hold released while the player still works on its last seek ends where
// the hold got to, not at the seek in progress.
TEST(Playback_Keys, AHoldReleasedDuringASeekEndsAtItsTarget)
{
    PlaybackWorld world(false, true);
    world.show();
    world.load(600000, false);
    world.s()._frame_step_ms = 40;
    world.player().scriptPosition(10000);
    world.player().seek_answer_delay_ms = 500;
    QTest::keyPress(world.window.get(), Qt::Key_Right);
    // The first seek keeps the player busy for 500 ms, while the hold starts ticking after 220 ms
    // and moves its target on.
    pump_for(700);
    ASSERT_TRUE(world.s()._arrow_hold_target_ms.has_value());
    const qint64 held_to = *world.s()._arrow_hold_target_ms;
    // The ticks of the hold moved on past the seek the player works on.
    ASSERT_GT(held_to, world.player().seeks.last());
    QTest::keyRelease(world.window.get(), Qt::Key_Right);
    EXPECT_TRUE(pump_until([&] { return world.player().position() == held_to; }, 5000))
        << "at " << world.player().position() << ", held to " << held_to;
    // Longer than the 500 ms answer, so a late seek to some other place would be caught.
    pump_for(600);
    EXPECT_EQ(world.player().position(), held_to);
}

// Left and Right with a box focused that has no use for them (the audio
// track box, a button): they step frames, and the columns, narrower than
// their content, do not scroll sideways.
TEST(Playback_Keys, ArrowsStepFramesWhateverControlHasTheFocus)
{
    PlaybackWorld world;
    world.show();
    world.load(60000);
    // Narrow enough for the content to overflow; without a sideways scroll range the check that
    // nothing scrolls would pass for no reason.
    world.window->resize(700, 600);
    auto *frame = qobject_cast<QAbstractScrollArea *>(world.window->centralWidget());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(pump_until(
        [&] { return frame->horizontalScrollBar()->maximum() > 0; }, 2000));
    world.s()._frame_step_ms = 40;
    world.player().scriptPosition(1000);
    for (QWidget *control : std::initializer_list<QWidget *>{world.ui().in_audio_track,
                                                             world.ui().btn_export}) {
        SCOPED_TRACE(control->metaObject()->className());
        // A disabled widget cannot take the focus.
        control->setEnabled(true);
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(pump_until([&] { return QApplication::focusWidget() == control; }, 2000));
        // Starting in the middle leaves room both ways, so a scroll by either arrow would change
        // the value.
        frame->horizontalScrollBar()->setValue(frame->horizontalScrollBar()->maximum() / 2);
        const int across = frame->horizontalScrollBar()->value();
        const qint64 from = world.player().position();
        // Sent to the control, not the window, so the key takes the way it takes when the control
        // has the focus.
        QTest::keyPress(control, Qt::Key_Right);
        QTest::keyRelease(control, Qt::Key_Right);
        EXPECT_TRUE(pump_until([&] { return world.player().position() == from + 40; }, 2000));
        QTest::keyPress(control, Qt::Key_Left);
        QTest::keyRelease(control, Qt::Key_Left);
        // Waits for the seek to be answered as well, so that the next control starts with no seek
        // in flight.
        EXPECT_TRUE(pump_until(
            [&] { return world.player().position() == from && !world.s()._arrow_hold_seek_inflight; },
            2000));
        EXPECT_EQ(frame->horizontalScrollBar()->value(), across);
        EXPECT_FALSE(world.s()._arrow_hold_key.has_value());
        // A button may use the arrows to pass the focus to a neighbour; here it must stay where it
        // was.
        EXPECT_EQ(QApplication::focusWidget(), control);
    }
}
