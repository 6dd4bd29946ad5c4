/*
 * Finds, checks and opens the optional libraries and reports which of them can be used. A request
 * looks in the map of loaded modules first, then walks the module search path, and opens a hit
 * only when it lies under the pack root and passes the trust check. The availability check does
 * the loading and fills the map; the import functions then read the handle back from it. The
 * dependency reports run the same check, so asking what is missing can also load libraries.
 */
#include "runtime/optional_modules.h"

#include "model/python_semantics.h"
#include "runtime/dll_folders.h"
#include "runtime/module_search_path.h"
#include "runtime/native_library_file.h"
#include "runtime/native_trust.h"
#include "runtime/path_identity.h"
#include "runtime/program_data.h"
#include "runtime/windows_api.h"
#include "vision/vision_api.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <map>
#include <mutex>
#include <optional>

namespace purlo {

QFunctionPointer OptionalModule::resolve(const char *symbol) const
{
    return library ? library->resolve(symbol) : nullptr;
}

bool _path_is_under(const QString &child, const QString &parent)
{
    return _path_is_under(child, parent, _platform_path_rule());
}

namespace {

// Modules loaded in this process, by name; they are never unloaded.
struct LoadedModules
{
    // Guards by_name. A plain mutex, so code that holds it must not call loaded_module(), which
    // locks it again.
    std::mutex mutex;
    std::map<QString, OptionalModuleHandle> by_name;
};

LoadedModules &loaded()
{
    static LoadedModules modules;
    return modules;
}

OptionalModuleHandle loaded_module(const QString &name)
{
    LoadedModules &m = loaded();
    std::lock_guard lock(m.mutex);
    const auto it = m.by_name.find(name);
    // The handle is copied out under the lock, so it stays valid even if the map is cleared
    // afterwards.
    return it == m.by_name.end() ? nullptr : it->second;
}

struct FoundModule
{
    QString file_location;
    QString package_folder;
};

// The first module search-path folder that holds the module's library.
std::optional<FoundModule> find_module(const OptionalModuleEntry &module_entry)
{
    // For "onnxruntime/capi/onnxruntime.dll" this is "onnxruntime", so a hit in folder F reports
    // F/onnxruntime as the package folder.
    const QString first_component = module_entry.relative_path.section(u'/', 0, 0);
    for (const QString &folder : _module_search_path()) {
        const QString file = _join_path(folder, module_entry.relative_path);
        // The first hit ends the search, wherever it lies. The caller then tests it against the
        // pack, so a copy outside the pack in an earlier folder makes the module count as missing.
        if (QFileInfo(file).isFile())
            return FoundModule{file, _join_path(folder, first_component)};
    }
    return std::nullopt;
}

bool any_under_pack(const QStringList &locations)
{
    // One location under the root is enough here. load_from_pack() is stricter and tests the
    // library file itself.
    const QString pack_root = _additional_features_root();
    for (const QString &location : locations) {
        if (!location.isEmpty() && _path_is_under(location, pack_root))
            return true;
    }
    return false;
}

// Opens the library and checks its entry point; none when either fails.
std::shared_ptr<QLibrary> open_library(const OptionalModuleEntry &module_entry, const QString &file,
                                       QFunctionPointer *entry)
{
    if (!_native_library_file_complete(file))
        return nullptr;
    auto library = std::make_shared<QLibrary>(file);
#ifdef Q_OS_WIN
    // QLibrary's plain LoadLibrary looks for the library's own dependencies
    // (a provider beside onnxruntime.dll) neither beside it nor in the folders
    // AddDllDirectory registered. Loaded first with those search flags, the
    // library is then the module QLibrary opens by the same path.
    const HMODULE searched = ::LoadLibraryExW(
        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(file).utf16()), nullptr,
        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!searched)
        return nullptr;
    // QLibrary has to load while `searched` still holds the module; the FreeLibrary after it then
    // gives back only the extra reference. Freed first, the library could be unloaded and its
    // dependencies looked up again without the search flags.
    const bool loaded = library->load();
    ::FreeLibrary(searched);
    if (!loaded)
        return nullptr;
#else
    if (!library->load())
        return nullptr;
#endif
    const QByteArray symbol = module_entry.entry_point.toLatin1();
    *entry = library->resolve(symbol.constData());
    bool usable = *entry != nullptr;
    // For the vision plugin a resolved symbol is not enough: the entry point is called, and the
    // API it returns must pass the check for opencv_version. Other libraries are accepted on the
    // symbol alone.
    if (usable && module_entry.entry_point == QLatin1String(PURLO_VISION_ENTRY_POINT)) {
        const auto api = reinterpret_cast<PurloVisionApiFn>(*entry)();
        usable = PURLO_VISION_API_HAS(api, opencv_version);
    }
    if (!usable) {
        // Destroying a QLibrary does not unload it, so a rejected library has to be unloaded
        // explicitly.
        library->unload();
        return nullptr;
    }
    return library;
}

// Loads a module that the lookup found inside the pack; only files that
// pass the ownership check are opened.
OptionalModuleHandle load_from_pack(const OptionalModuleEntry &module_entry,
                                    const FoundModule &found)
{
    // The absolute path is what gets checked, opened, stored and later compared to find a library
    // that is already open.
    const QString file = QFileInfo(found.file_location).absoluteFilePath();
    // The caller accepts a hit when either the file or its package folder is under the pack. Here
    // the file alone counts: a link inside the pack that leads outside resolves to its target and
    // is refused.
    if (!_path_is_under(file, _additional_features_root()) || !_native_path_trusted(file))
        return nullptr;

    LoadedModules &m = loaded();
    // Held through the open as well, so two threads asking at once cannot both load the library.
    std::lock_guard lock(m.mutex);
    // Another thread may have loaded the module after the caller's own look-up, which released the
    // lock; its handle is used then.
    if (const auto it = m.by_name.find(module_entry.name); it != m.by_name.end())
        return it->second;
    // "cv2" and "numpy" share one library: open it once.
    std::shared_ptr<QLibrary> library;
    QFunctionPointer entry = nullptr;
    // With "cv2" loaded, a request for "numpy" finds the same file here, takes over its library
    // and entry point, and skips open_library(). Each name still gets its own OptionalModule.
    for (const auto &[name, module] : m.by_name) {
        if (module->file_location == file) {
            library = module->library;
            entry = module->entry_point;
        }
    }
    if (!library)
        library = open_library(module_entry, file, &entry);
    if (!library)
        return nullptr;
    auto module = std::make_shared<OptionalModule>();
    module->name = module_entry.name;
    module->file_location = file;
    module->package_folder = QFileInfo(found.package_folder).absoluteFilePath();
    module->entry_point = entry;
    module->library = std::move(library);
    m.by_name[module_entry.name] = module;
    return module;
}

} // namespace

