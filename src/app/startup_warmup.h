#pragma once

// Slow first work done on other threads while the window is made: the system
// font list, which the window's first text waits for, and the drawing of the
// application icon, which the window takes when it is made. The font
// configuration and the session bus need no application object and start
// before it.

#include <QtGlobal>

#include <memory>
#include <thread>
#include <vector>

class QThread;

namespace purlo {

class StartupWarmup
{
public:
    // Needs the application object; starts the threads at once.
    StartupWarmup();
    // Waits for the threads and the drawing, so none outlives the application
    // object.
    ~StartupWarmup();
    Q_DISABLE_COPY_MOVE(StartupWarmup)

private:
    std::vector<std::unique_ptr<QThread>> threads_;
};

// The font configuration's first load, which needs no application object:
// made before it, the two overlap, and the font list above only reads what
// this loaded. Where Qt's fonts come from fontconfig; nothing elsewhere.
class FontConfigWarmup
{
public:
    FontConfigWarmup();
    ~FontConfigWarmup();
    Q_DISABLE_COPY_MOVE(FontConfigWarmup)

private:
    std::thread thread_;
};

// The session bus connection, which the window's first accessibility event
// (its first text) and the tray wait for. Made before the application
// object, the connection overlaps the display's; nothing where Qt has no
// D-Bus.
class SessionBusWarmup
{
public:
    SessionBusWarmup();
    ~SessionBusWarmup();
    Q_DISABLE_COPY_MOVE(SessionBusWarmup)

private:
    std::thread thread_;
};

} // namespace purlo
