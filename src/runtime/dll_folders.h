#pragma once

// Registration of native-library search folders (Windows AddDllDirectory) and
// the activation of the Additional Features pack's folders.

#include "runtime/path_identity.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace purlo
{

// Windows: DLLs named without a folder are looked for only in the program's
// own folder, the system folder and the folders registered below, never in
// the working folder (Explorer makes it the opened file's) or on PATH. Called
// first thing by each program. Elsewhere nothing.
void _use_default_dll_directories();

// The platform's way to add a DLL search folder.
class DllDirectoryRegistrar
{
public:
    virtual ~DllDirectoryRegistrar() = default;
    // False where the facility is absent (Linux): registration returns at once.
    virtual bool available() const = 0;
    // The registration handle, or none on failure.
    virtual std::optional<std::uintptr_t> add_directory(const QString &native_path) = 0;
};

// Replaces the platform registrar (tests install a fake); none restores it.
void _set_dll_directory_registrar(std::shared_ptr<DllDirectoryRegistrar> registrar);

// Copies of the two process-wide collections.
std::vector<std::uintptr_t> _optional_dll_dir_handles();
QSet<QString> _optional_dll_dir_keys();

// Registers each existing, trusted folder of `paths` once per process.
void _register_windows_dll_dirs(const QStringList &paths);

// Puts the pack's existing folders at the front of the module search path and
// registers them; any other written form of them is dropped from the rest.
void _activate_additional_feature_runtime_paths(PathRule rule = _platform_path_rule());

} // namespace purlo