void _forget_loaded_optional_modules_for_tests()
{
    LoadedModules &m = loaded();
    std::lock_guard lock(m.mutex);
    // Dropping the last QLibrary object leaves the library loaded, so function pointers taken
    // earlier still work.
    m.by_name.clear();
}

bool _additional_feature_module_loaded_from_package(const QString &module_name)
{
    // Looks only at the map and loads nothing. The pack root is asked for on each call, so a
    // module loaded earlier gives false once the root has moved.
    const OptionalModuleHandle module = loaded_module(module_name);
    if (!module)
        return false;
    return any_under_pack({module->file_location, module->package_folder});
}

bool _additional_feature_module_available(const QString &module_name)
{
    // Each path that returns true leaves the module in the map; _import_optional_runtime_module()
    // relies on that.
    if (_additional_feature_module_loaded_from_package(module_name))
        return true;
    // Loaded, but from a pack root that no longer applies: never used.
    if (loaded_module(module_name))
        return false;
    const OptionalModuleEntry *module_entry = _optional_module_entry(module_name);
    if (!module_entry)
        return false;
    const std::optional<FoundModule> found = find_module(*module_entry);
    if (!found || !any_under_pack({found->file_location, found->package_folder}))
        return false;
    // A library that is present but cannot be opened is as good as missing.
    return load_from_pack(*module_entry, *found) != nullptr;
}

OptionalModuleHandle _import_optional_runtime_module(const QString &module_name)
{
    // The availability check does not activate the paths itself, so this has to come before it.
    _activate_additional_feature_runtime_paths();
    if (!_additional_feature_module_available(module_name)) {
        throw OptionalModuleImportError(
            (module_name + QStringLiteral(" was not found in ") +
             QDir::toNativeSeparators(_additional_features_site_packages_root()))
                .toStdString());
    }
    // Not null after a true answer, unless the reset for tests ran in between.
    return loaded_module(module_name);
}

OptionalModuleHandle _import_optional_cv2()
{
    return _import_optional_runtime_module(_cv2_module_name());
}

OptionalModuleHandle _import_optional_numpy()
{
    return _import_optional_runtime_module(_numpy_module_name());
}

void _keep_onnxruntime_telemetry_off()
{
    if (!qEnvironmentVariableIsSet("ORT_DISABLE_TELEMETRY"))
        qputenv("ORT_DISABLE_TELEMETRY", "1");
}

OptionalModuleHandle _import_optional_onnxruntime()
{
    _keep_onnxruntime_telemetry_off();
    return _import_optional_runtime_module(_onnxruntime_module_name());
}

std::pair<bool, QString> has_masking_runtime_dependencies()
{
    _activate_additional_feature_runtime_paths();
    QStringList missing;
    // Goes on after the first miss so that the report is whole: with no vision library in the pack
    // the result is {false, "cv2, numpy"}.
    for (const QString &name : {_cv2_module_name(), _numpy_module_name()}) {
        if (!_additional_feature_module_available(name))
            missing.append(name);
    }
    if (!missing.isEmpty())
        return {false, missing.join(QStringLiteral(", "))};
    return {true, QString()};
}

std::pair<bool, QString> has_auto_nudity_runtime_dependencies()
{
    _activate_additional_feature_runtime_paths();
    const auto [masking_ok, masking_missing] = has_masking_runtime_dependencies();
    QStringList missing;
    if (!masking_ok && !masking_missing.isEmpty()) {
        // Takes the joined text apart again: "cv2, numpy" splits into "cv2" and " numpy", and
        // strip removes the blank. With ONNX Runtime missing too, the final text is "cv2, numpy,
        // onnxruntime".
        for (const QString &piece : masking_missing.split(u',')) {
            const QString name = py::strip(piece);
            if (!name.isEmpty())
                missing.append(name);
        }
    }
    if (!_additional_feature_module_available(_onnxruntime_module_name()))
        missing.append(_onnxruntime_module_name());
    if (!missing.isEmpty())
        return {false, missing.join(QStringLiteral(", "))};
    return {true, QString()};
}

} // namespace purlo
