/*
 * Decides whether a script may run and, afterwards, helps to tell whether it did.
 * _check_script_may_run compares the given path with the scripts beside the running executable;
 * only when the run crosses into administrator rights does it also ask _elevated_install_refusal
 * about the executable and the script. Both kinds of refusal are thrown as text. _script_trace
 * takes a snapshot of the report files, to be compared before and after a run.
 */
#include "helper_script_check.h"

#include "runtime/elevated_install_trust.h"
#include "runtime/path_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

#ifdef Q_OS_WIN
#include "helper_run.h"

#include "runtime/windows_api.h"

#include <vector>
#endif

namespace purlo::helper {

namespace {

#ifdef Q_OS_WIN
const char kScriptSuffix[] = ".ps1";
#else
const char kScriptSuffix[] = ".sh";
#endif

QString own_executable()
{
#ifdef Q_OS_WIN
    return _own_executable_path();
#else
    // The kernel's own link to the running program, so neither argv[0] nor the working folder has
    // a say.
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
#endif
}

[[noreturn]] void refuse(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// Both sides are resolved before they are compared, so a link or a path with ".." counts as the
// file it leads to: scripts/../scripts/install_whisperx.sh in the own folder matches.
bool is_shipped_script(const QString &script)
{
    const QFileInfo given(script);
    const QString resolved = given.canonicalFilePath();
    if (resolved.isEmpty() || !given.isFile())
        return false;
    const QDir own(_helper_own_folder());
    for (const char *name : {"install_whisperx", "install_additional_features"}) {
        const QString file = QLatin1String(name) + QLatin1String(kScriptSuffix);
        for (const QString &shipped :
             {own.filePath(QStringLiteral("scripts/") + file), own.filePath(file)}) {
            const QString candidate = QFileInfo(shipped).canonicalFilePath();
            // A shipped name that is not on disk resolves to an empty text and is skipped.
            if (!candidate.isEmpty() && _path_identity_key(candidate) == _path_identity_key(resolved))
                return true;
        }
    }
    return false;
}

#ifdef Q_OS_WIN
std::optional<bool> &admin_for_tests()
{
    static std::optional<bool> admin;
    return admin;
}
#endif

// The elevation boundary: this run asks for administrator rights, or is the
// elevated copy and so runs the script with them.
bool crosses_elevation(const HelperOptions &options)
{
#ifdef Q_OS_WIN
    // The option decides first: without it nothing crosses, even in a process that already has
    // administrator rights.
    if (!options.require_admin)
        return false;
    // The relaunch flag is needed because the copy is an administrator by then, so the second test
    // alone would say that nothing is crossed.
    return options.elevated_relaunch || !admin_for_tests().value_or(_is_windows_admin());
#else
    // Linux installs are per-user: nothing is elevated.
    Q_UNUSED(options);
    return false;
#endif
}

} // namespace

QString _helper_own_folder()
{
    const QFileInfo info(own_executable());
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absolutePath() : folder;
}

#ifdef Q_OS_WIN
QString _system_powershell_exe()
{
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    UINT n = GetSystemDirectoryW(buffer.data(), UINT(buffer.size()));
    // On success n is the length without the closing null, so it is below the buffer's size. When
    // the buffer of 261 is too small, n is the size needed, null included: 300 leads to a buffer
    // of 301 and a second call.
    if (n >= buffer.size()) {
        buffer.resize(size_t(n) + 1);
        n = GetSystemDirectoryW(buffer.data(), UINT(buffer.size()));
    }
    if (n == 0 || n >= buffer.size())
        refuse(QStringLiteral("The Windows system folder could not be found, so PowerShell "
                              "was not started."));
    return QString::fromWCharArray(buffer.data(), int(n)) +
           QStringLiteral("\\WindowsPowerShell\\v1.0\\powershell.exe");
}
#endif

void _check_script_may_run(const HelperOptions &options)
{
    if (!is_shipped_script(options.run_powershell_script))
        refuse(QDir::toNativeSeparators(options.run_powershell_script) +
               QStringLiteral(" is not one of Purlo's installer scripts in ") +
               QDir::toNativeSeparators(_helper_own_folder()) +
               QStringLiteral(", so it was not run."));
    if (!crosses_elevation(options))
        return;
    if (const std::optional<QString> refusal =
            _elevated_install_refusal(own_executable(), options.run_powershell_script))
        refuse(*refusal);
}

#ifdef Q_OS_WIN
void _set_windows_admin_for_tests(std::optional<bool> admin)
{
    admin_for_tests() = admin;
}
#endif

ScriptTrace _script_trace(const HelperOptions &options)
{
    // New QFileInfo objects on each call: one kept over the run could answer from its cache.
    const QFileInfo log(options.log_file);
    const QFileInfo done(options.done_file);
    ScriptTrace trace;
    // A script that only creates an empty log already leaves a trace, as the size goes from -1 to
    // 0.
    if (!options.log_file.isEmpty() && log.exists())
        trace.log_size = log.size();
    if (!options.done_file.isEmpty() && done.exists()) {
        trace.done_size = done.size();
        // The time is kept beside the size, since a done file rewritten with a text of the same
        // length differs in nothing else.
        trace.done_modified = done.lastModified();
    }
    return trace;
}

QString _script_did_not_run_text(int exit_code)
{
#ifdef Q_OS_WIN
    return QStringLiteral("PowerShell did not run the installer script (exit code %1). An "
                          "execution policy set by Group Policy, or PowerShell's Constrained "
                          "Language mode, can stop scripts before they start; ask your "
                          "administrator to allow Purlo's installer scripts.")
        .arg(exit_code);
#else
    return QStringLiteral("The installer script did not run (exit code %1).").arg(exit_code);
#endif
}

} // namespace purlo::helper
