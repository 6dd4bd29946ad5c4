#pragma once

// A fake managed speech runtime for one test: a venv-shaped folder under the
// test's own ProgramData holding the stand-in faster_whisper and whisperx
// packages and a bin/whisperx launcher; on Windows, with a working
// python.exe (see PURLO_NEEDS_STANDIN_PYTHON), the Windows layout: python.exe,
// Lib/site-packages and Scripts/whisperx.exe, else only the folders. The temporary folder (TMPDIR;
// TEMP and TMP on Windows) points into the test folder too, so the speech working folders can be
// checked.

#include "env_guard.h"
#include "standin_python.h"
#include "temp_dir.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace purlo::test {

class StandinRuntime
{
public:
    struct Parts
    {
        bool python = true;
        bool faster_whisper = true;
        bool whisperx = true;
    };
    explicit StandinRuntime(const QJsonObject &fixture = {});
    StandinRuntime(const QJsonObject &fixture, Parts parts);

    const TempDir &dir() const { return dir_; }
    QString root() const { return root_; } // <ProgramData>/Purlo/python
    // The runtime's interpreter where Purlo looks for it: bin/python3, or
    // python.exe on Windows.
    QString python() const;
    QString tmp() const { return tmp_; } // the test's TMPDIR
    void set_fixture(const QJsonObject &fixture) const;

    // Every record the stand-ins wrote, oldest first.
    QList<QJsonObject> calls() const;
    QList<QJsonObject> calls_of(const QString &tool, const QString &event = {}) const;

    // Names left in the private temporary base or the run folder that start
    // with `prefix`.
    QStringList work_dirs(const QString &prefix) const;

    // A process id a stand-in wrote into `<root>/<name>.pid`, or 0.
    qint64 pid_file(const QString &name) const;

private:
    TempDir dir_;
    EnvGuard env_;
    QString root_;
    QString tmp_;
};

// True while the process exists and is not a zombie.
bool process_alive(qint64 pid);

// Waits (generously) for the condition; true when it held.
bool wait_until(const std::function<bool()> &condition, int timeout_ms = 60000);

} // namespace purlo::test
