#include "ui/window/subtitle_creation/subtitle_creation.h"

#include "ui/window/main_window.h"

namespace purlo {

SubtitleCreation::SubtitleCreation(MainWindow &w) : QObject(&w), w_(w) {}

void SubtitleCreation::_request_cancel_subtitle_create() {}

void SubtitleCreation::_cleanup_subtitle_create_thread(int, bool) {}

} // namespace purlo
