#pragma once

// Start with the system: hidden in the notification area, with the two
// switches the entry point reads. Windows keeps a value under the per-user
// Run key; Linux an XDG autostart entry.

#include <QString>
#include <QStringList>

namespace purlo
{

inline const QString STARTUP_LAUNCH_SWITCHES =
    QStringLiteral(" --minimized-to-tray --startup-launch");

// One Windows command-line argument: empty gives "", text with a blank, tab
// or double quote is quoted with inner quotes escaped, backslashes kept.
QString _quote_cmd_arg(const QString &text);
// One argument of a desktop entry's Exec key, before the key's own escapes.
QString _quote_desktop_exec_arg(const QString &text);

// The anchors of the running program: its executable, its first argument and
// BASE_DIR.
QStringList _startup_launch_anchors();
// Command lines for the program file found beside each anchor, best first,
// without duplicates.
QStringList _startup_launch_commands();
QStringList _startup_launch_commands(const QStringList &anchors);
QString _startup_launch_command();

// The autostart entry file ($XDG_CONFIG_HOME/autostart/Purlo.desktop).
QString _startup_autostart_entry_path();
// The entry's text for a command line.
QByteArray _startup_autostart_entry_text(const QString &command);

// True when the system now matches the request. Errors are logged.
bool _set_launch_on_startup(bool enabled);
bool _set_launch_on_startup(bool enabled, const QStringList &anchors);

} // namespace purlo
