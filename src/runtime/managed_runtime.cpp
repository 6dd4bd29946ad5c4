#include "runtime/managed_runtime.h"

#include "runtime/path_identity.h"
#include "runtime/speech_runtime_folders.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include <mutex>
#include <vector>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"
#endif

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

// What the last walk that found the whole runtime trusted saw of every
// folder in it, where Python finds the code it loads: the times that a
// change of what a folder holds, or of its own access list or owner, sets.
// A runtime put in place or set aside, a package added, a folder anywhere
// below opened to others: each changes one of them.
struct FolderStamp
{
    QString path;
    QDateTime modified;
    QDateTime changed;
    // Linux: the mode and owners themselves, as the times are kept only to
    // the clock's tick and a change right after a walk may keep them.
    int permissions = 0;
    uint owner = 0;
    uint group = 0;
    bool operator==(const FolderStamp &) const = default;
};
using WalkedRuntime = std::vector<FolderStamp>;

// The time a folder's own access list or owner last changed (Linux: ctime).
QDateTime metadata_changed(const QString &folder)
{
#ifdef Q_OS_WIN
    HANDLE h =
        ::CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(folder).utf16()),
                      FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    FILE_BASIC_INFO info{};
    const bool read = ::GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info);
    ::CloseHandle(h);
    if (!read)
        return {};
    // 100 ns steps since 1601: only compared, never shown.
    return QDateTime::fromMSecsSinceEpoch(info.ChangeTime.QuadPart / 10000, Qt::UTC);
#else
    return QFileInfo(folder).metadataChangeTime();
#endif
}

WalkedRuntime runtime_times(const QString &root)
{
    const QFileInfo info(root);
    WalkedRuntime stamps;
    const auto add = [&](const QString &folder) {
        const QFileInfo entry(folder);
        stamps.push_back({folder, entry.lastModified(), metadata_changed(folder),
                          int(entry.permissions().toInt()), entry.ownerId(), entry.groupId()});
    };
    add(info.absolutePath());
    add(info.canonicalFilePath());
    QDirIterator it(info.canonicalFilePath(),
                    QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        add(it.next());
    return stamps;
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
    // and the libraries inside them): the whole runtime is judged, and again
    // only once one of its folders has changed, as judging thousands of
    // files at every start would be slow.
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
