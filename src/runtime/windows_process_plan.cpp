/*
 * Turns a command and its start options into plain values for a process start, without calling
 * Windows. windows_start_plan checks the arguments, then builds the command line, the flags and
 * the environment block. The other public functions are independent conversions of paths, times
 * and error codes.
 */
#include "runtime/windows_process_plan.h"

#include "runtime/windows_command_line.h"

#include <cerrno>
#include <stdexcept>

namespace purlo {

namespace {

// The values of the Windows SDK, spelt out so this builds everywhere.
constexpr unsigned long kCreateUnicodeEnvironment = 0x00000400;
constexpr unsigned long kExtendedStartupInfoPresent = 0x00080000;
constexpr unsigned long kStartfUseStdHandles = 0x00000100;
constexpr unsigned long kBelowNormalPriorityClass = 0x00004000;

void refuse_nul(const QString &text)
{
    if (text.contains(QChar(0)))
        throw std::invalid_argument("embedded null character");
}

} // namespace

WindowsStartPlan windows_start_plan(const QStringList &cmd, const StartOptions &options)
{
    for (const QString &arg : cmd)
        refuse_nul(arg);
    WindowsStartPlan plan;
    plan.command_line = _list2cmdline(cmd);
    // The steps below only add bits, so the flags the caller gave are kept.
    plan.creation_flags = options.creationflags.value_or(0);
    if (options.startupinfo) {
        plan.startup_flags = options.startupinfo->dwFlags;
        plan.show_window = options.startupinfo->wShowWindow;
    }
    // An unset option and Redirect::Inherit both count as not redirected.
    const auto redirected = [](const std::optional<Redirect> &r) {
        return r && *r != Redirect::Inherit;
    };
    plan.use_std_handles =
        redirected(options.stdin_) || redirected(options.stdout_) || redirected(options.stderr_);
    if (plan.use_std_handles) {
        plan.startup_flags |= kStartfUseStdHandles;
        plan.creation_flags |= kExtendedStartupInfoPresent;
    }
    // An environment that is set but empty still yields a block, so it is not mistaken for "use
    // ours".
    if (options.env) {
        plan.environment_block = windows_environment_block(*options.env);
        plan.creation_flags |= kCreateUnicodeEnvironment;
    }
    if (options.below_normal_priority)
        plan.creation_flags |= kBelowNormalPriorityClass;
    plan.joins_purlo_job = !options.outlives_purlo;
    return plan;
}

// Each item ends in a NUL and one more closes the block: {"A=1", "B=2"} gives 8 + 1 = 9 units.
QString windows_environment_block(const QStringList &env)
{
    QString block;
    for (const QString &item : env) {
        refuse_nul(item);
        block += item;
        block += QChar(0);
    }
    // An empty block still needs its two terminating NULs.
    if (block.isEmpty())
        block += QChar(0);
    block += QChar(0);
    return block;
}

int errno_for_windows_error(unsigned long code)
{
    // Several codes share one errno, so the Windows code cannot be recovered from the result.
    // Codes not listed end as EINVAL.
    switch (code) {
    case 2:   // ERROR_FILE_NOT_FOUND
    case 3:   // ERROR_PATH_NOT_FOUND
    case 123: // ERROR_INVALID_NAME
        return ENOENT;
    case 5:  // ERROR_ACCESS_DENIED
    case 32: // ERROR_SHARING_VIOLATION
        return EACCES;
    case 8:  // ERROR_NOT_ENOUGH_MEMORY
    case 14: // ERROR_OUTOFMEMORY
        return ENOMEM;
    case 193: // ERROR_BAD_EXE_FORMAT
    case 216: // ERROR_EXE_MACHINE_TYPE_MISMATCH
        return ENOEXEC;
    case 206: // ERROR_FILENAME_EXCED_RANGE
        return ENAMETOOLONG;
    case 267: // ERROR_DIRECTORY
        return ENOTDIR;
    case 87: // ERROR_INVALID_PARAMETER
    default:
        return EINVAL;
    }
}

QString windows_recycle_source_list(const QString &native_path)
{
    return native_path + QChar(0) + QChar(0);
}

QString strip_windows_extended_prefix(const QString &path)
{
    // Tested first because the shorter prefix matches here too: cutting only 4 characters would
    // leave "UNC\srv\share". So 8 are cut and the two leading backslashes put back.
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        return QLatin1String("\\\\") + path.mid(8);
    if (path.startsWith(QLatin1String("\\\\?\\")))
        return path.mid(4);
    return path;
}

qint64 windows_filetime_to_unix_ns(quint64 filetime)
{
    constexpr qint64 kTicksFrom1601To1970 = 116444736000000000LL;
    // The offset goes first because a present-day tick count times 100 would overflow qint64.
    // 116444736010000000 leaves 10000000 ticks, which is 1000000000 ns or one second after 1970.
    return (qint64(filetime) - kTicksFrom1601To1970) * 100;
}

QString windows_error_text(unsigned long code, const QString &system_text)
{
    QString text = system_text;
    while (!text.isEmpty() && (text.back() <= QLatin1Char(' ') || text.back() == QLatin1Char('.')))
        text.chop(1);
    // The text goes in last, so a "%1" inside it is not taken for a placeholder.
    return QStringLiteral("[WinError %1] %2").arg(code).arg(text);
}

} // namespace purlo
