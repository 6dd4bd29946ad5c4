#pragma once

// What `helper` agrees to run: only the two installer scripts shipped in its
// own folder (or the "scripts" folder in it), through the system's own
// PowerShell; with administrator rights only while nobody without them can
// change those files.

#include "helper_options.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace purlo::helper {

// The folder of this program's own executable file, links resolved.
QString _helper_own_folder();

#ifdef Q_OS_WIN
// Windows PowerShell by its full path under the system folder: a bare name is
// searched in this program's folder, the working folder and every PATH entry
// first.
QString _system_powershell_exe();
#endif

// Throws std::runtime_error with a plain message when the script is not one
// of the installer scripts beside this program, or, when this run is about to
// ask for administrator rights or is the copy that was given them, when
// anything it starts from can be changed without administrator rights. (A
// helper that already had them was started by a program that had them too.)
void _check_script_may_run(const HelperOptions &options);

#ifdef Q_OS_WIN
// Tests only: Wine makes everyone an administrator; a value here is what the
// check above takes the administrator test to say. None: the real test.
void _set_windows_admin_for_tests(std::optional<bool> admin);
#endif

// What a run of the script leaves: the log's size and the done file's size
// and time (-1 and none while a file is not there).
struct ScriptTrace
{
    qint64 log_size = -1;
    qint64 done_size = -1;
    QDateTime done_modified;
    bool operator==(const ScriptTrace &) const = default;
};
ScriptTrace _script_trace(const HelperOptions &options);

// The failure when the script left no trace: PowerShell did not run it.
QString _script_did_not_run_text(int exit_code);

} // namespace purlo::helper
