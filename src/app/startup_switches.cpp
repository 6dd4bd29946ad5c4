/*
 * Turns the process arguments into a list of strings and tests that list for the start-up flags. A
 * flag counts only as a whole argument, so "--startup-launch=1" sets nothing, while "
 * --Startup-Launch " does.
 */
#include "app/startup_switches.h"

#include "model/python_semantics.h"
#include "runtime/windows_api.h"

#ifdef Q_OS_WIN
#include <shellapi.h>
#endif

namespace purlo {

QSet<QString> _startup_switch_set(const QStringList &args)
{
    QSet<QString> set;
    for (const QString &arg : args)
        set.insert(py::strip(arg).toLower());
    return set;
}

StartupSwitches _startup_switches(const QStringList &args)
{
    const QSet<QString> set = _startup_switch_set(args);
    StartupSwitches out;
    out.start_minimized_to_tray = set.contains(QStringLiteral("--minimized-to-tray")) ||
                                  set.contains(QStringLiteral("--startup-launch"));
    out.post_update_relaunch = set.contains(QStringLiteral("--post-update-relaunch"));
    out.post_install_launch = set.contains(QStringLiteral("--post-install-launch"));
    return out;
}

QStringList _startup_args(int argc, char **argv)
{
    QStringList args;
#ifdef Q_OS_WIN
    // The wide command line: the narrow argv is in the ANSI code page, which
    // has already made "?" of every character it lacks.
    int count = 0;
    if (LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        // Index 0 is the program path. Once the line has been split its result is returned, even
        // when it is empty, so argv is not consulted as well.
        for (int i = 1; i < count; ++i)
            args.append(QString::fromWCharArray(wide[i]));
        ::LocalFree(wide);
        return args;
    }
#endif
    // A null entry becomes an empty argument, so the ones after it keep their positions.
    for (int i = 1; i < argc; ++i)
        args.append(argv[i] ? QString::fromLocal8Bit(argv[i]) : QString());
    return args;
}

} // namespace purlo
