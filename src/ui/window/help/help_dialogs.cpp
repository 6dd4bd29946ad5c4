#include "ui/window/help/help_dialogs.h"

#include "ui/window/main_window.h"

namespace purlo {

HelpDialogs::HelpDialogs(MainWindow &w) : QObject(&w), w_(w) {}

void HelpDialogs::show_help() {}

void HelpDialogs::show_about() {}

void HelpDialogs::contact_support() {}

void HelpDialogs::_maybe_show_first_run_help() {}

} // namespace purlo
