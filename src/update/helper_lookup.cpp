/*
 * Finds the helper program in the install's folders and starts it to run a PowerShell script.
 * Folders and file names are combined into candidate paths, repeats are dropped, and the first
 * path that is an executable file wins. The launch then builds the environment and command line
 * around that path. A missing helper, a refused elevation and a failed start all reach the caller
 * as HelperLaunchError with a text to show.
 */
#include "update/helper_lookup.h"

#include "model/app_constants.h"
#include "runtime/elevated_install_trust.h"
#include "runtime/path_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSet>

namespace purlo {

namespace {

#ifdef Q_OS_WIN
// Serves the error texts only; the names searched for come from _helper_exe_names.
const QString kHelperFileName = QStringLiteral("helper.exe");
#else
const QString kHelperFileName = QStringLiteral("helper");
#endif

QString joined(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

} // namespace

InstallLookupFolders default_install_lookup_folders()
{
    QString exe_dir;
    try {
        const QString app = QCoreApplication::applicationFilePath();
        if (!app.isEmpty())
            exe_dir = QFileInfo(_resolve_path(app)).absolutePath();
    } catch (...) {
        // An empty exe_dir is left out of the candidates, so the lookup goes on with BASE_DIR()
        // alone.
        exe_dir.clear();
    }
    return {exe_dir, BASE_DIR()};
}

InstallLookupFolders install_lookup_folders_in(const QString &program_dir)
{
    // One folder fills both roles, so its own candidates appear twice until
    // _unique_helper_exe_candidates drops the repeats.
    return {program_dir, program_dir};
}

// The order is the order of preference within a folder.
QStringList _helper_exe_names()
{
#ifdef Q_OS_WIN
    return {QStringLiteral("helper.exe"), QStringLiteral("PurloHelper.exe"),
            QStringLiteral("purlo-helper.exe")};
#else
    return {QStringLiteral("helper"), QStringLiteral("PurloHelper"),
            QStringLiteral("purlo-helper")};
#endif
}

QStringList _helper_exe_candidates(const InstallLookupFolders &folders)
{
    QStringList dirs;
    if (!folders.exe_dir.isEmpty())
        dirs << folders.exe_dir;
    if (!folders.base_dir.isEmpty()) {
        dirs << folders.base_dir;
        for (const char *sub : {"tools", "bin", "scripts"})
            dirs << joined(folders.base_dir, QString::fromLatin1(sub));
    }
    QStringList out;
    // The folder is the outer loop, so all names in one folder come before the next folder: a
    // PurloHelper beside the program beats a helper in tools. With both folders set there are 5
    // folders times 3 names, 15 paths; if the two are the same folder, 12 remain after duplicates
    // are dropped.
    for (const QString &dir : dirs)
        for (const QString &name : _helper_exe_names())
            out << joined(dir, name);
    return out;
}

QStringList _unique_helper_exe_candidates(const InstallLookupFolders &folders)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &candidate : _helper_exe_candidates(folders)) {
        // Compares by identity key but keeps the path as first spelled, so the order of preference
        // survives.
        const QString key = _path_identity_key(candidate);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out << candidate;
    }
    return out;
}

std::optional<QString> _find_helper_exe(const InstallLookupFolders &folders)
{
    for (const QString &candidate : _unique_helper_exe_candidates(folders)) {
        try {
            const QFileInfo info(candidate);
            // A folder that bears the helper's name fails isFile, and a candidate whose check
            // throws is passed over like a missing one.
            if (info.isFile() && info.isExecutable())
                return candidate;
        } catch (...) {
        }
    }
    return std::nullopt;
}

QStringList _helper_command(const QString &helper, const QString &script, const QString &log_file,
                            const QString &progress_file, const QString &done_file,
                            bool require_admin)
{
    // The helper appears twice: first as the program to start, last as the value of
    // --self-exe-path, which tells it its own path.
    QStringList cmd{helper,        QStringLiteral("--run-powershell-script"),
                    script,        QStringLiteral("--log-file"),
                    log_file,      QStringLiteral("--progress-file"),
                    progress_file, QStringLiteral("--done-file"),
                    done_file,     QStringLiteral("--self-exe-path"),
                    helper};
    if (require_admin)
        cmd << QStringLiteral("--require-admin");
    return cmd;
}

ChildProcessPtr _launch_powershell_script(const InstallLookupFolders &folders,
                                          const QString &script, const QString &log_file,
                                          const QString &progress_file, const QString &done_file,
                                          bool require_admin,
                                          const std::optional<QVariantMap> &extra_env)
{
    // Works on a copy, so this process keeps its own environment. An entry in extra_env replaces a
    // system variable of the same name.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (extra_env)
        for (auto it = extra_env->begin(); it != extra_env->end(); ++it)
            env.insert(it.key(), it.value().toString());
    // Looked up once per launch, so the path examined before elevation is the same one that is
    // started.
    const std::optional<QString> helper = _find_helper_exe(folders);
    if (!helper)
        throw HelperLaunchError(
            (kHelperFileName +
             QStringLiteral(" was not found. Reinstall Purlo to restore installer operations."))
                .toStdString());
    // The consent prompt would run whatever another user put there. (A Purlo
    // that already has the rights asks for nothing.)
    if (require_admin && !_running_as_administrator())
        if (const std::optional<QString> refusal = _elevated_install_refusal(*helper, script))
            throw HelperLaunchError(refusal->toStdString());
    StartOptions options;
    options.env = env.toStringList();
    try {
        return _popen(
            _helper_command(*helper, script, log_file, progress_file, done_file, require_admin),
            options);
    } catch (const std::exception &error) {
        throw HelperLaunchError(
            (kHelperFileName + QStringLiteral(" launch failed: ") + QString::fromUtf8(error.what()))
                .toStdString());
    }
}

} // namespace purlo
