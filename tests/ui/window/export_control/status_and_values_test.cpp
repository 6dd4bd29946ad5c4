// The export status line, the progress bar and the value formatters, as the user sees them.

#include "export_world.h"
#include "focus_marks.h"

#include "ui/window/loading/media_loading.h"

#include <QApplication>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

// Checks the wording and numbers an export shows: the status line, the progress bar, the elapsed
// times and the values read from option fields. The formatters and parsers are static and run from
// tables of inputs and expected results, without a window. The status tests build an ExportWorld
// and call the progress and completion handlers directly, with no export running, setting the busy
// state by hand where a handler is to see an active export. Several calls in one test build on
// each other, because the window remembers the last text, the highest percentage and the open
// summary.
TEST(ExportControl_Values, FriendlyStatusFollowsItsOrder)
{
    // Several inputs would fit more than one rule and fix which wins: "Smart Cut: keyframe copy
    // failed" is still a preparing step and not a failure, and "Word-level diagnostics" is told
    // apart from other "Word-level" lines.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"  Probing streams  ", "Preparing media..."},
        {"Smart Cut: keyframe copy failed", "Preparing smart cut..."},
        {"Word-level diagnostics: 3 hits", "Finalizing word-level matching..."},
        {"Word-level mute", "Applying censor..."},
        {"Smart Cut hybrid: concatenating video parts", "Joining Smart Cut video segments..."},
        {"Smart Cut hybrid: muxing final output", "Muxing final video and audio..."},
        {"Smart cut fallback", "Processing media..."},
        {"ERROR: broken", "Export failed."},
        {"Done.", "Export complete."},
        {"Export cancelled by user", "Cancelling export..."},
        {"processing...", "Processing media..."},
        {"No cut ranges selected; skipping cutting.", "No cut ranges selected; skipping cutting."},
        // The MPEG-TS workspace copy, before any piece is cut.
        {"Preparing an MPEG-TS source for exact seeking...", "Preparing the MPEG-TS source..."},
        // Another export writing the same names: said with the name.
        {"Waiting for another export to finish writing /v/clip_1.mp4...",
         "Waiting for another export to finish writing /v/clip_1.mp4..."},
    };
    for (const auto &[in, out] : cases) {
        const auto got = ExportControl::_friendly_export_status(QString::fromUtf8(in));
        // Must be fatal, since reading an empty optional on the next line would be undefined.
        ASSERT_TRUE(got.has_value()) << in;
        EXPECT_EQ(got->toStdString(), out) << in;
    }
    // ffmpeg's counter lines and blank lines have no friendly text. The empty result lets the
    // status keep its last message, as ProgressLinesDriveTheStatus checks.
    EXPECT_FALSE(ExportControl::_friendly_export_status("frame=  12 fps=3").has_value());
    EXPECT_FALSE(ExportControl::_friendly_export_status("   ").has_value());
}

TEST(ExportControl_Values, ElapsedLabelAndSeconds)
{
    // Halves round to the even second: 0.5 gives 0 and 1.5 gives 2. Rounding comes before the
    // split into fields, so 3599.5 becomes 3600 and shows as 01:00:00. Hours do not wrap at a day:
    // 360000 s is 100 hours. Missing, negative and non-numeric values show zero.
    const std::vector<std::pair<QVariant, const char *>> labels = {
        {QVariant(), "00:00:00"},        {QVariant(-5), "00:00:00"},
        {QVariant(59.4), "00:00:59"},    {QVariant(0.5), "00:00:00"},
        {QVariant(1.5), "00:00:02"},     {QVariant(3599.5), "01:00:00"},
        {QVariant(360000), "100:00:00"}, {QVariant(QStringLiteral("abc")), "00:00:00"},
    };
    for (const auto &[in, out] : labels)
        EXPECT_EQ(ExportControl::_format_elapsed_status_label(in).toStdString(), out)
            << in.toString().toStdString();
    // Here a missing or non-numeric value is told apart from zero as "n/a", while a negative one
    // is raised to 0.00s.
    const std::vector<std::pair<QVariant, const char *>> secs = {
        {QVariant(), "n/a"},
        {QVariant(3.5), "3.50s"},
        {QVariant(-2), "0.00s"},
        {QVariant(0), "0.00s"},
        {QVariant(QStringLiteral("x")), "n/a"},
    };
    for (const auto &[in, out] : secs)
        EXPECT_EQ(ExportControl::_format_elapsed_seconds(in).toStdString(), out);
}

