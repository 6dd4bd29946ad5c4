// The speech components install from the window's "Install feature" button.

#include "install_test_world.h"

#include "media/faster_whisper_check.h"
#include "runtime/whisper_model_cache.h"
#include "services/settings.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

namespace purlo::test {
namespace {

#ifdef Q_OS_WIN
// The leading slash lets these two constants be appended straight to a runtime root, as in
// programdata + "/Purlo/python" + kToolInRuntime. The ".exe" ending matters here:
// places_speech_tool() cuts it off to name the description that lies beside the tool,
// whisperx.fake.json.
const QString kToolInRuntime = QStringLiteral("/Scripts/whisperx.exe");
const QString kSitePackages = QStringLiteral("/Lib/site-packages");
#else
const QString kToolInRuntime = QStringLiteral("/bin/whisperx");
const QString kSitePackages = QStringLiteral("/lib/python3.11/site-packages");
#endif

// A fake installer that lays out a managed runtime, with a tool that runs,
// only when it is asked for the program-data target.
FakeTool runtime_installer(const InstallWorld &world)
{
    // The placeholder is filled in during the run. InstallWorld points ProgramData into its temp
    // folder, so this is the same place the tests spell as world.programdata + "/Purlo/python".
    const QString rt = QStringLiteral("{env:ProgramData}/Purlo/python");
    FakeStep lay_out;
    // The real scripts log a line before anything else; the helper takes a
    // script that leaves no trace for one PowerShell refused to run.
    lay_out.log = {{kLogFile, "Installing WhisperX..."}};
    // path() drops the file name and leaves the tool's folder, which must exist before the tool is
    // copied in. The faster_whisper folder stays empty.
    lay_out.make_dirs = {QFileInfo(rt + kToolInRuntime).path(),
                         rt + kSitePackages + "/faster_whisper"};
    lay_out.write = {{kProgressFile, "60|Installing WhisperX...\n"}};
    // The order counts: the tool is put in place first and the done file is written last, so a
    // report of success can never be there before the tool it speaks of.
    lay_out.then = {world.places_speech_tool(rt + kToolInRuntime), writes(kDoneFile, "0|\n")};
    FakeWhen for_programdata;
    for_programdata.env = {{"PURLO_RUNTIME_TARGET", "^programdata$"}};
    // The first step is the default: without a matching target the script reports "1|no target"
    // and exits with 1. Only PURLO_RUNTIME_TARGET set to exactly "programdata" swaps in lay_out,
    // so a test that sees the install succeed has also shown that the target reached the script.
    return FakeTool{writes(kDoneFile, "1|no target\n", 1), {{for_programdata, lay_out}}};
}

// Presses the real button, which has to be visible along with its window to take the click. The
// click is handled before this returns, consent box included, so the answer must be queued
// beforehand. A failed ASSERT_TRUE leaves only this helper, not the calling test.
void click_install(InstallWorld &world)
{
    QPushButton *btn = world.w->ui().word_level_install_btn;
    ASSERT_TRUE(btn);
    world.w->show();
    btn->show();
    QTest::mouseClick(btn, Qt::LeftButton);
}

// Runs the whole path from click to recorded tool, then lets the follow-up timer find the same
// tool again to show that the stored setting is not written a second time.
TEST(Installs_Speech, InstallLaysOutTheRuntimeAndRecordsTheToolOnce)
{
    InstallWorld world;
    world.script(whisperx_install_script_name(), runtime_installer(world));
    _reset_faster_whisper_cache();
    QString consent_text;
    QStringList consent_buttons;
    // The handler runs inside click_install(), while the locals it captures by reference are
    // alive. It copies the box's text and buttons out, since the box may be gone by the time they
    // are compared.
    world.dialogs->queueHandler([&](const DialogPrompt &p, QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        EXPECT_EQ(p.title, "Install feature");
        consent_text = box->text();
        for (QAbstractButton *b : box->buttons())
            consent_buttons << b->text();
        return click_box_button(d, "Yes");
    });
    click_install(world);
    EXPECT_EQ(consent_text, "Installing this feature will require about 12 GB of disk space and "
                            "take around 20-25 minutes.\nDo you want to continue?");
    EXPECT_EQ(consent_buttons, (QStringList{"Yes", "No"}));
    ASSERT_TRUE(world.state()._whisperx_install_proc);

    // The tool is recorded in the platform's own form of its path.
    const QString whisperx =
        QDir::toNativeSeparators(world.programdata + "/Purlo/python" + kToolInRuntime);
    const QString expected = "WhisperX detected, but Whisper model 'large-v3' is not cached yet.";
    ASSERT_TRUE(wait_for([&] { return world.status() == expected; }))
        << world.status().toStdString();
    EXPECT_TRUE(world.prompts_of("warning").isEmpty());
    EXPECT_EQ(_load_config().value("whisperx_path").toString(), whisperx);

    // A stored path that differs only by blanks counts as unchanged.
    QVariantMap cfg = _load_config();
    // The added blanks serve as a marker: had the follow-up written the path again, they would be
    // gone from the setting checked at the end.
    cfg["whisperx_path"] = "  " + whisperx + "  ";
    _save_config(cfg);
    // The 2000 ms follow-up ticks once more, finds the tool and stops.
    ASSERT_TRUE(world.state()._whisperx_poll_timer->isActive());
    // Clearing the status first means that the text compared below can only come from the next
    // tick. The 5000 ms limit leaves room for two ticks of the 2000 ms timer.
    world.w->statusBar()->clearMessage();
    ASSERT_TRUE(wait_for([&] { return !world.state()._whisperx_poll_timer->isActive(); }, 5000));
    EXPECT_EQ(world.status(), expected);
    EXPECT_EQ(_load_config().value("whisperx_path").toString(), "  " + whisperx + "  ");
}

// The script is in place and only the helper is left out, so the launch itself is what fails. The
// one queued "Yes" is for the consent box; the warning comes after it, and the recorded order of
// the two prompts is part of what is tested.
TEST(Installs_Speech, WithoutHelperConsentComesFirstThenTheLaunchFailure)
{
    InstallWorld world(false);
    world.script(whisperx_install_script_name(), runtime_installer(world));
    world.answer_box("Yes");
    click_install(world);
    const QList<DialogPrompt> prompts = world.dialogs->prompts();
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts[0].kind, "exec");
    EXPECT_EQ(prompts[0].title, "Install feature");
    EXPECT_EQ(prompts[1].kind, "warning");
    EXPECT_EQ(prompts[1].title, "WhisperX installer");
    EXPECT_EQ(prompts[1].text, "Failed to launch installer:\n" + kHelperName +
                                   " was not found. Reinstall Purlo to restore installer "
                                   "operations.");
    EXPECT_FALSE(world.state()._whisperx_install_proc);
    EXPECT_FALSE(world.state()._whisperx_install_dialog);
    EXPECT_FALSE(world.state()._whisperx_install_ui_timer->isActive());
    // The report files of the failed start are gone with their folder.
    ASSERT_TRUE(world.state()._whisperx_install_log_file);
    EXPECT_FALSE(
        QFileInfo::exists(QFileInfo(*world.state()._whisperx_install_log_file).absolutePath()));
}

// Two ways to start nothing, both through the handler itself instead of the button: first with an
// empty scripts folder, then with a script in place and "No" as the answer.
TEST(Installs_Speech, NoConsentOrNoScriptStartsNothing)
{
    InstallWorld world;
    world.installs()._on_whisperx_install_link();
    ASSERT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_EQ(world.dialogs->prompts()[0].title, "WhisperX installer not found");
#ifdef Q_OS_WIN
    // Purlo looks in its own folders only: the text says which, not pip.
    const QString program = QDir::toNativeSeparators(world.dir.file("program"));
    EXPECT_EQ(world.dialogs->prompts()[0].text,
              "Could not find install_whisperx.ps1. Purlo looks for it in " + program +
                  "\\scripts and in " + program + ".");
#else
    EXPECT_EQ(world.dialogs->prompts()[0].text,
              "Could not find " + whisperx_install_script_name() +
                  ". Please run the installer or use:\npip install whisperx faster-whisper");
#endif

    world.script(whisperx_install_script_name(), runtime_installer(world));
    // Drops the "not found" prompt of the first half, so that the count below covers the consent
    // box alone.
    world.dialogs->clear();
    world.answer_box("No");
    world.installs()._on_whisperx_install_link();
    EXPECT_EQ(world.dialogs->prompts().size(), 1);
    EXPECT_FALSE(world.state()._whisperx_install_proc);
    // After a refusal no report file has even been named, unlike a failed launch, which leaves the
    // path of its log in the state.
    EXPECT_FALSE(world.state()._whisperx_install_progress_file);
}

#ifdef Q_OS_WIN
// A build made without what the installers check every download against
// cannot install either feature: it says so at once, in plain words, with no
// consent box, no helper and so no administrator's prompt.
TEST(Installs_Speech, ABuildWithoutTheInstallerSettingsSaysSoBeforeAskingAnything)
{
    for (const bool speech : {true, false}) {
        SCOPED_TRACE(speech ? "speech components" : "Additional Features");
        InstallWorld world;
        // With the script present, the single prompt cannot be the one about a missing script.
        world.script(speech ? whisperx_install_script_name()
                            : additional_features_install_script_name(),
                     runtime_installer(world));
        // This has to come after the world is built, because its constructor switches the settings
        // on. Its destructor takes the override back at the end of each pass.
        _set_install_build_settings_for_tests(false);
        // The "Yes" is there to catch a mistake: if a consent box did appear, it would be
        // accepted, and the prompt count or the process checks would show it.
        world.answer_box("Yes");
        if (speech)
            world.installs()._on_whisperx_install_link();
        else
            world.installs()._on_additional_features_install_link();
        ASSERT_EQ(world.dialogs->prompts().size(), 1);
        EXPECT_EQ(world.dialogs->prompts()[0].title,
                  speech ? "Install feature" : "Additional Features");
        EXPECT_EQ(world.dialogs->prompts()[0].text,
                  speech ? "This build of Purlo cannot install the speech components: it was "
                           "built without the checksum and version of the speech runtime and "
                           "the pinned list of its packages, which the installer checks every "
                           "download against. Install a released Purlo, which carries them, "
                           "and try again."
                         : "This build of Purlo cannot install Additional Features: it was "
                           "built without the checksum and version of the Additional Features "
                           "pack, which the installer checks the download against. Install a "
                           "released Purlo, which carries them, and try again.");
        EXPECT_FALSE(world.state()._whisperx_install_proc);
        EXPECT_FALSE(world.state()._additional_features_install_proc);
    }
}
#endif

// Holds the first install open for as long as the test needs, so that the second request surely
// meets a running one.
TEST(Installs_Speech, TwoQuickClicksStartOneInstall)
{
    InstallWorld world;
    // The script waits for a file named like the done file plus ".go" and reports success only
    // once the test creates it.
    world.script(whisperx_install_script_name(),
                 then(waits_for(kDoneFile + ".go"), {writes(kDoneFile, "0|\n")}));
    world.tool_overrides["whisperx"] = std::nullopt;
    world.answer_box("Yes");
    click_install(world);
    ChildProcessPtr first = world.state()._whisperx_install_proc;
    ASSERT_TRUE(first);
    QDialog *dialog = world.state()._whisperx_install_dialog;
    world.installs()._on_whisperx_install_link();
    EXPECT_EQ(world.status(), "Feature installation is already in progress.");
    EXPECT_EQ(world.state()._whisperx_install_proc, first);
    EXPECT_EQ(world.state()._whisperx_install_dialog.data(), dialog);
    EXPECT_EQ(world.prompts_of("exec").size(), 1);
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. The path comes from the window's state, which is the same done file the script
    // was given.
    QFile(*world.state()._whisperx_install_done_file + ".go").open(QIODevice::WriteOnly);
    ASSERT_TRUE(wait_for([&] { return !world.state()._whisperx_install_ui_timer->isActive(); }));
}

// Covers the four combinations of package and model. A missing model outranks a missing
// faster-whisper: with neither present the message is the one about the model, so two cases share
// a text and the trace adds "fw" and "model" to tell them apart.
TEST(Installs_Speech, FollowUpMessageFollowsWhatIsFound)
{
    struct Case
    {
        bool faster_whisper, model;
        QString message;
    };
    const QString missing = "WhisperX detected, but Whisper model 'large-v3' is not cached yet.";
    for (const Case &c : {Case{true, true,
                               "WhisperX and faster-whisper detected with required models. "
                               "Word-level options enabled."},
                          Case{true, false, missing},
                          Case{false, true, "WhisperX detected. faster-whisper was not detected."},
                          Case{false, false, missing}}) {
        SCOPED_TRACE(c.message.toStdString() + (c.faster_whisper ? " fw" : "") +
                     (c.model ? " model" : ""));
        InstallWorld world;
        // Moves the cache and home folders into the temp folder, so that weights already on the
        // machine are not found. This must happen before _whisper_cache_dir() is asked below.
        world.env.set("XDG_CACHE_HOME", QFile::encodeName(world.dir.file("cache")))
            .set("HOME", QFile::encodeName(world.dir.file("home")));
        const QString rt = world.programdata + "/Purlo/python";
        if (c.faster_whisper)
            QDir().mkpath(rt + kSitePackages + "/faster_whisper");
        // TempDir::write() is given a path relative to the temp folder, so the absolute cache path
        // is turned into a relative one first.
        if (c.model)
            world.dir.write(
                QDir(world.dir.path())
                    .relativeFilePath(QDir(_whisper_cache_dir()).filePath("large-v3.pt")),
                "weights");
        // Done after the folders are laid out, so that what an earlier pass found does not decide
        // this one.
        _reset_faster_whisper_cache();

        // Without the tool the tick does nothing and the timer runs on.
        world.tool_overrides["whisperx"] = std::nullopt;
        // The timer is started only to see whether a tick stops it. The ticks themselves are
        // called by hand, which spares the test the wait.
        world.state()._whisperx_poll_timer->start();
        world.w->statusBar()->clearMessage();
        world.installs()._poll_whisperx_install();
        EXPECT_TRUE(world.state()._whisperx_poll_timer->isActive());
        EXPECT_TRUE(world.status().isEmpty());

        // No tool is written at this path: the lookup's answer alone is enough for the tick to
        // stop the timer and record the path just as it was given.
        world.tool_overrides["whisperx"] = rt + kToolInRuntime;
        world.installs()._poll_whisperx_install();
        EXPECT_FALSE(world.state()._whisperx_poll_timer->isActive());
        EXPECT_EQ(world.status(), c.message);
        EXPECT_EQ(_load_config().value("whisperx_path").toString(), rt + kToolInRuntime);
    }
}

} // namespace
} // namespace purlo::test
