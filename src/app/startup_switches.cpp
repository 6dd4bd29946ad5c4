#include "app/startup_switches.h"

#include "model/python_semantics.h"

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
    for (int i = 1; i < argc; ++i)
        args.append(argv[i] ? QString::fromLocal8Bit(argv[i]) : QString());
    return args;
}

} // namespace purlo
