#pragma once

// Work that can wait until a window being shown is on screen, so that it
// does not hold back the window's first picture.

#include <functional>

class QObject;
class QWidget;

namespace purlo {

// Runs `job` once: at once when `window` is hidden or already on screen;
// otherwise after its first exposure has been handled (painted), or after
// a second at the latest. Nothing runs once `context` is gone.
void run_once_on_screen(QWidget &window, QObject *context, std::function<void()> job);

} // namespace purlo
