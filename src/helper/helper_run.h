#pragma once

// One run of `helper`: read the command line, run the installer script (on
// Windows elevated when asked), pass its exit code on, report own failures.

#include "helper_options.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace purlo::helper {

// The words that start the script. Windows: hidden PowerShell, by its full
// path in the system folder, on the .ps1; elsewhere: /bin/sh on the .sh. Both
// with -LogFile, -ProgressFile, -DoneFile.
QStringList _script_command(const HelperOptions &options);

// Starts the script through the subprocess layer with this process's
// environment (plus PURLO_RUNTIME_TARGET when the option carries it), waits
// without a limit and returns its exit code; `while_running`, when given,
// is called every 100 ms meanwhile and once after the end. Throws when it
// cannot start, or when the script left no trace in its report files.
int _run_powershell_script(const HelperOptions &options,
                           const std::function<void()> &while_running = {});

// `argv` holds the program name first. Returns the process exit code.
int helper_main(const QStringList &argv);

#ifdef Q_OS_WIN
bool _is_windows_admin();
// The path of this process's own executable file.
QString _own_executable_path();
// Starts the elevated copy of the own executable with `parameter_words`
// (already ending in "--elevated-relaunch"), waits and returns its code.
int _shell_execute_elevated_and_wait(const QStringList &parameter_words);
#endif

} // namespace purlo::helper
