// The Additional Features texts, the prompt and the refresh of every place
// that shows the pack's state.

#include "install_test_world.h"

#include "install_pack_archive.h"
#include "runtime/program_data.h"

#include <QLabel>

namespace purlo::test {
namespace {

TEST(Installs_AdditionalFeaturesTexts, VerbFollowsTheLabelAndTheLastSentenceNeverChanges)
{
    InstallWorld world;
    InstallFeature &f = world.installs();
    // The ending is the same whatever the label, so the loop compares the start of the sentence
    // and adds this.
    const QString tail = " the Additional Features pack.\n\nClick Install to download Masking.";
    struct Case
    {
        QString label;
        QString start;
    };
    // Blank and empty labels become "This feature", and outer spaces are trimmed. "ADDITIONAL
    // FEATURES here" takes the plural verb whatever its case, while "thesehow" stays singular:
    // beginning with the letters of "these" is not enough.
    for (const Case &c :
         {Case{"Masking", "Masking requires"}, Case{"Auto Nudity", "Auto Nudity requires"},
          Case{"   ", "This feature requires"}, Case{"", "This feature requires"},
          Case{"These features", "These features require"},
          Case{"ADDITIONAL FEATURES here", "ADDITIONAL FEATURES here require"},
          Case{"  Masks ", "Masks require"}, Case{"thesehow", "thesehow requires"}}) {
        // Names the label in a failure message, as the rows share one expectation.
        SCOPED_TRACE(c.label.toStdString());
        EXPECT_EQ(f._additional_features_install_message(c.label), c.start + tail);
    }
    EXPECT_EQ(f._additional_features_install_message(), "These features require" + tail);
    // Inside this sentence the label is put in lower case: "Auto Nudity" becomes "auto nudity". A
    // blank one becomes "this feature".
    EXPECT_EQ(f._additional_features_options_message("Auto Nudity"),
              "To use auto nudity, install Additional Features from Options.");
    EXPECT_EQ(f._additional_features_options_message("  "),
              "To use this feature, install Additional Features from Options.");
}

TEST(Installs_AdditionalFeaturesPrompt, ShowsTheDetailAndCancelStartsNothing)
{
    InstallWorld world;
    // Filled inside the handler, while the message box is open, and compared after the prompt has
    // returned.
    QString text, info;
    QStringList buttons;
    // Queued before the prompt is called, because the prompt does not return until its dialog has
    // been answered.
    world.dialogs->queueHandler([&](const DialogPrompt &p, QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        EXPECT_EQ(p.title, "Additional Features required");
        text = box->text();
        info = box->informativeText();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        return click_box_button(d, "Cancel");
    });
    EXPECT_FALSE(
        world.installs()._prompt_install_additional_features("Auto Nudity", "  Missing: model  "));
    EXPECT_EQ(text, world.installs()._additional_features_install_message("Auto Nudity"));
    // The detail is trimmed and set off by a blank line: "  Missing: model  " ends up as "Missing:
    // model".
    EXPECT_EQ(info, "The download is installed locally under " + _programdata_purlo_root() +
                        ".\n\nMissing: model");
    // Compared as a list, so the order of the buttons counts too.
    EXPECT_EQ(buttons, (QStringList{"Install", "Cancel"}));
    EXPECT_FALSE(world.state()._additional_features_install_proc);

    // A blank detail adds nothing.
    world.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        info = qobject_cast<QMessageBox *>(d)->informativeText();
        // An empty answer with no button clicked counts as a refusal, so the prompt returns false.
        return QVariant();
    });
    EXPECT_FALSE(world.installs()._prompt_install_additional_features("Masking", "   "));
    EXPECT_EQ(info, "The download is installed locally under " + _programdata_purlo_root() + ".");
}

