#pragma once

// SIGTERM and SIGINT act as the tray's Exit: the window closes as a real exit
// (fast shutdown and exit hooks run) and the application quits, whatever
// dialog is open. Read on the GUI thread from a self-pipe.

namespace purlo {

class MainWindow;

// Once per process; later calls change the window the signals close.
void install_close_on_termination_signals(MainWindow &window);

} // namespace purlo