TEST(ExportControl_Values, ParsersClampAndRead)
{
    struct Case
    {
        const char *text;
        double def, lo, hi, want;
    };
    // The default is used only for text that is no number. What parses is brought into the range:
    // "20" rises to 50, "99999" falls to 12000, "-inf" ends at the lower bound and "nan" at the
    // upper one.
    for (const Case &c :
         {Case{"abc", 1000, 50, 12000, 1000}, Case{"20", 1000, 50, 12000, 50},
          Case{"99999", 1000, 50, 12000, 12000}, Case{"2", 0.1, 0, 1, 1}, Case{"-1", 0.1, 0, 1, 0},
          Case{"nan", 0.1, 0, 1, 1}, Case{" 0.25 ", 0.1, 0, 1, 0.25}, Case{"-inf", 0.1, 0, 1, 0}})
        EXPECT_DOUBLE_EQ(ExportControl::_parse_float(c.text, c.def, c.lo, c.hi), c.want) << c.text;
    EXPECT_TRUE(ExportControl::_parse_bool(QStringLiteral("Yes")));
    // A recognised word beats the default, here "off" over true; a null value, on the next line,
    // leaves the default standing.
    EXPECT_FALSE(ExportControl::_parse_bool(QStringLiteral("off"), true));
    EXPECT_TRUE(ExportControl::_parse_bool(QVariant(), true));
    EXPECT_TRUE(ExportControl::_parse_bool(QStringLiteral("2"), true));
    EXPECT_FALSE(ExportControl::_parse_bool(QStringLiteral(""), true));
    EXPECT_TRUE(ExportControl::_parse_bool(QVariant(true), false));
}

TEST(ExportControl_Status, LineIsCutAt180AndNotReshown)
{
    ExportWorld x;
    // "Elapsed time: 00:00:00 | " is 25 characters.
    const QString fits(155, QLatin1Char('a'));
    // 25 + 155 characters make exactly 180, the longest line shown whole.
    x.ec()._show_export_status(fits);
    EXPECT_EQ(x.status().size(), 180);
    EXPECT_FALSE(x.status().endsWith("..."));
    // One more makes 181, so the line is cut to 177 characters and "..." brings it back to 180.
    const QString longer(156, QLatin1Char('b'));
    x.ec()._show_export_status(longer);
    EXPECT_EQ(x.status().size(), 180);
    EXPECT_TRUE(x.status().endsWith("bb..."));
    // Another message takes the status bar. Showing the same export text again does not put it
    // back, because a text equal to the last one is skipped.
    x.w().statusBar()->showMessage("other");
    x.ec()._show_export_status(longer);
    EXPECT_EQ(x.status(), "other");
    EXPECT_EQ(x.ec()._compose_export_status("").toStdString(),
              "Elapsed time: 00:00:00 | Working...");
}

TEST(ExportControl_Status, ProgressBarNeverMovesBack)
{
    ExportWorld x;
    std::vector<int> shown;
    // 5 is below the 10 already shown and changes nothing, 150 is held to 100, and -3 cannot pull
    // the bar back from there.
    for (int p : {10, 5, 10, 150, -3}) {
        x.ec().on_export_progress_pct(p);
        shown.push_back(x.c().progress_bar->value());
    }
    EXPECT_EQ(shown, (std::vector<int>{10, 10, 10, 100, 100}));
}

TEST(ExportControl_Status, ProgressLinesDriveTheStatus)
{
    ExportWorld x;
    x.w().loading().set_export_busy(true);
    x.ec().on_export_progress("Probing streams");
    // Only the end is compared, as the elapsed time in front can move on while the test runs.
    EXPECT_TRUE(x.status().endsWith("| Preparing media...")) << x.status().toStdString();
    // A counter line has no friendly text, so the previous message stays.
    x.ec().on_export_progress("frame=1 fps=2");
    EXPECT_TRUE(x.status().endsWith("| Preparing media..."));
    // Once a stop is requested it outranks the incoming lines: even "Done." shows as stopping.
    x.s()._export_stop_requested = true;
    x.ec().on_export_progress("Done.");
    EXPECT_TRUE(x.status().endsWith("| Stopping export..."));
    x.s()._export_stop_requested = false;
    x.w().loading().set_export_busy(false);
}

TEST(ExportControl_Status, SmartCutFallbackStatus)
{
    ExportWorld x;
    // The direction is matched without regard to case or outer spaces, so "EXTRA " takes the "kept
    // too much" wording.
    x.ec()._on_smart_cut_fallback_payload(
        QVariantMap{{"direction", "EXTRA "}, {"difference_s", 0.25}, {"threshold_s", 0.1}});
    EXPECT_EQ(x.s()._export_status_message.toStdString(),
              "Smart Cut fallback: kept 0.250s too much (limit 0.100s); using precise mode.");
    // Without a direction the wording is that of lost content, and a negative difference is shown
    // as zero.
    x.ec()._on_smart_cut_fallback_payload(QVariantMap{{"difference_s", -1}});
    EXPECT_EQ(x.s()._export_status_message.toStdString(),
              "Smart Cut fallback: would lose 0.000s (limit 0.100s); using precise mode.");
    // Outside a batch the fallbacks must not collect in the batch's list.
    EXPECT_TRUE(x.s()._batch_smart_cut_fallbacks.isEmpty());
    // A payload that is not a map is ignored, so the message of the call before is still there.
    x.ec()._on_smart_cut_fallback_payload(QVariant(QStringLiteral("not a map")));
    EXPECT_EQ(x.s()._export_status_message.toStdString(),
              "Smart Cut fallback: would lose 0.000s (limit 0.100s); using precise mode.");
}

