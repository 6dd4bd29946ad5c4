#include "runtime/managed_runtime.h"

#include "runtime/path_identity.h"
#include "runtime/speech_runtime_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <mutex>

namespace purlo {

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

namespace {

// What a start of the runtime reads code from, besides the folders above it.
QStringList decisive_entries()
{
    const QString root = _managed_python_root();
    QStringList entries{root, _managed_python_exe(), _wordlevel_scripts_dir(),
                        _managed_whisperx_exe()};
#ifdef Q_OS_WIN
    const QString lib = _join_path(root, QStringLiteral("Lib"));
    entries << lib << _join_path(lib, QStringLiteral("site-packages"))
            << _join_path(root, QStringLiteral("DLLs"));
#else
    const QString lib = _join_path(root, QStringLiteral("lib"));
    entries << lib;
    for (const QString &python :
         QDir(lib).entryList({QStringLiteral("python3*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        entries << _join_path(_join_path(lib, python), QStringLiteral("site-packages"));
#endif
    return entries;
}

// What the last walk that found the whole runtime trusted saw of its
// folder: a runtime put in place or set aside since changes these times.
struct WalkedRuntime
{
    QString root;
    QDateTime modified;
    QDateTime born;
    QDateTime parent_modified;
    bool operator==(const WalkedRuntime &) const = default;
};

WalkedRuntime runtime_times(const QString &root)
{
    const QFileInfo info(root);
    return {info.canonicalFilePath(), info.lastModified(), info.birthTime(),
            QFileInfo(info.absolutePath()).lastModified()};
}

std::mutex walked_lock;
std::optional<WalkedRuntime> walked;

} // namespace

std::optional<NativeTrustVerdict> _managed_runtime_refusal()
{
    for (const QString &entry : decisive_entries()) {
        if (!QFileInfo::exists(entry))
            continue;
        NativeTrustVerdict verdict = _native_path_trust(entry);
        if (!verdict.trusted)
            return verdict;
    }
    // Python loads far more than those (its DLL, .pth files, every package
    // and the libraries inside them): the whole runtime is judged, once per
    // runtime, as walking thousands of files at every start would be slow.
    const QString root = _managed_python_root();
    if (!QFileInfo(root).isDir())
        return std::nullopt;
    const WalkedRuntime times = runtime_times(root);
    {
        const std::lock_guard<std::mutex> guard(walked_lock);
        if (walked && *walked == times)
            return std::nullopt;
    }
    NativeTrustVerdict verdict = _native_tree_trust(root);
    if (!verdict.trusted)
        return verdict;
    const std::lock_guard<std::mutex> guard(walked_lock);
    walked = times;
    return std::nullopt;
}

QString _managed_runtime_refusal_text(const NativeTrustVerdict &verdict)
{
    return QStringLiteral("The speech runtime was not started: ") +
           QDir::toNativeSeparators(verdict.refused) +
           QStringLiteral(" can be changed by other users (") + verdict.reason +
           QStringLiteral("). Install the speech components again with the main window's "
                          "\"Install feature\" button.");
}

void _refuse_untrusted_managed_runtime(const QString &program)
{
    const QString root = _managed_python_root();
    if (program.isEmpty() || root.isEmpty() ||
        !_path_is_under(QFileInfo(program).absoluteFilePath(), QFileInfo(root).absoluteFilePath(),
                        _platform_path_rule()))
        return;
    if (const std::optional<NativeTrustVerdict> refusal = _managed_runtime_refusal())
        throw UntrustedRuntimeError(_managed_runtime_refusal_text(*refusal).toStdString());
}

// The packaged program never hands itself over to the managed runtime: both
// checks end at once, read nothing and start nothing.
void _early_managed_runtime_handoff() {}

void _ensure_managed_runtime() {}

} // namespace purlo
