#include "ui/window/intake/media_intake.h"

#include "ui/window/main_window.h"

namespace purlo {

// Built before the window's controls exist: touches neither controls nor state.
MediaIntake::MediaIntake(MainWindow &w) : QObject(&w), w_(w) {}

} // namespace purlo