// While the Export Complete summary is up, the status line and the bar say
// the export is complete, not "Ready" and 0%; once it is closed (and the
// status has been up its 5 s) they go back to the idle texts.
TEST(ExportControl_Status, CompleteWhileTheSummaryIsUp)
{
    ExportWorld x;
    const QString out = x.dir.write("out/o.mp4", "media");
    const QString out_srt = x.dir.write("out/o.srt", "1\n");
    x.w().loading().set_export_busy(true);
    // Neither 100 nor 0, so the jump to complete and the later return to idle are both real
    // changes.
    x.c().progress_bar->setValue(63);
    x.ec().on_export_done(out, out_srt);
    ASSERT_TRUE(x.s()._done_box);
    ASSERT_TRUE(x.s()._done_box->isVisible());
    EXPECT_EQ(x.status(), "Export complete.");
    EXPECT_EQ(x.c().progress_bar->value(), 100);
    EXPECT_EQ(x.c().progress_bar->text(), "Export progress: 100%");

    // Longer than the status's own 5 s.
    ExportWorld::pump_for(5300);
    // The status's own time has run out, yet the open summary holds both the line and the bar.
    ASSERT_TRUE(x.s()._done_box->isVisible());
    EXPECT_EQ(x.status(), "Export complete.");
    EXPECT_EQ(x.c().progress_bar->value(), 100);

    x.s()._done_box->close();
    // With the 5 s already spent, closing the summary leads back to the idle text shortly after.
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.status() == "Ready"; }, 2000))
        << x.status().toStdString();
    EXPECT_EQ(x.c().progress_bar->value(), 0);
}

// Closed at once, the summary leaves the complete status for the rest of its
// 5 s; a summary replaced by the next export's leaves the new one's alone.
TEST(ExportControl_Status, EarlyCloseKeepsTheStatusItsTimeAndAReplacedSummaryLetsGo)
{
    ExportWorld x;
    const QString out = x.dir.write("out/o.mp4", "media");
    const QString out_srt = x.dir.write("out/o.srt", "1\n");
    x.w().loading().set_export_busy(true);
    x.ec().on_export_done(out, out_srt);
    ASSERT_TRUE(x.s()._done_box);
    x.s()._done_box->close();
    EXPECT_EQ(x.status(), "Export complete.");
    // The line keeps what is left of its 5 s, nearly all of it as the box was closed at once.
    EXPECT_GT(x.statusTimeout(), 4000);
    EXPECT_LE(x.statusTimeout(), 5000);
    // The bar does not wait for the status line: it returns to 0 as the summary closes.
    EXPECT_EQ(x.c().progress_bar->value(), 0);

    x.w().loading().set_export_busy(true);
    x.ec().on_export_done(out, out_srt);
    ExportWorld::pump_for(100);
    // The second summary is still open here, so the next on_export_done has to replace it.
    x.w().loading().set_export_busy(true);
    x.ec().on_export_done(out, out_srt);
    // Gives the replaced box time to finish closing; its end must not reset the line and bar that
    // now belong to the new summary.
    ExportWorld::pump_for(100);
    ASSERT_TRUE(x.s()._done_box);
    EXPECT_TRUE(x.s()._done_box->isVisible());
    EXPECT_EQ(x.status(), "Export complete.");
    // While the new summary is up the line has no time running, unlike after the early close
    // above.
    EXPECT_EQ(x.statusTimeout(), -1);
    EXPECT_EQ(x.c().progress_bar->value(), 100);
    x.s()._done_box->close();
}

// The summary's own style keeps the focus ring of its button.
TEST(ExportControl_Status, TheSummarysButtonShowsItsFocus)
{
    ExportWorld x;
    x.show_window();
    const QString out = x.dir.write("out/o.mp4", "media");
    x.w().loading().set_export_busy(true);
    x.ec().on_export_done(out, QString());
    ASSERT_TRUE(x.s()._done_box);
    QDialog *box = x.s()._done_box;
    // The summary brings the window forward; the user then clicks the summary.
    ASSERT_TRUE(ExportWorld::pump_until(
        [&] {
            if (QApplication::activeWindow() == box)
                return true;
            box->activateWindow();
            return false;
        },
        5000));
    QPushButton *ok = box->findChild<QPushButton *>();
    ASSERT_TRUE(ok);
    // The reason given is the Tab key, so the button is focused as by keyboard use.
    ok->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), ok)
        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString()
                                         : std::string("no active window"));
    const QList<QWidget *> stops = tab_stops_from(ok);
    // Without this, an empty list of stops would pass the next check with nothing examined.
    EXPECT_TRUE(stops.contains(ok));
    EXPECT_EQ(stops_without_a_focus_mark(stops), QStringList());
    box->close();
}
