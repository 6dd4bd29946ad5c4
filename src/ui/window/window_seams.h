#pragma once

// The window's seams for tests, travelling as one bundle into the
// MainWindow constructor. A member left empty takes its real form there.

#include "ui/window/shell/monotonic_clock.h"
#include "ui/window/shell/preview_player.h"
#include "ui/window/shell/window_dialogs.h"

#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace purlo {

struct WindowSeams
{
    // Makers of the preview player and its audio output, called at
    // construction and again whenever the player is rebuilt (Reset All).
    std::function<PreviewPlayer *(QObject *parent)> make_player;
    std::function<PreviewAudioOutput *(QObject *parent)> make_audio;
    std::shared_ptr<WindowDialogs> dialogs;
    std::shared_ptr<MonotonicClock> clock;
    // Whether the system has a notification area.
    std::function<bool()> tray_available;
    // The tool lookup (ffmpeg, ffprobe, whisperx).
    std::function<std::optional<QString>(const QString &name)> find_tool;
    // Asks the application to quit (the tray's Exit).
    std::function<void()> quit_application;
    // Sees each operation that the wiring, the shortcuts and the drop handler
    // reach, by name and values, before it runs; returning false skips it.
    // Empty: every operation runs.
    std::function<bool(const QString &operation, const QVariantList &values)> operation_probe;
    // Whether the start-up update check runs: a real HTTPS request and a
    // settings write, so tests keep it only where it is under test.
    bool startup_update_check = true;
    // Told the name of each construction step as it ends (the start-up
    // bench's trace). Empty: nothing is told.
    std::function<void(const char *step)> startup_step;

    // Every member in its real form.
    static WindowSeams real();
    // Scripted player and audio, recording dialogs, a fake clock, no
    // start-up update check; the tray and the tool lookup stay real unless
    // the test sets them.
    static WindowSeams scripted();
    // Empty members filled with their real forms.
    WindowSeams withRealDefaults() const;
};

} // namespace purlo
