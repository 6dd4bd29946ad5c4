#pragma once

// Pure helpers of the Windows backend, kept testable on every platform.

#include <QString>
#include <QStringList>

namespace purlo {

// One command line from an argument list by the Microsoft C runtime's quoting
// rules (the form CreateProcess hands to a program's argv parser).
QString _list2cmdline(const QStringList &args);

// "taskkill /PID <pid> /T /F": end a process and all its descendants by force.
QStringList _taskkill_tree_command(qint64 pid);

} // namespace purlo
