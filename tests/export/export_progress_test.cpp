/*
 * Checks the export's progress arithmetic and text helpers without calling run. The percent tests
 * drive the worker's internal steps directly and compare the recorded signals or returned bounds
 * with numbers worked out by hand. A worker remembers the highest percent it has emitted, so table
 * cases that emit get a fresh one. The time and command text tests call static functions and need
 * no worker.
 */
#include "export_test_support.h"

#include "export/export_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace purlo {
namespace {

std::unique_ptr<ExportWorker> fresh_worker()
{
    return std::make_unique<ExportWorker>(test::job_options("/media/in.mp4", "/media/out.mp4"));
}

TEST(Export_Percent, EmitsOnlyRisingValuesWithinBounds)
{
    auto w = fresh_worker();
    test::SignalRecorder rec(*w);
    for (const double v :
         {0.0, -5.0, 42.9, 42.0, 30.0, 150.0, 100.0, 99.0, std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity()})
        w->_emit_pct(v);
    // 0 and -5 do not rise above the start, 42.9 is cut to 42, the repeated 42 and the 30 are
    // dropped, and 150 is limited to 100. NaN and infinity emit nothing.
    EXPECT_EQ(rec.pcts, (QList<int>{42, 100}));
    EXPECT_EQ(w->_current_pct(), 100);
}

// A censor-only export does nothing before its audio pass: the bar is the
// pass's from 0, instead of standing at 70 % from the first second.
TEST(Export_Percent, TheAudioCensorPassHasTheBarThatTheStagesBeforeItLeave)
{
    // Nudity detection decides first and gives 55 and 45 with or without the others; cuts or masks
    // without it give 70 and 30.
    const struct
    {
        bool cuts, nudity, masks;
        std::pair<int, int> window;
    } cases[] = {
        {false, false, false, {0, 100}}, {true, false, false, {70, 30}},
        {false, false, true, {70, 30}},  {false, true, false, {55, 45}},
        {true, true, true, {55, 45}},
    };
    for (const auto &c : cases) {
        ExportRunContext ctx;
        ctx.has_cuts = c.cuts;
        ctx.auto_nudity_enabled = c.nudity;
        ctx.blur_stage_enabled = c.masks;
        EXPECT_EQ(_audio_censor_progress_window(ctx), c.window)
            << c.cuts << c.nudity << c.masks;
    }
}

TEST(Export_Percent, ManualStageBounds)
{
    struct Case
    {
        int offset, span, emitted;
        double lo, hi;
        std::pair<int, int> expected;
    };
    // Ratios are limited to 0..1 and the low bound is raised to the percent already shown: offset
    // 10 and span 50 with -1..2 give 10..60, then 30..60 once 30 was emitted. A high bound below
    // the low one is pulled up to it.
    const Case cases[] = {
        {0, 100, 0, 0.25, 0.1, {25, 25}}, {0, 100, 60, 0.25, 0.1, {60, 60}},
        {0, 100, 0, -1.0, 2.0, {0, 100}}, {10, 50, 30, -1.0, 2.0, {30, 60}},
        {55, 45, 0, 0.5, 1.0, {77, 100}}, // 22.5 goes to 22
    };
    for (const Case &c : cases) {
        auto w = fresh_worker();
        w->_progress_offset = c.offset;
        w->_progress_span = c.span;
        w->_emit_pct(c.emitted);
        EXPECT_EQ(w->_manual_stage_bounds(c.lo, c.hi), c.expected)
            << c.offset << "+" << c.span << " ratios " << c.lo << ".." << c.hi;
    }
}

TEST(Export_Percent, ManualStageProgress)
{
    struct Case
    {
        double start, end, frac;
        int expected;
    };
    // Halves go to the even number: 12.5 gives 12 and 17.5 gives 18. An end before the start holds
    // the start, and a fraction above 1 stops at the end.
    const Case cases[] = {
        {10, 20, 0.25, 12}, // 2.5 goes to 2
        {10, 20, 0.75, 18},
        {40, 30, 0.5, 40},
        {10, 20, 2.0, 20},
    };
    for (const Case &c : cases) {
        auto w = fresh_worker();
        test::SignalRecorder rec(*w);
        w->_emit_manual_stage_progress(c.start, c.end, c.frac);
        EXPECT_EQ(rec.pcts, QList<int>{c.expected}) << c.start << " " << c.end << " " << c.frac;
    }
}

TEST(Export_FfmpegTime, ParsesTheTimeField)
{
    struct Case
    {
        const char *line;
        std::optional<double> expected;
    };
    // Minutes and seconds above 59 still count: 99 * 60 + 99.125 = 6039.125.
    const Case cases[] = {
        {"size=  1kB time=01:02:03.5 bitrate=1", 3723.5},
        {"time=00:00:07,25", 7.25},
        {"frame=1 time=00:99:99.125 speed=1x", 6039.125},
        {"time=N/A bitrate=N/A", std::nullopt},
        {"time=-00:00:01.00", std::nullopt},
        {"time=123:00:00.00", std::nullopt},
        {"no time here", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExportWorker::_parse_ffmpeg_time(QString::fromLatin1(c.line)), c.expected)
            << c.line;
}

TEST(Export_CommandText, QuotesLikeTheCRuntime)
{
    EXPECT_EQ(ExportWorker::_command_display_text({"ffmpeg", "a b", "a\"b", ""}),
              QStringLiteral("ffmpeg \"a b\" a\\\"b \"\""));
}

TEST(Export_CommandText, ShortensAbove700CodePoints)
{
    QString filler;
    for (int i = 0; i < 699; ++i)
        filler += QChar(u'a' + i % 26);
    const QString text700 = QStringLiteral("x ") + filler.left(698);
    EXPECT_EQ(ExportWorker::_command_display_text({"x", filler.left(698)}), text700);

    const QString text701 = QStringLiteral("x ") + filler;
    ASSERT_EQ(text701.size(), 701);
    const QString shown = ExportWorker::_command_display_text({"x", filler});
    // 420 + 5 + 220 = 645 characters are left of 701.
    EXPECT_EQ(shown, text701.left(420) + QStringLiteral(" ... ") + text701.right(220));
    EXPECT_EQ(shown.size(), 645);
}

TEST(Export_CommandText, CountsCodePointsNotUnits)
{
    // 700 emoji (two UTF-16 units each) stay whole.
    QString emoji;
    for (int i = 0; i < 698; ++i)
        emoji += QString::fromUcs4(U"\U0001F600", 1);
    // With "x " in front this is 700 code points but 1398 UTF-16 units, so a limit on
    // QString::size() would shorten it.
    const QString shown = ExportWorker::_command_display_text({"x", emoji});
    EXPECT_EQ(shown, QStringLiteral("x ") + emoji);
}

} // namespace
} // namespace purlo