TEST(Installs_AdditionalFeaturesPrompt, ViewProgressStartsNothingNew)
{
    InstallWorld world;
    // The fake script waits for a file named like the done file plus ".go". The install therefore
    // stays in progress until the test creates that file.
    world.script(additional_features_install_script_name(),
                 then(waits_for(kDoneFile + ".go"), {writes(kDoneFile, "0|\n")}));
    world.answer_box("Install");
    EXPECT_TRUE(world.installs()._prompt_install_additional_features("Masking"));
    // Kept to compare identity later: a second install would put a different process in the state.
    ChildProcessPtr first = world.state()._additional_features_install_proc;
    ASSERT_TRUE(first);
    QDialog *dialog = world.state()._additional_features_install_dialog;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(world.status(), "Installing Additional Features...");

    QString info;
    QStringList buttons;
    world.dialogs->queueHandler([&](const DialogPrompt &, QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        info = box->informativeText();
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        return click_box_button(d, "View progress");
    });
    // Returns true although nothing is started: viewing the progress counts as agreeing, just as
    // Install does.
    EXPECT_TRUE(world.installs()._prompt_install_additional_features("Masking"));
    // While an install runs, this text takes the place of the one about the download folder.
    EXPECT_EQ(info, "Additional Features installation is already in progress.");
    EXPECT_EQ(buttons, (QStringList{"View progress", "Cancel"}));
    // The same process and the same dialog object show that the running install was reused, not
    // replaced.
    EXPECT_EQ(world.state()._additional_features_install_proc, first);
    EXPECT_EQ(world.state()._additional_features_install_dialog.data(), dialog);

    // A start while it runs only brings the dialog forward.
    world.installs()._on_additional_features_install_link();
    EXPECT_EQ(world.status(), "Additional Features installation is already in progress.");
    EXPECT_EQ(world.state()._additional_features_install_proc, first);
    // Opening for writing creates the file that the script waits for. No pack was laid out, so the
    // install ends as a failure; the test merely needs the poll to stop before the world goes.
    QFile(*world.state()._additional_features_install_done_file + ".go").open(QIODevice::WriteOnly);
    ASSERT_TRUE(
        wait_for([&] { return !world.state()._additional_features_install_ui_timer->isActive(); }));
}

TEST(Installs_AdditionalFeaturesRefresh, LabelsButtonsAndHooksFollowTheState)
{
    InstallWorld world;
    // Once released, the script reports code 1, a failure, so the pack's state is the same after
    // the install as before it.
    world.script(additional_features_install_script_name(),
                 then(waits_for(kDoneFile + ".go"), {writes(kDoneFile, "1|\n")}));
    QLabel label;
    QPushButton button;
    world.state()._additional_features_status_labels.append(&label);
    world.state()._additional_features_install_buttons.append(&button);
    int runs_a = 0, runs_b = 0;
    // Counts its run before it throws, so the test can tell a hook that failed from one that was
    // never called.
    RefreshHook a = std::make_shared<std::function<void()>>([&] {
        ++runs_a;
        throw std::runtime_error("broken hook");
    });
    RefreshHook b = std::make_shared<std::function<void()>>([&] { ++runs_b; });
    world.installs()._register_additional_features_refresh_hook(a);
    // Hooks are told apart by their shared pointer. Registering a twice keeps one entry and a null
    // hook is ignored, so four calls leave two hooks.
    world.installs()._register_additional_features_refresh_hook(a);
    world.installs()._register_additional_features_refresh_hook(b);
    world.installs()._register_additional_features_refresh_hook(nullptr);
    EXPECT_EQ(world.state()._additional_features_refresh_hooks.size(), 2);

    world.installs()._refresh_additional_features_ui();
    EXPECT_EQ(runs_a, 1);
    EXPECT_EQ(runs_b, 1); // the failing hook did not stop the next
    EXPECT_EQ(label.text(), "Not installed");
    EXPECT_FALSE(button.isHidden());
    EXPECT_TRUE(button.isEnabled());

    // Setting the flag alone changes nothing shown; the refresh reads it and disables the button.
    world.state()._export_busy = true;
    world.installs()._refresh_additional_features_ui();
    EXPECT_FALSE(button.isEnabled());
    // Cleared before the install starts, so that the disabled button seen next is due to the
    // install and not to the export flag.
    world.state()._export_busy = false;

    world.installs()._on_additional_features_install_link();
    ASSERT_TRUE(world.state()._additional_features_install_proc);
    EXPECT_EQ(label.text(), "Installing...");
    EXPECT_FALSE(button.isEnabled());
    // The third run of b: one from the first refresh, one from the refresh during the export, one
    // from the start of the install.
    EXPECT_EQ(runs_b, 3);

    // Lets the script write its "1|" line, which the poll turns into the one warning counted
    // below.
    QFile(*world.state()._additional_features_install_done_file + ".go").open(QIODevice::WriteOnly);
    ASSERT_TRUE(
        wait_for([&] { return !world.state()._additional_features_install_ui_timer->isActive(); }));
    // Once the helper has exited too, the places show the idle state again.
    ASSERT_TRUE(wait_for([&] { return label.text() == "Not installed"; }));
    EXPECT_TRUE(wait_for([&] { return button.isEnabled(); }));
    EXPECT_EQ(world.prompts_of("warning").size(), 1);

    // The second call finds nothing to remove and leaves b registered, so one hook remains.
    world.installs()._unregister_additional_features_refresh_hook(a);
    world.installs()._unregister_additional_features_refresh_hook(a);
    EXPECT_EQ(world.state()._additional_features_refresh_hooks.size(), 1);
    // The label and button are locals that die before world, so the window must forget them first.
    world.state()._additional_features_status_labels.clear();
    world.state()._additional_features_install_buttons.clear();
}

