/*
 * Checks how queued runtime warnings reach the status bar and the log, and how a missing ffmpeg or
 * ffprobe is reported at start-up and before an export. The warning queue sits behind free
 * functions rather than in a window, so the tests that use it empty it before they queue their own
 * texts. The tool tests choose through WindowOptions what the scripted lookup finds, then compare
 * the status text, the log and the recorded dialogs.
 */
#include "window_fixture.h"

#include "services/app_log.h"

#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Matches the start of a line only, so text after the prefix does not affect the count.
int log_lines_starting(MainWindow &w, const QString &prefix)
{
    int n = 0;
    for (const QString &line : w.ui().log->toPlainText().split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            ++n;
    return n;
}

// Takes batches of up to 100 and drops them until one comes back empty, so leftovers from earlier
// tests cannot shift the counts.
void drain_queue()
{
    while (!_drain_runtime_warnings(100).isEmpty()) {
    }
}

} // namespace

// One flush takes at most five warnings, oldest first, and logs each, while the status bar ends up
// with the last of the batch: w5 after the first flush, w7 after the second.
TEST(Shell_Warnings, SevenQueuedWarningsDrainFiveThenTwo)
{
    ShellWindow s;
    MainWindow &w = s.w();
    // Runs after the window is built, so warnings raised during construction are dropped as well.
    drain_queue();
    for (int i = 1; i <= 7; ++i)
        _queue_runtime_warning(QStringLiteral("w%1").arg(i));
    w._flush_runtime_warnings();
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("w5"));
    EXPECT_EQ(log_lines_starting(w, QStringLiteral("[WARN] ")), 5);
    EXPECT_TRUE(w.ui().log->toPlainText().startsWith(QStringLiteral("[WARN] w1\n[WARN] w2")));
    w._flush_runtime_warnings();
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("w7"));
    EXPECT_EQ(log_lines_starting(w, QStringLiteral("[WARN] ")), 7);
}

TEST(Shell_Warnings, AnEmptyQueueChangesNothing)
{
    ShellWindow s;
    MainWindow &w = s.w();
    drain_queue();
    w.statusBar()->showMessage(QStringLiteral("kept"));
    const QString log_before = w.ui().log->toPlainText();
    w._flush_runtime_warnings();
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("kept"));
    EXPECT_EQ(w.ui().log->toPlainText(), log_before);
}

TEST(Shell_Warnings, TheTimerShowsAWarningQueuedBeforeTheWindow)
{
    drain_queue();
    _queue_runtime_warning(QStringLiteral("early warning"));
    ShellWindow s;
    // The constructor's set-up refresh already drains it into the log.
    EXPECT_EQ(log_lines_starting(s.w(), QStringLiteral("[WARN] early warning")), 1);
    _queue_runtime_warning(QStringLiteral("later warning"));
    // No flush is called here, so the text can only arrive through the window's own timer while
    // qWaitFor runs the event loop.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return s.w().statusBar()->currentMessage() == QStringLiteral("later warning"); },
        2500));
}

// One combination of found and missing tools, with the name that the messages are expected to
// show.
struct ToolCase
{
    const char *name;
    bool ffmpeg;
    bool ffprobe;
    QString tool_text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in ToolCase's namespace;
// without it, parameters are printed as raw bytes.
void PrintTo(const ToolCase &c, std::ostream *os)
{
    *os << c.name;
}

class Shell_Tools : public ::testing::TestWithParam<ToolCase>
{
};

TEST_P(Shell_Tools, StartupCheckAndExportGuardNameTheMissingTool)
{
    const ToolCase &c = GetParam();
    WindowOptions options;
    options.ffmpeg = c.ffmpeg;
    options.ffprobe = c.ffprobe;
    ShellWindow s(options);
    MainWindow &w = s.w();
    EXPECT_EQ(w.statusBar()->currentMessage(),
              QStringLiteral("Missing: ") + c.tool_text + QStringLiteral(". Extract FFmpeg to ") +
                  kFfmpegFolderShown + QStringLiteral(", then click Check next to Smart Cut."));
    EXPECT_EQ(
        log_lines_starting(w, QStringLiteral("[INFO] Missing required tools: ") + c.tool_text), 1);

    // Forgets dialogs recorded during construction, so the single prompt expected below belongs to
    // the export guard.
    s.dialogs->clear();
    EXPECT_FALSE(w._ensure_required_tools_for_export());
    EXPECT_EQ(w.statusBar()->currentMessage(),
              QStringLiteral("Cannot export. Missing: ") + c.tool_text +
                  QStringLiteral(". Extract FFmpeg to ") + kFfmpegFolderShown +
                  QStringLiteral(", then click Check next to Smart Cut."));
    EXPECT_EQ(log_lines_starting(w, QStringLiteral("[INFO] Export blocked; missing tools: ") +
                                        c.tool_text),
              1);
    // The FFmpeg-required dialog was offered and closed.
    ASSERT_EQ(s.dialogs->prompts().size(), 1);
    EXPECT_EQ(s.dialogs->prompts()[0].kind, QStringLiteral("exec"));
    // The window is never shown in this test, so isVisible() would be false; isVisibleTo() asks
    // whether the button would appear along with it.
    EXPECT_TRUE(w.ui().btn_ffmpeg_install_inline->isVisibleTo(&w));
}

// With both tools missing, the messages name FFMPEG alone. The case names become part of the test
// names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    MissingTools, Shell_Tools,
    ::testing::Values(ToolCase{"both", false, false, QStringLiteral("FFMPEG")},
                      ToolCase{"ffmpeg", false, true, QStringLiteral("FFMPEG")},
                      ToolCase{"ffprobe", true, false, QStringLiteral("FFPROBE")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Shell_Tools, BothPresentTheGuardPassesWithoutTheDialog)
{
    ShellWindow s;
    MainWindow &w = s.w();
    EXPECT_EQ(w.statusBar()->currentMessage(), QStringLiteral("Ready"));
    s.dialogs->clear();
    EXPECT_TRUE(w._ensure_required_tools_for_export());
    EXPECT_TRUE(s.dialogs->prompts().isEmpty());
    EXPECT_EQ(log_lines_starting(w, QStringLiteral("[INFO]")), 0);
}

// The flag is switched on after the window was built without ffmpeg, so the guard passes only if
// it looks the tools up again instead of reusing the start-up result.
TEST(Shell_Tools, ToolsFoundBeforeTheExportNeedNoDialog)
{
    WindowOptions options;
    options.ffmpeg = false;
    ShellWindow s(options);
    *s.ffmpeg = true;
    s.dialogs->clear();
    EXPECT_TRUE(s.w()._ensure_required_tools_for_export());
    EXPECT_TRUE(s.dialogs->prompts().isEmpty());
}
