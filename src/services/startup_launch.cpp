/*
 * Makes the program start at login or stops it from doing so: through a value in the user's Run
 * key on Windows, through a .desktop file in the autostart folder elsewhere. The command is found
 * from anchors, paths whose folders are searched for the executable; the first hit is quoted for
 * its target and stored. Errors on the way are logged and turned into a false result.
 */
#include "services/startup_launch.h"

#include "services/app_log.h"

#include "model/app_constants.h"
#include "model/python_semantics.h"
#include "runtime/path_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

#include <stdexcept>

namespace purlo {

namespace {

#ifdef Q_OS_WIN
const QString kExecutableName = APP_NAME + QStringLiteral(".exe");
#else
const QString kExecutableName = APP_NAME;
#endif

// The switches are appended after the quoting, so they stay separate arguments. No space is added
// between, so they have to bring their own.
QString command_for(const QString &resolved_exe)
{
#ifdef Q_OS_WIN
    return _quote_cmd_arg(QDir::toNativeSeparators(resolved_exe)) + STARTUP_LAUNCH_SWITCHES;
#else
    return _quote_desktop_exec_arg(resolved_exe) + STARTUP_LAUNCH_SWITCHES;
#endif
}

// The desktop-entry string escapes, applied after the Exec quoting.
QString escape_desktop_string(const QString &value)
{
    // A second layer over the Exec quoting: a "$" in the path arrives as \$ and leaves as \\$. The
    // reader of the entry undoes the two layers in the reverse order.
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString _quote_cmd_arg(const QString &text)
{
    // An empty argument has to be written as a pair of quotes, or it would vanish from the command
    // line.
    if (text.isEmpty())
        return QStringLiteral("\"\"");
    // C:\My Apps\a.exe gets quotes for its space; C:\Apps\a.exe is returned unchanged.
    if (text.contains(u' ') || text.contains(u'\t') || text.contains(u'"')) {
        QString inner = text;
        inner.replace(QLatin1String("\""), QLatin1String("\\\""));
        return QLatin1Char('"') + inner + QLatin1Char('"');
    }
    return text;
}

QString _quote_desktop_exec_arg(const QString &text)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString value = text;
    // A single percent sign starts a field code in an Exec line, so "100%" becomes "100%%". It
    // does not call for quotes by itself.
    value.replace(QLatin1String("%"), QLatin1String("%%"));
    bool needs_quotes = value.isEmpty();
    for (const QChar c : value)
        needs_quotes = needs_quotes || reserved.contains(c);
    if (!needs_quotes)
        return value;
    QString inner;
    for (const QChar c : value) {
        // These four characters keep a special meaning inside double quotes and need a backslash
        // there; the other reserved ones are covered by the quotes.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            inner += QLatin1Char('\\');
        inner += c;
    }
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QStringList _startup_launch_anchors()
{
    // The order is the preference, since the first anchor that leads to an executable supplies the
    // command: the running program, then the name it was started by, then the base folder.
    QStringList anchors;
    anchors.append(QCoreApplication::applicationFilePath());
    const QStringList args = QCoreApplication::arguments();
    anchors.append(args.isEmpty() ? QString() : args.first());
    anchors.append(BASE_DIR());
    return anchors;
}

QStringList _startup_launch_commands(const QStringList &anchors)
{
    QStringList commands;
    QSet<QString> seen;
    for (const QString &anchor : anchors) {
        // An anchor that cannot be resolved is skipped, and the next ones still get their turn.
        try {
            // An empty anchor stands for the current folder.
            const QString resolved = _resolve_path(anchor.isEmpty() ? QDir::currentPath() : anchor);
            const QFileInfo info(resolved);
            // A folder is searched itself, anything else through the folder it lies in:
            // /opt/app/bin/tool leads to /opt/app/bin.
            const QString folder = info.isDir() ? resolved : info.absolutePath();
            const QString exe = py::strip(QDir(folder).filePath(kExecutableName));
            if (exe.isEmpty())
                continue;
            // Resolved again because the executable may itself be a link. Only a target that
            // exists is accepted.
            const QString real = _resolve_path(exe);
            if (!QFileInfo::exists(real))
                continue;
            // Several anchors often lead to the same file; the identity key lets it into the list
            // once, at its first place.
            const QString key = _path_identity_key(real);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            commands.append(command_for(real));
        } catch (...) {
        }
    }
    return commands;
}

QStringList _startup_launch_commands()
{
    return _startup_launch_commands(_startup_launch_anchors());
}

QString _startup_launch_command()
{
    const QStringList commands = _startup_launch_commands();
    return commands.isEmpty() ? QString() : commands.first();
}

QString _startup_autostart_entry_path()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is treated like an unset one, and ~/.config is used.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir(QDir::homePath()).filePath(QStringLiteral(".config"));
    return QDir(config).filePath(QStringLiteral("autostart/") + APP_NAME +
                                 QStringLiteral(".desktop"));
}

QByteArray _startup_autostart_entry_text(const QString &command)
{
    // The escaping keeps a line end within the command from starting a new line of the entry.
    return (QStringLiteral("[Desktop Entry]\nType=Application\nName=") + APP_NAME +
            QStringLiteral("\nExec=") + escape_desktop_string(command) + QLatin1Char('\n'))
        .toUtf8();
}

bool _set_launch_on_startup(bool enabled, const QStringList &anchors)
{
    try {
        QString command;
        // The executable is looked up only when enabling, so the entry can be removed even if no
        // executable is found.
        if (enabled) {
            const QStringList commands = _startup_launch_commands(anchors);
            if (commands.isEmpty())
                return false;
            command = commands.first();
        }
#ifdef Q_OS_WIN
        QSettings run(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
                                     "CurrentVersion\\Run"),
                      QSettings::NativeFormat);
        // No value is as good as a removed one, even in a key that may only
        // be read.
        if (!enabled && !run.contains(APP_NAME))
            return true;
        if (enabled)
            run.setValue(APP_NAME, command);
        else
            run.remove(APP_NAME);
        // QSettings may hold a change back; the sync writes it now, so that the status below shows
        // whether it succeeded.
        run.sync();
        if (run.status() != QSettings::NoError)
            throw std::runtime_error("Could not change the start-up entry in the registry");
        return true;
#else
        const QString path = _startup_autostart_entry_path();
        if (!enabled) {
            const QFileInfo info(path);
            // A dangling link is not seen by exists() but still occupies the entry's name, so it
            // is removed as well.
            if (!info.exists() && !info.isSymLink())
                return true;
            QFile file(path);
            if (!file.remove())
                throw std::runtime_error("Could not remove the autostart entry " +
                                         path.toStdString() + ": " +
                                         file.errorString().toStdString());
            return true;
        }
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            throw std::runtime_error("Could not create the folder " + folder.toStdString());
        const QByteArray text = _startup_autostart_entry_text(command);
        // Each start asks for the entry: one that already says the same is
        // not written again.
        QFile current(path);
        if (current.open(QIODevice::ReadOnly) && current.readAll() == text)
            return true;
        QSaveFile file(path);
        // The conditions run in order and stop at the first failure. Until the commit succeeds an
        // existing entry stays as it was.
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
            throw std::runtime_error("Could not write the autostart entry " + path.toStdString() +
                                     ": " + file.errorString().toStdString());
        return true;
#endif
    } catch (const std::exception &e) {
        // Both handlers fall through to the false result at the end.
        log_exception(e);
    } catch (...) {
        log_exception(std::current_exception());
    }
    return false;
}

bool _set_launch_on_startup(bool enabled)
{
    return _set_launch_on_startup(enabled, _startup_launch_anchors());
}

} // namespace purlo
