#pragma once

// The updater that finishes an update after Purlo has quit: it waits for
// Purlo's process to end, runs the verified installer and starts Purlo
// again. Windows runs a cmd script, Linux a POSIX sh script with the same
// steps; both live in a fresh private folder of the private temporary base.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace purlo {

// Everything a script is made from, computed by run_updater.
struct UpdaterScriptValues
{
    QString kind; // the installer's last suffix with its dot, lower-cased
    qint64 pid = 0;
    QString installer;
    QString log;
    QString relaunch;
    QString relaunch_name;
    QString relaunch_switch; // empty or "--post-update-relaunch"
    QString args;
    QString script;
    // Folders removed once empty: the script's own (the cmd script finds it
    // from its own path) and the download's private folder.
    QString script_dir;
    QString installer_dir;
};

// The installer switches of the Windows setup; none on Linux.
QString _default_updater_args();

// The value with "%" doubled for cmd; none when it holds a double quote or a
// line break, which would end its set line.
std::optional<QString> _cmd_literal(const QString &value);

// The value in single quotes for sh, a quote inside written '\''; none when
// it holds a NUL character.
std::optional<QString> _sh_literal(const QString &value);

// "--post-update-relaunch" when `file_name`, lower-cased, is APP_NAME's
// executable name ("purlo.exe" on Windows, "purlo" elsewhere).
QString _updater_relaunch_switch(const QString &file_name, bool windows);

// The cmd script, CR LF line ends, ASCII only: a value outside ASCII stands
// as a reference to a variable of _updater_cmd_environment, so that every
// console code page reads it right. None when a value cannot be written.
std::optional<QByteArray> _updater_cmd_script(const UpdaterScriptValues &values);
// The "NAME=value" items the cmd script's environment needs besides Purlo's.
QStringList _updater_cmd_environment(const UpdaterScriptValues &values);

// The sh script, LF line ends; none when a value cannot be written. `args`
// is split into words as a command line is, each quoted.
std::optional<QByteArray> _updater_sh_script(const UpdaterScriptValues &values);

// Writes the script and starts it through the subprocess layer, dropped from
// tracking so that Purlo's exit does not end it. True when it started.
bool run_updater(const QString &installer_path, const QString &args = _default_updater_args(),
                 std::optional<qint64> app_pid = 0,
                 const std::optional<QString> &relaunch_path = std::nullopt);

} // namespace purlo
