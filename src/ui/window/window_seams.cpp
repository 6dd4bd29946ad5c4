/*
 * Builds the set of replaceable parts the window works with, either real or scripted for tests.
 * Both factories end in withRealDefaults, which fills only what is still empty, so a caller can
 * set a few parts and leave the rest to it.
 */
#include "ui/window/window_seams.h"

#include "media/tool_lookup.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

namespace purlo {

WindowSeams WindowSeams::real()
{
    return WindowSeams{}.withRealDefaults();
}

WindowSeams WindowSeams::scripted()
{
    WindowSeams s;
    s.make_player = [](QObject *parent) -> PreviewPlayer * {
        return new ScriptedPreviewPlayer(parent);
    };
    s.make_audio = [](QObject *parent) -> PreviewAudioOutput * {
        return new ScriptedPreviewAudioOutput(parent);
    };
    s.dialogs = std::make_shared<RecordingWindowDialogs>();
    s.clock = std::make_shared<FakeMonotonicClock>();
    // A scripted window doesn't start an update check by itself.
    s.startup_update_check = false;
    // Parts not set above and still empty become real ones here, including the quit.
    return s.withRealDefaults();
}

WindowSeams WindowSeams::withRealDefaults() const
{
    WindowSeams s = *this;
    if (!s.make_player)
        s.make_player = [](QObject *parent) -> PreviewPlayer * {
            return new QtPreviewPlayer(parent);
        };
    if (!s.make_audio)
        s.make_audio = [](QObject *parent) -> PreviewAudioOutput * {
            return new QtPreviewAudioOutput(parent);
        };
    if (!s.dialogs)
        s.dialogs = std::make_shared<RealWindowDialogs>();
    if (!s.clock)
        s.clock = std::make_shared<RealMonotonicClock>();
    if (!s.tray_available)
        s.tray_available = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // Qualified, because the member find_tool hides the free function here.
    if (!s.find_tool)
        s.find_tool = [](const QString &name) { return purlo::find_tool(name); };
    if (!s.quit_application)
        s.quit_application = [] { QCoreApplication::quit(); };
    return s;
}

} // namespace purlo
