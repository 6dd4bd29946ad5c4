/*
 * Hands an update over to a small script that goes on after Purlo has quit: it waits for the old
 * process, runs the installer, starts the program again and clears up. run_updater collects the
 * paths and switches into one UpdaterScriptValues, has the cmd or the sh builder turn it into
 * text, writes that into a fresh private folder and starts it detached. Both builders quote each
 * value before placing it and give no script when one can't be quoted. The cmd script also needs
 * the environment built from the same values, so the two must be made from one unchanged set.
 */
#include "update/updater_script.h"

#include "model/app_constants.h"
#include "model/python_semantics.h"
#include "runtime/session_temp.h"
#include "runtime/subprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace purlo {

namespace {

#ifdef Q_OS_WIN
// A constant tested with plain `if` keeps the branches for both platforms compiled on either one.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// os.path.splitext's suffix of the last path segment: leading dots of the
// name do not start a suffix.
QString last_suffix(const QString &path)
{
    qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    // Elsewhere a backslash is an ordinary character of a file name, so it splits the path only on
    // Windows.
    if (kWindows)
        cut = std::max(cut, path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(cut + 1);
    qsizetype lead = 0;
    while (lead < name.size() && name[lead] == QLatin1Char('.'))
        ++lead;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.tar.exe" gives ".exe". For ".profile" `lead` is 1 and `dot` is 0, so there is no suffix.
    return dot > lead ? name.mid(dot) : QString();
}

QString fresh_id()
{
    // Id128 is 32 hex digits without braces or hyphens, so it fits into a file name as it is.
    return QUuid::createUuid().toString(QUuid::Id128);
}

QString set_line(const QString &name, const QString &value)
{
    // With the quotes round the whole assignment, cmd takes characters such as "&" in the value
    // literally and no trailing blank slips in.
    return QStringLiteral("set \"") + name + QLatin1Char('=') + value + QLatin1Char('"');
}

// A program of Windows' own, by its full path: a find.exe or tasklist.exe
// earlier on PATH (GNU find, say) must not stand in for it. Unquoted, as
// %SystemRoot% holds no blank, so that it reads alike after a redirection
// and on either side of a pipe.
QString system_tool(const char *file_name)
{
    return QStringLiteral("%SystemRoot%\\System32\\") + QLatin1String(file_name);
}

bool ascii_only(const QString &text)
{
    // An empty text counts as ASCII, so an empty value stays a plain literal and needs no
    // variable.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// The script's values, each as cmd is to read it, and the environment they
// need. cmd reads a script in the console's code page (437, 850, 932 ...),
// which would turn the UTF-8 of C:\Users\Jürgen into other characters and
// no code page holds every name: a value outside ASCII stands in the script
// as a reference to a variable that Purlo gives the script's environment.
struct CmdValues
{
    // No value here means the text can't be written into a cmd script at all; an empty text is
    // still a value.
    std::optional<QString> installer, log, relaunch, relaunch_name, relaunch_switch, args,
        installer_dir;
    // Items of the form NAME=text, holding the text as it is, with percent signs not doubled.
    QStringList environment;
};

CmdValues cmd_values(const UpdaterScriptValues &v)
{
    CmdValues out;
    const auto value = [&](const char *name, const QString &text) -> std::optional<QString> {
        // The literal is made first even for text that will go through the environment, because a
        // quote or line break would still break the line once cmd expands the variable.
        const auto literal = _cmd_literal(text);
        if (!literal || ascii_only(text))
            return literal;
        const QString variable = QStringLiteral("PURLO_UPDATER_") + QLatin1String(name);
        // The raw text goes in, since cmd doesn't expand percent signs again inside an expanded
        // value. An installer under C:\Users\Jürgen thus appears in the script as
        // %PURLO_UPDATER_INSTALLER_PATH%.
        out.environment << variable + QLatin1Char('=') + text;
        return QLatin1Char('%') + variable + QLatin1Char('%');
    };
    out.installer = value("INSTALLER_PATH", v.installer);
    out.log = value("INSTALL_LOG", v.log);
    out.relaunch = value("RELAUNCH_1", v.relaunch);
    out.relaunch_name = value("RELAUNCH_NAME", v.relaunch_name);
    out.relaunch_switch = value("RELAUNCH_ARGS", v.relaunch_switch);
    out.args = value("ARGS", v.args);
    out.installer_dir = value("INSTALLER_DIR", v.installer_dir);
    return out;
}

// Windows' own command interpreter, not a cmd.exe found on PATH.
QString windows_cmd()
{
    const QString root = qEnvironmentVariable("SystemRoot");
    return root.isEmpty()
               ? QStringLiteral("cmd")
               : QDir::toNativeSeparators(QDir(root).filePath(QStringLiteral("System32/cmd.exe")));
}

bool write_file(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // The file takes its final name only on commit, so a script cut short by a failed write is
    // never there to be started.
    return file.commit();
}

} // namespace

QString _default_updater_args()
{
    // Used for installers run directly or through `call`; the .msi branch of the cmd script has
    // its own fixed switches.
    return kWindows ? QStringLiteral("/SP- /VERYSILENT /SUPPRESSMSGBOXES /NORESTART "
                                     "/CLOSEAPPLICATIONS /FORCECLOSEAPPLICATIONS")
                    : QString();
}

std::optional<QString> _cmd_literal(const QString &value)
{
    // These characters would end the quoted text or the line and let the rest be read as commands,
    // and cmd has no dependable escape for them inside quotes.
    if (value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\r')) ||
        value.contains(QLatin1Char('\n')))
        return std::nullopt;
    QString out = value;
    // In a script a doubled percent sign stands for one, so "100%" is written "100%%" and isn't
    // taken for the start of a variable.
    out.replace(QLatin1String("%"), QLatin1String("%%"));
    return out;
}

std::optional<QString> _sh_literal(const QString &value)
{
    if (value.contains(QChar(0)))
        return std::nullopt;
    QString out = value;
    // Nothing can be escaped inside single quotes, so each one closes the text, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    out.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString _updater_relaunch_switch(const QString &file_name, bool windows)
{
    const QString wanted = py::lower(APP_NAME) + (windows ? QStringLiteral(".exe") : QString());
    // Only a file bearing the program's own name gets the switch; another executable is started
    // without an argument it may not know. The comparison ignores case.
    return py::lower(file_name) == wanted ? QStringLiteral("--post-update-relaunch") : QString();
}

QStringList _updater_cmd_environment(const UpdaterScriptValues &v)
{
    // Built by the same function as the script text, so the variable names set here are the ones
    // the script refers to.
    return cmd_values(v).environment;
}

std::optional<QByteArray> _updater_cmd_script(const UpdaterScriptValues &v)
{
    const CmdValues values = cmd_values(v);
    const auto &installer = values.installer, &log = values.log, &relaunch = values.relaunch,
               &relaunch_name = values.relaunch_name, &relaunch_switch = values.relaunch_switch,
               &args = values.args, &installer_dir = values.installer_dir;
    // One unusable value rejects the whole script, so no half-filled command is ever written.
    if (!installer || !log || !relaunch || !relaunch_name || !relaunch_switch || !args ||
        !installer_dir)
        return std::nullopt;

    QStringList lines{
        QStringLiteral("@echo off"),
        QStringLiteral("setlocal EnableExtensions"),
        set_line(QStringLiteral("INSTALLER_PATH"), *installer),
        set_line(QStringLiteral("INSTALL_LOG"), *log),
        set_line(QStringLiteral("RELAUNCH_ARGS"), *relaunch_switch),
    };
    if (!v.installer_dir.isEmpty())
        lines << set_line(QStringLiteral("INSTALLER_DIR"), *installer_dir);
    // A ping of the local host serves as the pause: it waits about a second between echoes, so "-n
    // 2" lasts about one second and "-n 3" about two. It needs no console input, which this script
    // doesn't have.
    const QString pause_line = QStringLiteral(">nul 2>&1 ") + system_tool("PING.EXE");
    if (v.pid > 0) {
        // find fails once the PID is no longer listed, and the `goto` leaves the loop. After 120
        // passes, roughly two minutes, control falls through to :launch and the installer is run
        // even if the process is still there.
        lines << set_line(QStringLiteral("TARGET_PID"), QString::number(v.pid))
              << QStringLiteral("for /l %%I in (1,1,120) do (")
              << QStringLiteral("  ") + system_tool("tasklist.exe") +
                     QStringLiteral(" /FI \"PID eq %TARGET_PID%\" 2>nul | ") +
                     system_tool("find.exe") +
                     QStringLiteral(" \"%TARGET_PID%\" >nul || goto :launch")
              << QStringLiteral("  ") + pause_line + QStringLiteral(" 127.0.0.1 -n 2")
              << QStringLiteral(")") << QStringLiteral(":launch");
    } else {
        lines << pause_line + QStringLiteral(" 127.0.0.1 -n 3");
    }
    const QString quoted_installer = QLatin1Char('"') + *installer + QLatin1Char('"');
    // An .msi needs msiexec to run it and takes neither `args` nor the log. A batch file needs
    // `call`, without which control would not return here and the relaunch and clean-up would be
    // skipped.
    if (v.kind == QLatin1String(".msi"))
        lines << system_tool("msiexec.exe") + QStringLiteral(" /i ") + quoted_installer +
                     QStringLiteral(" /qn /norestart");
    else if (v.kind == QLatin1String(".bat") || v.kind == QLatin1String(".cmd"))
        lines << QStringLiteral("call ") + quoted_installer + QLatin1Char(' ') + *args;
    else
        lines << quoted_installer + QLatin1Char(' ') + *args + QStringLiteral(" /LOG=\"") + *log +
                     QLatin1Char('"');
    // The exit code is saved at once, as later commands change ERRORLEVEL. Anything but 0 jumps
    // past the relaunch and also keeps the installer and its log.
    lines << QStringLiteral("set \"INSTALL_EXIT=%ERRORLEVEL%\"")
          << QStringLiteral("if not \"%INSTALL_EXIT%\"==\"0\" goto :done")
          << set_line(QStringLiteral("RELAUNCH_1"), *relaunch)
          << set_line(QStringLiteral("RELAUNCH_2"), QStringLiteral("%ProgramFiles%\\") + APP_NAME +
                                                        QLatin1Char('\\') + *relaunch_name)
          << set_line(QStringLiteral("RELAUNCH_3"), QStringLiteral("%ProgramFiles(x86)%\\") +
                                                        APP_NAME + QLatin1Char('\\') +
                                                        *relaunch_name)
          << QStringLiteral("for /l %%I in (1,1,45) do (");
    // cmd expands %RELAUNCH_1% when it reads the whole loop, so the three paths must be set before
    // it. LAUNCHED changes inside the loop and is therefore tested with `if defined`, which looks
    // at run time. The first existing path wins, and the loop retries for about 45 seconds.
    for (int i = 1; i <= 3; ++i)
        lines << QStringLiteral(
                     "  if not defined LAUNCHED if exist \"%RELAUNCH_%1%\" (start \"\" "
                     "\"%RELAUNCH_%1%\" %RELAUNCH_ARGS% >nul 2>nul && set \"LAUNCHED=1\")")
                     .arg(i);
    lines << QStringLiteral("  if defined LAUNCHED goto :done")
          << QStringLiteral("  ") + pause_line + QStringLiteral(" 127.0.0.1 -n 2")
          << QStringLiteral(")") << QStringLiteral(":done")
          << QStringLiteral("if \"%INSTALL_EXIT%\"==\"0\" (")
          << QStringLiteral("  del /f /q \"%INSTALLER_PATH%\" >nul 2>nul")
          << QStringLiteral("  del /f /q \"%INSTALL_LOG%\" >nul 2>nul");
    // The download's folder goes with its installer once empty.
    if (!v.installer_dir.isEmpty())
        lines << QStringLiteral("  rmdir \"%INSTALLER_DIR%\" >nul 2>nul");
    // The script's own folder goes on the same line as the script: once the
    // file is deleted, cmd reads no further line. A failed install's log
    // keeps the folder.
    lines << QStringLiteral(")") << QStringLiteral("endlocal")
          << QStringLiteral("del \"%~f0\" & rmdir \"%~dp0.\" >nul 2>nul");
    // Values outside ASCII were already replaced by variable references, so the bytes of those
    // values don't depend on the console's code page.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

std::optional<QByteArray> _updater_sh_script(const UpdaterScriptValues &v)
{
    const auto installer = _sh_literal(v.installer);
    const auto log = _sh_literal(v.log);
    const auto relaunch = _sh_literal(v.relaunch);
    const auto script = _sh_literal(v.script);
    const auto script_dir = _sh_literal(v.script_dir);
    const auto installer_dir = _sh_literal(v.installer_dir);
    if (!installer || !log || !relaunch || !script || !script_dir || !installer_dir)
        return std::nullopt;
    QString words;
    // The arguments are split into words first and each is quoted by itself, so the shell expands
    // nothing in them: -a "b c" becomes '-a' 'b c'.
    for (const QString &word : QProcess::splitCommand(v.args)) {
        const auto quoted = _sh_literal(word);
        if (!quoted)
            return std::nullopt;
        words += QLatin1Char(' ') + *quoted;
    }
    QString relaunch_words;
    // Without a switch no word is added; an empty quoted one would reach the program as an empty
    // argument.
    if (!v.relaunch_switch.isEmpty())
        relaunch_words = QLatin1Char(' ') + *_sh_literal(v.relaunch_switch);

    QStringList lines{
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("# Waits for Purlo to quit, runs the installer, starts Purlo again."),
        QStringLiteral("INSTALLER_PATH=") + *installer,
        QStringLiteral("INSTALL_LOG=") + *log,
        QStringLiteral("RELAUNCH_PATH=") + *relaunch,
        QStringLiteral("SCRIPT_PATH=") + *script,
    };
    if (v.pid > 0) {
        // `kill -0` sends no signal and only reports whether the process can be reached. The loop
        // ends when it fails or after 120 one-second waits, and the installer runs in both cases.
        lines << QStringLiteral("TARGET_PID=") + QString::number(v.pid) << QStringLiteral("i=0")
              << QStringLiteral("while [ \"$i\" -lt 120 ]; do")
              << QStringLiteral("  kill -0 \"$TARGET_PID\" 2>/dev/null || break")
              << QStringLiteral("  sleep 1") << QStringLiteral("  i=$((i + 1))")
              << QStringLiteral("done");
    } else {
        lines << QStringLiteral("sleep 2");
    }
    // A shell script is passed to /bin/sh and so needs no execute permission; run_updater grants
    // that permission to the other kinds.
    const QString runner = v.kind == QLatin1String(".sh") ? QStringLiteral("/bin/sh ") : QString();
    // `$?` must be read directly after the installer, before another command replaces it. The
    // relaunch ends in "&" so that the script goes on to its clean-up while the program runs.
    // After success the installer and log are deleted even if no executable turned up within the
    // 45 tries.
    lines << runner + QStringLiteral("\"$INSTALLER_PATH\"") + words +
                 QStringLiteral(" </dev/null >>\"$INSTALL_LOG\" 2>&1")
          << QStringLiteral("INSTALL_EXIT=$?")
          << QStringLiteral("if [ \"$INSTALL_EXIT\" -eq 0 ]; then") << QStringLiteral("  i=0")
          << QStringLiteral("  while [ \"$i\" -lt 45 ]; do")
          << QStringLiteral("    if [ -f \"$RELAUNCH_PATH\" ] && [ -x \"$RELAUNCH_PATH\" ]; then")
          << QStringLiteral("      \"$RELAUNCH_PATH\"") + relaunch_words +
                 QStringLiteral(" </dev/null >/dev/null 2>&1 &")
          << QStringLiteral("      break") << QStringLiteral("    fi")
          << QStringLiteral("    sleep 1") << QStringLiteral("    i=$((i + 1))")
          << QStringLiteral("  done")
          << QStringLiteral("  rm -f \"$INSTALLER_PATH\" \"$INSTALL_LOG\"");
    // rmdir takes away only an empty folder, so other files beside the installer keep it in place.
    if (!v.installer_dir.isEmpty())
        lines << QStringLiteral("  rmdir ") + *installer_dir + QStringLiteral(" 2>/dev/null");
    // The shell can go on reading a deleted script that it holds open, so the lines after this one
    // still run.
    lines << QStringLiteral("fi") << QStringLiteral("rm -f \"$SCRIPT_PATH\"");
    // After a failed install the log is still in this folder, so rmdir fails quietly and the log
    // can be read later.
    if (!v.script_dir.isEmpty())
        lines << QStringLiteral("rmdir ") + *script_dir + QStringLiteral(" 2>/dev/null");
    lines << QStringLiteral("exit 0");
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool run_updater(const QString &installer_path, const QString &args, std::optional<qint64> app_pid,
                 const std::optional<QString> &relaunch_path)
{
    try {
        const QFileInfo installer(installer_path);
        if (installer_path.isEmpty() || !installer.exists())
            return false;

        UpdaterScriptValues v;
        v.kind = py::lower(last_suffix(installer_path));
        // No PID becomes 0, for which both builders write a short fixed pause instead of the
        // waiting loop.
        v.pid = app_pid.value_or(0);
        v.installer = kWindows ? QDir::toNativeSeparators(installer.absoluteFilePath())
                               : installer.absoluteFilePath();
        // Without a given path the program now running is the one started again.
        QString relaunch_file = relaunch_path && !relaunch_path->isEmpty()
                                    ? *relaunch_path
                                    : QCoreApplication::applicationFilePath();
        v.relaunch = kWindows ? QDir::toNativeSeparators(relaunch_file)
                              : QFileInfo(relaunch_file).absoluteFilePath();
        const QString name = QFileInfo(relaunch_file).fileName();
        // A path ending in a separator has no file name, yet the cmd script needs one for its two
        // Program Files candidates.
        v.relaunch_name = name.isEmpty() ? APP_NAME + QStringLiteral(".exe") : name;
        v.relaunch_switch = _updater_relaunch_switch(v.relaunch_name, kWindows);
        v.args = args;

        // Script and log share one new folder, so a failure below is undone by removing that
        // folder.
        const QString folder = _make_private_temp_dir(QStringLiteral("updater-"));
        const QString suffix = kWindows ? QStringLiteral(".cmd") : QStringLiteral(".sh");
        v.log = QDir(folder).filePath(QStringLiteral("purlo-updater-") + fresh_id() +
                                      QStringLiteral(".log"));
        v.script = QDir(folder).filePath(QStringLiteral("purlo-updater-") + fresh_id() + suffix);
        v.script_dir = folder;
        // The download's own private folder goes too once it is empty.
        const QString installer_dir = installer.absolutePath();
        // The folder is marked for removal only when it lies directly in Purlo's temp base. With a
        // base of /tmp/b, /tmp/b/dl/setup.sh marks /tmp/b/dl, while an installer in a user's own
        // folder marks nothing. The test comes before the change to backslashes, as both sides are
        // still in Qt's form.
        if (QFileInfo(installer_dir).absolutePath() ==
            QFileInfo(_purlo_temp_base_dir()).absoluteFilePath())
            v.installer_dir = installer_dir;
        if (kWindows) {
            v.log = QDir::toNativeSeparators(v.log);
            v.script = QDir::toNativeSeparators(v.script);
            v.installer_dir = QDir::toNativeSeparators(v.installer_dir);
        }

        const auto text = kWindows ? _updater_cmd_script(v) : _updater_sh_script(v);
        if (!text) {
            _safe_remove_path(folder);
            return false;
        }
        if (!write_file(v.script, *text)) {
            _safe_remove_path(folder);
            return false;
        }
        if (!kWindows && v.kind != QLatin1String(".sh")) {
            // Run directly, so the owner must be able to execute it.
            QFile::setPermissions(installer.absoluteFilePath(),
                                  QFile::permissions(installer.absoluteFilePath()) |
                                      QFileDevice::ExeOwner);
        }

        StartOptions options;
        if (kWindows) {
            // The variables are added to a full copy of the current environment, because the
            // script itself relies on SystemRoot and ProgramFiles.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString &item : _updater_cmd_environment(v)) {
                // Split at the first "=" only, so a path that contains one stays whole.
                const qsizetype eq = item.indexOf(QLatin1Char('='));
                env.insert(item.left(eq), item.mid(eq + 1));
            }
            options.env = env.toStringList();
        }
        // The script outlasts the process that starts it, so it must not hang on to that process's
        // input or output.
        options.stdin_ = Redirect::DevNull;
        options.stdout_ = Redirect::DevNull;
        options.stderr_ = Redirect::DevNull;
        options.outlives_purlo = true;
        const QStringList command = kWindows
                                        ? QStringList{windows_cmd(), QStringLiteral("/c"), v.script}
                                        : QStringList{QStringLiteral("/bin/sh"), v.script};
        ChildProcessPtr child = _popen(command, options);
        // The script must outlive Purlo: not a tracked child.
        _unregister_subprocess(child);
        // True means the script was started; whether the installation succeeds is known only
        // later, to the script.
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace purlo
