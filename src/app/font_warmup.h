#pragma once

// The system font list read on a second thread while the window is made: the
// first text the window lays out would otherwise wait for it.

#include <QtGlobal>

#include <memory>

class QThread;

namespace purlo {

class FontDatabaseWarmup
{
public:
    // Needs the application object; starts the thread at once.
    FontDatabaseWarmup();
    // Waits for the thread, so none outlives the application object.
    ~FontDatabaseWarmup();
    Q_DISABLE_COPY_MOVE(FontDatabaseWarmup)

private:
    std::unique_ptr<QThread> thread_;
};

} // namespace purlo