TEST(Installs_AdditionalFeaturesStart, MissingScriptOrHelperIsReportedAndChangesNothing)
{
    // Built with false, the world has neither script nor helper. The script is looked for first,
    // so its absence is what the first message reports.
    InstallWorld world(false);
    world.installs()._on_additional_features_install_link();
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts()[0].title, "Additional Features installer not found");
#ifdef Q_OS_WIN
    // A reinstall puts nothing where Purlo looks: the text names the places.
    const QString program = QDir::toNativeSeparators(world.dir.file("program"));
    EXPECT_EQ(world.dialogs->prompts()[0].text,
              "Could not find install_additional_features.ps1. Purlo looks for it in " + program +
                  "\\scripts and in " + program + ".");
#else
    EXPECT_EQ(world.dialogs->prompts()[0].text,
              "Could not find " + additional_features_install_script_name() +
                  ". Reinstall Purlo to restore installer files.");
#endif
    // The script is now in place, and the next start gets as far as the helper and fails there.
    // The empty step is never run.
    world.script(additional_features_install_script_name(), FakeStep{});
    // Drops the recorded prompts, so that index 0 is the next message.
    world.dialogs->clear();
    world.installs()._on_additional_features_install_link();
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts()[0].title, "Additional Features installer");
    EXPECT_EQ(world.dialogs->prompts()[0].text,
              "Failed to launch installer:\n" + kHelperName +
                  " was not found. Reinstall Purlo to restore installer operations.");
    // A failed launch leaves no process behind and no poll running, so a later start is not taken
    // for a second install.
    EXPECT_FALSE(world.state()._additional_features_install_proc);
    EXPECT_FALSE(world.state()._additional_features_install_ui_timer->isActive());
}

TEST(Installs_AdditionalFeaturesRefresh, PackWithoutModelCountsAsInstalledForMaskingOnly)
{
    InstallWorld world;
    // The build's pack holds the libraries but no detector model.
    const QString pack = built_additional_features_pack();
    // A pack is looked for under Purlo/additional_features in ProgramData. Going two folders up
    // from the built pack therefore gives the folder to name here. The detector variable is unset
    // so that a model named through the environment cannot make automatic nudity ready.
    world.env.set("ProgramData", QFile::encodeName(QDir(pack + "/../..").absolutePath()))
        .unset("PURLO_AUTO_NUDITY_DETECTOR_PATH");
    QLabel label;
    QPushButton button;
    world.state()._additional_features_status_labels.append(&label);
    world.state()._additional_features_install_buttons.append(&button);
    world.installs()._refresh_additional_features_ui();
    EXPECT_TRUE(world.installs()._masking_runtime_ready());
    // The pack as a whole counts as ready as soon as its libraries are there, even though the next
    // check shows automatic nudity is not.
    EXPECT_TRUE(world.installs()._additional_features_runtime_ready());
    EXPECT_FALSE(world.installs()._auto_nudity_runtime_ready());
    // The button goes by the pack's state, not by the missing model, so nothing is left to install
    // here.
    EXPECT_TRUE(button.isHidden());
    // Only the beginning is compared, as the version comes from the build's pack.
    EXPECT_TRUE(label.text().startsWith("Installed")) << label.text().toStdString();
    world.state()._additional_features_status_labels.clear();
    world.state()._additional_features_install_buttons.clear();
}

} // namespace
} // namespace purlo::test
