#pragma once

// A main window with scripted seams for the intake tests (scripted player,
// recording dialogs, fake clock, no tray) in a private settings folder, and
// small helpers for files, time stamps and drops.

#include "env_guard.h"
#include "event_pump.h"
#include "file_fixtures.h"
#include "model/app_constants.h"
#include "temp_dir.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>

#include <functional>
#include <memory>
#include <ostream>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace purlo::test {

struct IntakeWorld
{
    TempDir dir;
    EnvGuard env;
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::shared_ptr<FakeMonotonicClock> clock = std::make_shared<FakeMonotonicClock>();
    std::unique_ptr<MainWindow> window;

    IntakeWorld()
    {
        QDir().mkpath(dir.file("appdata"));
        env.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
        WindowSeams seams = WindowSeams::scripted();
        seams.dialogs = dialogs;
        seams.clock = clock;
        seams.tray_available = [] { return false; };
        // The settings folder is fixed at its first use in a process: each
        // test starts and ends with no settings file instead.
        QFile::remove(CONFIG_FILE());
        window = std::make_unique<MainWindow>(false, seams);
    }
    ~IntakeWorld()
    {
        // Background jobs end before the folders they read go away.
        window.reset();
        QFile::remove(CONFIG_FILE());
    }
    MainWindow &w() { return *window; }
    WindowState &s() { return window->state(); }
    WindowControls &c() { return window->ui(); }
    MediaIntake &intake() { return window->intake(); }
    ScriptedPreviewPlayer &player() { return *static_cast<ScriptedPreviewPlayer *>(s().player); }
    QString status() { return window->statusBar()->currentMessage(); }
    QString media_label() { return c().lbl_video->text(); }
    QString subs_label() { return c().lbl_srt->text(); }
    // A file in the test folder (contents do not matter for extension tests).
    QString touch(const QString &name, const QByteArray &bytes = "x")
    {
        return dir.write(name, bytes);
    }
    QStringList rows(QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out.append(list->item(i)->data(Qt::UserRole).toString());
        return out;
    }
    bool idle() { return !window->batchList()._is_load_in_progress(); }
};

// Sets a file's modification time in nanoseconds; returns the time it now
// carries (Windows keeps 100 ns steps).
inline qint64 set_mtime_ns(const QString &path, long long sec, long nsec)
{
    return set_file_time_ns(path, sec * 1000000000LL + nsec);
}

} // namespace purlo::test
