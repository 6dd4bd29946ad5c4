/*
 * Builds the managed Python runtime's paths by joining fixed names onto a root folder, with the
 * platform's layout chosen at compile time.
 */
#include "runtime/speech_runtime_folders.h"

#include "model/app_constants.h"
#include "runtime/path_identity.h"
#include "runtime/program_data.h"

namespace purlo
{

QString _programdata_python_root()
{
    return _join_path(_programdata_purlo_root(), QStringLiteral("python"));
}

QString _tools_python_root()
{
    return _join_path(
        _join_path(_join_path(BASE_DIR(), QStringLiteral("tools")), QStringLiteral("python")),
        QStringLiteral("tools"));
}

QString _wordlevel_python_root()
{
    // The interpreter, scripts and WhisperX paths all derive from this result, so changing it
    // moves them together.
    return _programdata_python_root();
}

QString _wordlevel_python_exe()
{
#ifdef Q_OS_WIN
    return _join_path(_wordlevel_python_root(), QStringLiteral("python.exe"));
#else
    // Here the interpreter lies in the scripts folder, while on Windows it sits directly in the
    // root.
    return _join_path(_wordlevel_scripts_dir(), QStringLiteral("python3"));
#endif
}

QString _wordlevel_scripts_dir()
{
#ifdef Q_OS_WIN
    return _join_path(_wordlevel_python_root(), QStringLiteral("Scripts"));
#else
    return _join_path(_wordlevel_python_root(), QStringLiteral("bin"));
#endif
}

QString _wordlevel_whisperx_exe()
{
#ifdef Q_OS_WIN
    return _join_path(_wordlevel_scripts_dir(), QStringLiteral("whisperx.exe"));
#else
    return _join_path(_wordlevel_scripts_dir(), QStringLiteral("whisperx"));
#endif
}

} // namespace purlo
