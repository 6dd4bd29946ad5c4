#pragma once

// Slow first look-ups of the platform done on other threads while the window
// is made: the system font list, which the window's first text waits for, and
// the session bus connection, which the first accessibility event and the
// tray wait for.

#include <QtGlobal>

#include <memory>
#include <vector>

class QThread;

namespace purlo {

class StartupWarmup
{
public:
    // Needs the application object; starts the threads at once.
    StartupWarmup();
    // Waits for the threads, so none outlives the application object.
    ~StartupWarmup();
    Q_DISABLE_COPY_MOVE(StartupWarmup)

private:
    std::vector<std::unique_ptr<QThread>> threads_;
};

} // namespace purlo
