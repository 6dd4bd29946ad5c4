#include "ui/window/words/word_actions.h"

#include "ui/window/main_window.h"

namespace purlo {

WordActions::WordActions(MainWindow &w) : QObject(&w), w_(w) {}

void WordActions::edit_words() {}

void WordActions::add_words_file() {}

void WordActions::_update_detection_language_label() {}

} // namespace purlo
