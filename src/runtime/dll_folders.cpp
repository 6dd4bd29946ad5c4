#include "runtime/dll_folders.h"

#include "runtime/module_search_path.h"
#include "runtime/native_trust.h"
#include "runtime/program_data.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"
#endif

namespace purlo {

namespace {

#ifdef Q_OS_WIN
class PlatformRegistrar final : public DllDirectoryRegistrar
{
public:
    PlatformRegistrar()
    {
        // Looked up, not linked: older systems lack the facility.
        if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll"))
            // Through the generic function type, which any function type casts to.
            add_ = reinterpret_cast<AddFn>(
                reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "AddDllDirectory")));
    }
    bool available() const override { return add_ != nullptr; }
    std::optional<std::uintptr_t> add_directory(const QString &native_path) override
    {
        if (!add_)
            return std::nullopt;
        void *cookie = add_(reinterpret_cast<const wchar_t *>(native_path.utf16()));
        if (!cookie)
            return std::nullopt;
        return reinterpret_cast<std::uintptr_t>(cookie);
    }

private:
    using AddFn = void *(WINAPI *)(const wchar_t *);
    AddFn add_ = nullptr;
};
#else
// Linux has no per-process DLL search folders; libraries are opened by path.
class PlatformRegistrar final : public DllDirectoryRegistrar
{
public:
    bool available() const override { return false; }
    std::optional<std::uintptr_t> add_directory(const QString &) override { return std::nullopt; }
};
#endif

struct DllState
{
    std::shared_ptr<DllDirectoryRegistrar> registrar = std::make_shared<PlatformRegistrar>();
    std::vector<std::uintptr_t> handles;
    QSet<QString> keys;
};

DllState &state()
{
    static DllState s;
    return s;
}

} // namespace

void _use_default_dll_directories()
{
#ifdef Q_OS_WIN
    // Looked up, as AddDllDirectory is: the same systems lack both.
    using SetFn = BOOL(WINAPI *)(DWORD);
    if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll"))
        if (const auto set = reinterpret_cast<SetFn>(reinterpret_cast<void (*)()>(
                ::GetProcAddress(kernel, "SetDefaultDllDirectories"))))
            set(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
#endif
}

void _set_dll_directory_registrar(std::shared_ptr<DllDirectoryRegistrar> registrar)
{
    std::lock_guard lock(_runtime_paths_mutex());
    state().registrar = registrar ? std::move(registrar) : std::make_shared<PlatformRegistrar>();
}

std::vector<std::uintptr_t> _optional_dll_dir_handles()
{
    std::lock_guard lock(_runtime_paths_mutex());
    return state().handles;
}

QSet<QString> _optional_dll_dir_keys()
{
    std::lock_guard lock(_runtime_paths_mutex());
    return state().keys;
}

void _register_windows_dll_dirs(const QStringList &paths)
{
    std::lock_guard lock(_runtime_paths_mutex());
    DllState &s = state();
    if (!s.registrar->available())
        return;
    for (const QString &path : paths) {
        const QString resolved = _resolve_path(path);
        if (resolved.isEmpty() || !QFileInfo::exists(resolved))
            continue;
        const QString key = _path_identity_key(resolved);
        if (s.keys.contains(key))
            continue;
        if (!_native_path_trusted(resolved))
            continue;
        // A failure records nothing, so the next call tries the folder again.
        const auto handle = s.registrar->add_directory(QDir::toNativeSeparators(resolved));
        if (!handle)
            continue;
        s.handles.push_back(*handle);
        s.keys.insert(key);
    }
}

void _activate_additional_feature_runtime_paths(PathRule rule)
{
    std::lock_guard lock(_runtime_paths_mutex());
    const QStringList folders = _iter_additional_feature_runtime_paths();
    _register_windows_dll_dirs(folders);

    QSet<QString> seen;
    QStringList active;
    for (const QString &folder : folders) {
        const QString resolved = _resolve_path(folder);
        if (resolved.isEmpty() || !QFileInfo::exists(resolved))
            continue;
        const QString key = _path_identity_key(resolved, rule);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        _register_package_folder(resolved, rule);
        active.append(resolved);
    }

    QSet<QString> active_keys;
    for (const QString &folder : active)
        active_keys.insert(_path_identity_key(folder, rule));
    QStringList rebuilt = active;
    for (const QString &entry : _module_search_path()) {
        if (!active_keys.contains(_path_identity_key(entry, rule)))
            rebuilt.append(entry);
    }
    // Lookups read the folders afresh each time, so there is no cache to drop.
    _set_module_search_path(rebuilt);
}

} // namespace purlo
