#pragma once

// A real MainWindow offscreen with recording dialogs, a tool lookup the test
// can steer, and a program folder of its own holding a copy of the built
// helper and the stand-in install scripts a test writes.

#include "env_guard.h"
#include "fake_tool.h"
#include "install_pack_archive.h"
#include "system_powershell.h"
#include "runtime/optional_modules.h"
#include "temp_dir.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/window_dialogs.h"
#include "ui/window/updates/install_feature.h"
#include "ui/window/window_seams.h"
#include "update/install_build_settings.h"
#include "update/install_script_lookup.h"

#include "media/tool_lookup.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace purlo::test {

inline QByteArray read_file_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool wait_for(const std::function<bool()> &done, int timeout_ms = 20000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

static inline void pump_for(int ms)
{
    wait_for([] { return false; }, ms);
}

// The files the helper hands an install script, as a stand-in script names them.
inline const QString kLogFile = QStringLiteral("{after:-LogFile}");
inline const QString kProgressFile = QStringLiteral("{after:-ProgressFile}");
inline const QString kDoneFile = QStringLiteral("{after:-DoneFile}");

// Stand-in script steps: a file written anew, a file waited for.
inline FakeStep writes(const QString &file, const QByteArray &text, int exit_code = 0)
{
    FakeStep s;
    s.write = {{file, text}};
    s.exit_code = exit_code;
    return s;
}
inline FakeStep waits_for(const QString &file)
{
    FakeStep s;
    s.wait_for = file;
    s.wait_timeout_s = 120;
    return s;
}
inline FakeStep then(FakeStep first, std::vector<FakeStep> next)
{
    first.then = std::move(next);
    return first;
}

#ifdef Q_OS_WIN
inline const QString kHelperName = QStringLiteral("helper.exe");
#else
inline const QString kHelperName = QStringLiteral("helper");
#endif

// Clicks the message box's button with `text` (the dialog stays hidden).
inline QVariant click_box_button(QDialog *dialog, const QString &text)
{
    auto *box = qobject_cast<QMessageBox *>(dialog);
    if (!box)
        return {};
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text) {
            b->click();
            return box->result();
        }
    return {};
}

struct InstallWorld
{
    TempDir dir;
    EnvGuard env;
    QString program = dir.file("program");
    QString programdata = dir.file("ProgramData");
    std::map<QString, std::optional<QString>> tool_overrides;
    std::shared_ptr<RecordingWindowDialogs> dialogs;
    std::unique_ptr<MainWindow> w;

