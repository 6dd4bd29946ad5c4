#pragma once

// A main window for the playback tests: scripted player (or the real one), recording dialogs,
// a fake clock, no tray; the features' own work runs.

#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace purlo::test {

struct PlaybackWorld
{
    std::shared_ptr<RecordingWindowDialogs> dialogs = std::make_shared<RecordingWindowDialogs>();
    std::shared_ptr<FakeMonotonicClock> clock = std::make_shared<FakeMonotonicClock>();
    std::unique_ptr<MainWindow> window;

    explicit PlaybackWorld(bool real_player = false, bool real_clock = false)
    {
        WindowSeams seams = WindowSeams::scripted();
        seams.dialogs = dialogs;
        if (!real_clock)
            seams.clock = clock;
        else
            seams.clock = std::make_shared<RealMonotonicClock>();
        seams.tray_available = [] { return false; };
        if (real_player) {
            seams.make_player = [](QObject *parent) -> PreviewPlayer * {
                return new QtPreviewPlayer(parent);
            };
            seams.make_audio = [](QObject *parent) -> PreviewAudioOutput * {
                return new QtPreviewAudioOutput(parent);
            };
        }
        window = std::make_unique<MainWindow>(false, seams);
        QCoreApplication::processEvents();
    }
    MainWindow &w() { return *window; }
    WindowState &s() { return window->state(); }
    WindowControls &ui() { return window->ui(); }
    Playback &pb() { return window->playback(); }
    CutTimeline &timeline() { return *window->ui().timeline; }
    ScriptedPreviewPlayer &player() { return *static_cast<ScriptedPreviewPlayer *>(s().player); }
    QString status() { return window->statusBar()->currentMessage(); }
    QString pos_label() { return window->ui().lbl_pos->text(); }
    QString dur_label() { return window->ui().lbl_dur->text(); }
    QString subtitle() { return s().video_view->text_item->toPlainText(); }

    // A scripted source of `dur_ms`, loaded and paused, decoder primed unless asked.
    void load(qint64 dur_ms, bool has_video = true, bool primed = true)
    {
        const QString path = QStringLiteral("/m/a.mp4");
        s().video_path = path;
        player().setSource(QUrl::fromLocalFile(path));
        player().finishLoading(dur_ms, has_video, true);
        player().pause();
        s()._preview_decoder_primed = primed;
        player().seeks.clear();
        player().pause_calls = 0;
        player().play_calls = 0;
    }
    void show()
    {
        window->resize(1280, 800);
        window->show();
        window->activateWindow();
        (void)QTest::qWaitForWindowExposed(window.get());
        QCoreApplication::processEvents();
    }
    void play()
    {
        player().play();
        player().play_calls = 0;
    }
};

// Pumps events until `done` or the time is up. Internal linkage: other worlds
// of this binary pump differently under the same name.
static inline bool pump_until(const std::function<bool()> &done, int timeout_ms = 10000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

static inline void pump_for(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

} // namespace purlo::test
