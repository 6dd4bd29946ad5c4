#pragma once

// The start-up switches of the command line.

#include <QSet>
#include <QString>
#include <QStringList>

namespace purlo {

// Each argument trimmed and lower-cased.
QSet<QString> _startup_switch_set(const QStringList &args);

struct StartupSwitches
{
    bool start_minimized_to_tray = false;
    bool post_update_relaunch = false;
    bool post_install_launch = false;
};
StartupSwitches _startup_switches(const QStringList &args);

// The process arguments after the program path (on Windows those of the wide
// command line; argc and argv only when it cannot be split).
QStringList _startup_args(int argc, char **argv);

} // namespace purlo
