#pragma once

// A main window with scripted seams for the loading tests: scripted player,
// recording dialogs, fake clock, no tray; the features' own work runs.

#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStatusBar>
#include <QThread>

#include <functional>
#include <memory>

namespace purlo::test {

struct LoadingWorld
{
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::shared_ptr<FakeMonotonicClock> clock = std::make_shared<FakeMonotonicClock>();
    std::unique_ptr<MainWindow> window;

    LoadingWorld()
    {
        WindowSeams seams = WindowSeams::scripted();
        seams.dialogs = dialogs;
        seams.clock = clock;
        seams.tray_available = [] { return false; };
        window = std::make_unique<MainWindow>(false, seams);
        // The window's deferred set-up refresh runs before the test acts.
        QCoreApplication::processEvents();
    }
    MainWindow &w() { return *window; }
    WindowState &s() { return window->state(); }
    MediaLoading &loading() { return window->loading(); }
    ScriptedPreviewPlayer &player() { return *static_cast<ScriptedPreviewPlayer *>(s().player); }
    QString status() { return window->statusBar()->currentMessage(); }
};

// Pumps events until `done` or the time is up. Internal linkage: other worlds
// of this binary pump differently under the same name.
static inline bool pump_until(const std::function<bool()> &done, int timeout_ms = 20000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

} // namespace purlo::test
