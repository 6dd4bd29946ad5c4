#pragma once

// What the Windows backend hands to CreateProcessW and the shell, worked out as
// plain data, so its decisions are testable on every platform.

#include "runtime/subprocess.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace purlo {

struct WindowsStartPlan
{
    // The whole command line, by the Microsoft C runtime's quoting.
    QString command_line;
    // The option's flags as given, plus CREATE_UNICODE_ENVIRONMENT with an
    // environment and EXTENDED_STARTUPINFO_PRESENT with a handle list.
    unsigned long creation_flags = 0;
    // STARTUPINFO dwFlags and wShowWindow: the option's record, plus
    // STARTF_USESTDHANDLES when a stream is redirected.
    unsigned long startup_flags = 0;
    unsigned short show_window = 0;
    // A stream is redirected: all three standard handles are handed over and
    // only they are inherited (a handle list), never another child's pipes.
    bool use_std_handles = false;
    // The UTF-16 environment block ("A=1\0B=2\0\0"); none = ours.
    std::optional<QString> environment_block;
    // The child goes into Purlo's job, which kills it (and what it starts)
    // when Purlo ends: started suspended, placed in the job, then resumed.
    // Only a child that must outlive Purlo (the updater) stays out.
    bool joins_purlo_job = true;
};

// Throws std::invalid_argument for a NUL inside an argument or an environment
// item: it would cut the command line or smuggle in another variable.
WindowsStartPlan windows_start_plan(const QStringList &cmd, const StartOptions &options);

QString windows_environment_block(const QStringList &env);

// The errno that a Windows start failure stands for (ERROR_FILE_NOT_FOUND ->
// ENOENT, ...), so callers test one value everywhere.
int errno_for_windows_error(unsigned long code);

// The shell's source list for one file: the path, then a double NUL.
QString windows_recycle_source_list(const QString &native_path);

// "\\?\C:\x" -> "C:\x", "\\?\UNC\srv\share" -> "\\srv\share"; the shell's
// file operations do not take the extended form.
QString strip_windows_extended_prefix(const QString &path);

// A FILETIME (100 ns ticks since 1601) as nanoseconds since 1970.
qint64 windows_filetime_to_unix_ns(quint64 filetime);

// "[WinError 5] Access is denied" from the code and the system's text, the
// text's trailing blanks, line ends and dots dropped as Python does.
QString windows_error_text(unsigned long code, const QString &system_text);

} // namespace purlo