    explicit InstallWorld(bool with_helper = true)
    {
        env.set("ProgramData", QFile::encodeName(programdata))
            .set("LOCALAPPDATA", QFile::encodeName(dir.file("LocalAppData")));
#ifdef Q_OS_WIN
        // There is no PowerShell here: the helper starts the stand-in in the
        // system folder, which hands the script to an interpreter that does
        // what the script's description says.
        const QString shell = dir.file("stand-in-powershell");
        const QString interpreter = write_standin_interpreter(
            shell, QStringLiteral("powershell"), QStringLiteral("-File"));
        if (!place_stand_in_powershell())
            throw std::runtime_error("the stand-in PowerShell could not be put in place");
        env.set("PURLO_TEST_POWERSHELL", QDir::toNativeSeparators(interpreter).toLocal8Bit());
#endif
        // As a release: its installers carry what they check downloads against.
        _set_install_build_settings_for_tests(true);
        // A pack loaded by an earlier case of this process lies elsewhere.
        _forget_loaded_optional_modules_for_tests();
        QDir().mkpath(program + "/scripts");
        if (with_helper) {
            const QString built =
                QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).filePath(kHelperName);
            if (!QFile::copy(built, program + "/" + kHelperName))
                throw std::runtime_error("the built helper is missing: " + built.toStdString());
        }
        WindowSeams seams = WindowSeams::scripted();
        dialogs = std::dynamic_pointer_cast<RecordingWindowDialogs>(seams.dialogs);
        seams.tray_available = [] { return false; };
        seams.find_tool = [this](const QString &name) -> std::optional<QString> {
            const auto it = tool_overrides.find(name);
            if (it != tool_overrides.end())
                return it->second;
            return purlo::find_tool(name);
        };
        w = std::make_unique<MainWindow>(false, seams);
        w->installs().set_program_folder(program);
    }
    ~InstallWorld()
    {
        _set_install_build_settings_for_tests(std::nullopt);
        // Helpers a test left running end with the test.
        for (ChildProcessPtr p :
             {w->state()._whisperx_install_proc, w->state()._additional_features_install_proc})
            if (p && !p->poll())
                p->kill();
        w.reset();
        _forget_loaded_optional_modules_for_tests();
    }

    InstallFeature &installs()
    {
        return w->installs();
    }
    WindowState &state()
    {
        return w->state();
    }
    QString status() const
    {
        return w->statusBar()->currentMessage();
    }

    // The install script `name` in the program's scripts folder, a stand-in
    // that does what `tool` says; the helper hands it "-LogFile L
    // -ProgressFile P -DoneFile D" (see kLogFile and the rest).
    QString script(const QString &name, const FakeTool &tool) const
    {
        const QString path = dir.file("program/scripts/" + name);
#ifdef Q_OS_WIN
        write_fake_description(path, tool);
        return path;
#else
        const QString fake =
            write_fake_tool(dir.file("stand-in-scripts"), QFileInfo(name).completeBaseName(), tool);
        return dir.write("program/scripts/" + name,
                         "#!/bin/sh\nexec '" + QFile::encodeName(fake) + "' \"$@\"\n");
#endif
    }
    QString script(const QString &name, const FakeStep &step) const
    {
        return script(name, FakeTool{step, {}});
    }
    // The build's pack where an install leaves it, for a stand-in script
    // that only reports; Purlo looks for it before it believes the report.
    // With `with_model` the detector model too, which the install's last
    // check loads with the pack's inference runtime.
    void lay_out_pack(bool with_model = true) const
    {
        const QString from = built_additional_features_pack();
        const QString to = programdata + "/Purlo/additional_features";
        for (QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString file = it.next();
            const QString target = to + "/" + QDir(from).relativeFilePath(file);
            QDir().mkpath(QFileInfo(target).path());
            if (!QFile::copy(file, target))
                throw std::runtime_error("could not copy " + file.toStdString());
        }
        if (!with_model)
            return;
        const QString model = to + "/" + packaged_detector_model_relpath();
        QDir().mkpath(QFileInfo(model).path());
        if (!QFileInfo::exists(model) && !QFile::copy(brightness_test_model(), model))
            throw std::runtime_error("could not copy the test model");
    }
    // A stand-in speech tool that does `step` when run: the install's last
    // check runs it as the user.
    QString speech_tool(const FakeStep &step = {}) const
    {
        return write_fake_tool(dir.file("speech-tool"), QStringLiteral("whisperx"), step);
    }
    // A stand-in installer's step that puts such a tool (one that exits 0) at
    // `target`, which may name parts of the run ({env:ProgramData}): the fake
    // program copied there, its description beside it.
    FakeStep places_speech_tool(const QString &target) const
    {
        const QString source = speech_tool();
        FakeStep placer;
        placer.make_dirs = {QFileInfo(target).path()};
        placer.copy_after_flag = QStringLiteral("--from");
        placer.copy_to = target;
        placer.make_executable = {target};
        QString description = target;
        if (description.endsWith(QStringLiteral(".exe")))
            description.chop(4);
        placer.write = {
            {description + QStringLiteral(".fake.json"),
             read_file_bytes(QFileInfo(source).path() + QStringLiteral("/whisperx.fake.json"))}};
        FakeStep step;
        step.exec = exec_real(write_fake_tool(dir.file("placer"), QStringLiteral("placer"), placer),
                              {QStringLiteral("--from"), source});
        return step;
    }
    // Answers the next styled box by clicking `text`.
    void answer_box(const QString &text)
    {
        dialogs->queueHandler(
            [text](const DialogPrompt &, QDialog *d) { return click_box_button(d, text); });
    }
    QList<DialogPrompt> prompts_of(const QString &kind) const
    {
        QList<DialogPrompt> out;
        for (const DialogPrompt &p : dialogs->prompts())
            if (p.kind == kind)
                out << p;
        return out;
    }
};

} // namespace purlo::test
