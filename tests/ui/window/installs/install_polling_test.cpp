// The progress poll through the real helper and fake install scripts.

#include "install_test_world.h"

#include "runtime/managed_runtime.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace purlo::test {
namespace {

// Starts the speech install with consent given; true when helper started.
bool start_speech_install(InstallWorld &world)
{
    // Queued first, since the consent question opens inside the call below and waits for its
    // answer.
    world.answer_box("Yes");
    world.installs()._on_whisperx_install_link();
    return world.state()._whisperx_install_proc != nullptr;
}

// A success is believed only once the feature is found and runs as the
// user: an installer that exits 0 without working (Wine's stand-in
// PowerShell does), or leaves a tool that cannot start its packages, is a
// failure that says what is wrong and names the log.
TEST(Installs_Polling, DoneLinesDecideTheOutcomeAndReportFilesGo)
{
    // What the lookup finds once the installer is done: a tool that exits with 0, one that exits
    // with 3 and an error text, or none.
    enum class Tool { Runs, Fails, Missing };
    struct Case
    {
        const char *what;
        FakeStep script;
        bool success;
        Tool tool = Tool::Runs; // what is found afterwards
    };
    // Adds a log line to a step, so that there is a log file to look for after a failure. The step
    // is taken by value and the caller's copy stays as it was.
    const auto logs = [](const QString &line, FakeStep step = {}) {
        step.log = {{kLogFile, line}};
        return step;
    };
    FakeStep exit_4;
    exit_4.exit_code = 4;
    // A done line decides by its number: 0 is a success, 1 and -3 are failures. Without a line the
    // helper's exit code decides, 0 or 4 here. The last three rows report success but are
    // failures, because the tool is missing or does not run.
    const std::vector<Case> cases = {
        {"0|", writes(kDoneFile, "0|\n"), true},
        {"1|", logs("step failed", writes(kDoneFile, "1|\n")), false},
        {"-3|", logs("x", writes(kDoneFile, "-3|\n")), false},
        {"exit 0, no line", logs("x"), true},
        {"exit 4, no line", logs("x", exit_4), false},
        {"0| but nothing installed", logs("x", writes(kDoneFile, "0|\n")), false, Tool::Missing},
        {"exit 0, no line, nothing installed", logs("x"), false, Tool::Missing},
        {"0| but the tool cannot start", logs("x", writes(kDoneFile, "0|\n")), false, Tool::Fails},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each row, so no status, prompt or file from one case can reach the next.
        InstallWorld world;
        FakeStep runs;
        // The fake tool records its arguments in this file. An empty read later means that it was
        // never started.
        runs.args_file = world.dir.file("tool-args.txt");
        FakeStep fails = runs;
        fails.stderr_text = "Traceback (most recent call last):\nImportError: torch\n";
        fails.exit_code = 3;
        // In place before the install starts, because the outcome check looks the tool up as soon
        // as the installer has reported.
        world.tool_overrides["whisperx"] =
            c.tool == Tool::Missing
                ? std::nullopt
                : std::optional<QString>(world.speech_tool(c.tool == Tool::Runs ? runs : fails));
        world.script(whisperx_install_script_name(), c.script);
        ASSERT_TRUE(start_speech_install(world));
        EXPECT_TRUE(world.state()._whisperx_install_dialog);
        EXPECT_EQ(world.status(), "Installing WhisperX and faster-whisper...");
        // The paths are copied while the install runs, as the checks after its end need them
        // whatever the state then holds.
        const QString log = *world.state()._whisperx_install_log_file;
        const QString prog = *world.state()._whisperx_install_progress_file;
        const QString done = *world.state()._whisperx_install_done_file;
        ASSERT_TRUE(
            wait_for([&] { return !world.state()._whisperx_install_ui_timer->isActive(); }));
        EXPECT_FALSE(world.state()._whisperx_install_ui_timer->isActive());
        EXPECT_FALSE(world.state()._whisperx_install_dialog);
        // The progress and done files go after success and failure alike; the log's fate depends
        // on the outcome.
        EXPECT_FALSE(QFileInfo::exists(prog));
        EXPECT_FALSE(QFileInfo::exists(done));
        const QList<DialogPrompt> warnings = world.prompts_of("warning");
        // Run as the user, before anything is reported, once the installer
        // has reported success and the tool is there; else never.
        EXPECT_EQ(read_file_bytes(runs.args_file),
                  c.success || c.tool == Tool::Fails ? "--help\n" : "");
        if (c.success) {
            // The tool is found, so the follow-up tells what else is there.
            EXPECT_TRUE(world.status().startsWith("WhisperX detected"))
                << world.status().toStdString();
            EXPECT_TRUE(warnings.isEmpty());
            // On success the log has no more use and is removed, and the timer that goes on
            // looking for the speech tools is started.
            EXPECT_FALSE(QFileInfo::exists(log));
            EXPECT_TRUE(world.state()._whisperx_poll_timer->isActive());
        } else {
            EXPECT_EQ(world.status(), "WhisperX / faster-whisper installation failed.");
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_EQ(warnings[0].title, "WhisperX installer");
            // In a failed row, a tool that runs means the installer itself reported the failure,
            // so the general text is expected. A tool that fails is quoted with its exit code, 3,
            // and the last line of its error output: "ImportError: torch", not the traceback
            // heading.
            const QString first =
                c.tool == Tool::Runs
                    ? QStringLiteral("WhisperX / faster-whisper installation failed. "
                                     "Ensure you are connected")
                : c.tool == Tool::Fails
                    ? QStringLiteral("The installer reported success, but WhisperX does not run: "
                                     "it ended with exit code 3: ImportError: torch")
                    : "The installer reported success, but WhisperX was not found at " +
                          QDir::toNativeSeparators(_managed_whisperx_exe()) + ".";
            EXPECT_TRUE(warnings[0].text.startsWith(first)) << warnings[0].text.toStdString();
            EXPECT_TRUE(warnings[0].text.endsWith("\n\nLog:\n" + QDir::toNativeSeparators(log)))
                << warnings[0].text.toStdString();
            // The log the box names is still there to read.
            EXPECT_TRUE(QFileInfo::exists(log));
            // After a failure nothing is followed up, so this timer must stay off.
            EXPECT_FALSE(world.state()._whisperx_poll_timer->isActive());
        }
    }
}

// The pack's check is the one its loader makes: no pack where Purlo looks,
// no "completed".
TEST(Installs_Polling, APackReportedButNotThereIsAFailureThatNamesTheLog)
{
    InstallWorld world;
    // The script claims success and writes a log but puts no pack in place, so the outcome rests
    // on the check made afterwards.
    FakeStep reports_only = writes(kDoneFile, "0|\n");
    reports_only.log = {{kLogFile, "nothing was done"}};
    world.script(additional_features_install_script_name(), reports_only);
    world.installs()._on_additional_features_install_link();
    ASSERT_TRUE(world.state()._additional_features_install_proc);
    // Taken while the install runs, to compare with the path the warning names at the end.
    const QString log = *world.state()._additional_features_install_log_file;
    ASSERT_TRUE(
        wait_for([&] { return !world.state()._additional_features_install_ui_timer->isActive(); }));
    EXPECT_EQ(world.status(), "Additional Features installation failed.");
    const QList<DialogPrompt> warnings = world.prompts_of("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].title, "Additional Features installer");
    // The text must name the folder searched, in the platform's own separators. What exactly is
    // missing is left open after "(missing: ".
    EXPECT_TRUE(warnings[0].text.startsWith(
        "The installer reported success, but the Additional Features pack was not found in " +
        QDir::toNativeSeparators(world.programdata + "/Purlo/additional_features") + " (missing: "))
        << warnings[0].text.toStdString();
    EXPECT_TRUE(warnings[0].text.endsWith(").\n\nLog:\n" + QDir::toNativeSeparators(log)))
        << warnings[0].text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(log));
}

// The pack's inference runtime and model are loaded before "completed": a
// pack whose model is missing is no working pack.
TEST(Installs_Polling, APackThatDoesNotLoadIsAFailureThatNamesTheLog)
{
    InstallWorld world;
    world.script(additional_features_install_script_name(), writes(kDoneFile, "0|\n"));
    // Lays out the libraries without the model. The pack is then found, and the failure comes from
    // loading it, not from looking for it.
    world.lay_out_pack(false);
    world.installs()._on_additional_features_install_link();
    ASSERT_TRUE(world.state()._additional_features_install_proc);
    const QString log = *world.state()._additional_features_install_log_file;
    ASSERT_TRUE(
        wait_for([&] { return !world.state()._additional_features_install_ui_timer->isActive(); }));
    EXPECT_EQ(world.status(), "Additional Features installation failed.");
    const QList<DialogPrompt> warnings = world.prompts_of("warning");
    ASSERT_EQ(warnings.size(), 1);
    // The loader's own message follows the colon, so the user learns that it is the model that is
    // missing.
    EXPECT_TRUE(warnings[0].text.startsWith(
        "The installer reported success, but the Additional Features pack does not load: "
        "Auto nudity censor detector model is missing."))
        << warnings[0].text.toStdString();
    EXPECT_TRUE(warnings[0].text.endsWith("\n\nLog:\n" + QDir::toNativeSeparators(log)));
    EXPECT_FALSE(world.state()._additional_features_install_dialog);
}

TEST(Installs_Polling, ProgressLinesShowInTheDialogUntilTheEnd)
{
    InstallWorld world;
    // The first text has a byte order mark, a blank line, extra spaces, a second bar and a further
    // line. Expected is 45 with "Downloading | part 2": the first filled line counts, is split at
    // its first bar and trimmed. The two waits hold each stage until the test has seen it.
    world.script(additional_features_install_script_name(),
                 then(writes(kProgressFile, "\xEF\xBB\xBF\n  45 | Downloading | part 2 \nnext\n"),
                      {waits_for(kProgressFile + ".go"), writes(kProgressFile, "150|\n"),
                       waits_for(kProgressFile + ".done"), writes(kDoneFile, "0|All set here\n")}));
    // Without a pack that loads, the "0|" line at the end would be turned into a failure and its
    // text would not be shown.
    world.lay_out_pack();
    world.installs()._on_additional_features_install_link();
    ASSERT_TRUE(world.state()._additional_features_install_proc);
    auto *label = world.state()._additional_features_install_status_label.data();
    auto *bar = world.state()._additional_features_install_progress_bar.data();
    ASSERT_TRUE(label && bar);
    EXPECT_EQ(world.state()._additional_features_install_dialog->windowTitle(),
              "Installing Components");
    const QString prog = *world.state()._additional_features_install_progress_file;
    // The label must be seen before the script is released, or the next progress text could
    // overwrite it unseen.
    ASSERT_TRUE(wait_for([&] { return label->text() == "45% - Downloading | part 2"; }))
        << label->text().toStdString();
    EXPECT_EQ(bar->value(), 45);
    // Releases the "150|" line. The number is capped at 100 and the missing text becomes
    // "Working...".
    QFile(prog + ".go").open(QIODevice::WriteOnly);
    ASSERT_TRUE(wait_for([&] { return label->text() == "100% - Working..."; }));
    EXPECT_EQ(bar->value(), 100);
    // The done line comes only once the last progress line has been shown.
    QFile(prog + ".done").open(QIODevice::WriteOnly);
    ASSERT_TRUE(
        wait_for([&] { return !world.state()._additional_features_install_ui_timer->isActive(); }));
    // Text after the bar of a successful done line takes the place of the usual completed message.
    EXPECT_EQ(world.status(), "All set here");
    EXPECT_FALSE(world.state()._additional_features_install_dialog);
}

// A helper that outlives its done line: the done line ends the install, and
// the helper's later exit changes nothing shown.
TEST(Installs_Polling, DoneLineEndsTheInstallWhileTheHelperRunsOn)
{
    InstallWorld world;
    // What the window's own dialogs add while they are open.
    QLabel status_label;
    QPushButton install_button("Install");
    world.state()._additional_features_status_labels.append(&status_label);
    world.state()._additional_features_install_buttons.append(&install_button);
    // The step writes its done line first and then waits for the ".go" file, so the helper stays
    // alive after the install has been reported as done.
    FakeStep done_then_wait = waits_for(kDoneFile + ".go");
    done_then_wait.write = {{kDoneFile, "0|\n"}}; // written before the wait
    world.script(additional_features_install_script_name(), done_then_wait);
    // Needed for the success to be believed, since the pack is looked for and loaded before the
    // install counts as completed.
    world.lay_out_pack();
    world.installs()._on_additional_features_install_link();
    // The test keeps its own pointer, so it can still ask about the process once the window has
    // finished with the install.
    ChildProcessPtr helper = world.state()._additional_features_install_proc;
    ASSERT_TRUE(helper);
    const QString done = *world.state()._additional_features_install_done_file;
    // Takes a snapshot of the registered labels and buttons that still exist, to compare what is
    // shown before and after the helper's exit.
    const auto shown = [&] {
        QStringList out;
        for (const QPointer<QLabel> &label : world.state()._additional_features_status_labels)
            if (label)
                out << label->text();
        for (const QPointer<QPushButton> &button :
             world.state()._additional_features_install_buttons)
            if (button)
                out << QStringLiteral("button enabled=%1").arg(button->isEnabled());
        return out;
    };
    ASSERT_TRUE(
        wait_for([&] { return world.status() == "Additional Features installation completed."; }));
    // poll() has no value while the process runs. The install must nevertheless count as over on
    // the next line, or the button would stay disabled.
    EXPECT_FALSE(helper->poll().has_value()); // the helper still runs
    EXPECT_FALSE(world.installs()._additional_features_install_running());
    EXPECT_FALSE(world.state()._additional_features_install_dialog);
    const QStringList after_done = shown();
    // An empty snapshot would pass the next two checks without showing anything.
    ASSERT_FALSE(after_done.isEmpty());
    EXPECT_FALSE(after_done.contains("Installing...")) << after_done.join(", ").toStdString();
    EXPECT_FALSE(after_done.contains("button enabled=0")) << after_done.join(", ").toStdString();

    // The folder may have gone with the report files when the install ended, and the ".go" file
    // cannot be created without it.
    QDir().mkpath(QFileInfo(done).absolutePath());
    QFile(done + ".go").open(QIODevice::WriteOnly);
    ASSERT_TRUE(wait_for([&] { return helper->poll().has_value(); }));
    // Gives timers that could still react to the helper's exit time to fire before the snapshot is
    // compared.
    pump_for(600);
    EXPECT_EQ(shown(), after_done);
    EXPECT_EQ(world.status(), "Additional Features installation completed.");
    world.state()._additional_features_status_labels.clear();
    world.state()._additional_features_install_buttons.clear();
}

TEST(Installs_Polling, ShowWhileADialogExistsMakesNoSecondOne)
{
    InstallWorld world;
    // Called directly, without any install: the dialog alone is under test here.
    world.installs()._show_additional_features_install_dialog();
    QDialog *first = world.state()._additional_features_install_dialog;
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    // The dialog is registered with the window as a popup that follows it when it is minimized.
    EXPECT_TRUE(world.w->_is_minimize_synced_popup(first));
    // A mark on the first dialog: a rebuilt or reset one would not show 30 after the second call.
    world.state()._additional_features_install_progress_bar->setValue(30);
    world.installs()._show_additional_features_install_dialog();
    EXPECT_EQ(world.state()._additional_features_install_dialog.data(), first);
    EXPECT_EQ(world.state()._additional_features_install_progress_bar->value(), 30);
    EXPECT_EQ(world.state()._additional_features_install_status_label->text(),
              "0% - Starting installer...");
    // Closing leaves the dialog pointer and the label pointer empty, so later code can test them
    // before use.
    world.installs()._close_additional_features_install_dialog();
    EXPECT_FALSE(world.state()._additional_features_install_dialog);
    EXPECT_FALSE(world.state()._additional_features_install_status_label);
    // Closing again with no dialog open must do nothing, as the pointers are already empty.
    world.installs()._close_additional_features_install_dialog();
    EXPECT_FALSE(world.state()._additional_features_install_progress_bar);
}

} // namespace
} // namespace purlo::test
