#include "runtime/managed_runtime.h"

#include "runtime/path_identity.h"
#include "runtime/speech_runtime_folders.h"

namespace purlo
{

bool _is_frozen_or_compiled_app()
{
    // This program exists only in its delivered, compiled form.
    return true;
}

bool _is_packaged_app()
{
    return _is_frozen_or_compiled_app();
}

QString _managed_python_root()
{
    return _programdata_python_root();
}

QString _managed_python_exe()
{
#ifdef Q_OS_WIN
    return _join_path(_managed_python_root(), QStringLiteral("python.exe"));
#else
    return _join_path(_join_path(_managed_python_root(), QStringLiteral("bin")),
                      QStringLiteral("python3"));
#endif
}

QString _managed_whisperx_exe()
{
    return _wordlevel_whisperx_exe();
}

// The packaged program never hands itself over to the managed runtime: both
// checks end at once, read nothing and start nothing.
void _early_managed_runtime_handoff() {}

void _ensure_managed_runtime() {}

} // namespace purlo
