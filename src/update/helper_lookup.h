#pragma once

// Finding the `helper` program beside Purlo and starting it on an installer
// script with its three report files.

#include "runtime/subprocess.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace purlo {

// The folders the install lookups search: the running program's folder and
// the program folder (`BASE_DIR`); relative names resolve against the latter.
struct InstallLookupFolders
{
    QString exe_dir;
    QString base_dir;
};
// The running executable's folder (links resolved) and `BASE_DIR`.
InstallLookupFolders default_install_lookup_folders();
// One folder for both, as tests use.
InstallLookupFolders install_lookup_folders_in(const QString &program_dir);

// "helper", "PurloHelper", "purlo-helper" (".exe" added on Windows).
QStringList _helper_exe_names();

// Every folder (exe folder, program folder, tools, bin, scripts) joined with
// every name, folder by folder, duplicates included.
QStringList _helper_exe_candidates(const InstallLookupFolders &folders);

// The candidates without the later duplicates by the platform path key, in
// the order they are tried.
QStringList _unique_helper_exe_candidates(const InstallLookupFolders &folders);

// The first candidate that is an executable regular file, as the candidate
// was written; none when there is none.
std::optional<QString> _find_helper_exe(const InstallLookupFolders &folders);

class HelperLaunchError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Starts `helper` (tracked, not waited for) with the script and the three
// files; `extra_env` entries (values as text) replace or add variables in the
// child's copy of Purlo's environment. Throws HelperLaunchError.
ChildProcessPtr _launch_powershell_script(const InstallLookupFolders &folders,
                                          const QString &script, const QString &log_file,
                                          const QString &progress_file, const QString &done_file,
                                          bool require_admin = false,
                                          const std::optional<QVariantMap> &extra_env = {});

// The command words `_launch_powershell_script` starts.
QStringList _helper_command(const QString &helper, const QString &script, const QString &log_file,
                            const QString &progress_file, const QString &done_file,
                            bool require_admin);

} // namespace purlo
