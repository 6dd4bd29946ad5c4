#pragma once

// The three optional modules of the Additional Features pack. Each is a shared
// library opened at run time by absolute path from the pack, and from nowhere
// else: a library of the same name found outside the pack counts as missing.

#include "runtime/optional_module_table.h"

#include <QFunctionPointer>
#include <QString>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

class QLibrary;

namespace purlo {

// A loaded module: the library stays open for the life of the process.
struct OptionalModule
{
    QString name;
    QString file_location;  // the library file opened, absolute
    QString package_folder; // <search-path folder>/<first component>
    QFunctionPointer entry_point = nullptr;
    std::shared_ptr<QLibrary> library;

    QFunctionPointer resolve(const char *symbol) const;
};
using OptionalModuleHandle = std::shared_ptr<const OptionalModule>;

class OptionalModuleImportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Resolved, component-wise, by the platform's path-identity rule.
bool _path_is_under(const QString &child, const QString &parent);

bool _additional_feature_module_loaded_from_package(const QString &module_name);
// True only when the module lies in the pack, its files pass the ownership
// check and the library really opens with its entry point.
bool _additional_feature_module_available(const QString &module_name);

// Throws OptionalModuleImportError ("<name> was not found in <site-packages>").
OptionalModuleHandle _import_optional_runtime_module(const QString &module_name);
OptionalModuleHandle _import_optional_cv2();
OptionalModuleHandle _import_optional_numpy();
// Imports ONNX Runtime; its telemetry is kept off first (below).
OptionalModuleHandle _import_optional_onnxruntime();

// ONNX Runtime starts a telemetry client when its environment is created,
// which leaves "mat-debug-<pid>.log" and ".ses" in the system temporary folder;
// ORT_DISABLE_TELEMETRY in Purlo's environment stops it (for children too).
// The module start-up sets it while Purlo has one thread; later calls find it
// set and leave the environment alone.
void _keep_onnxruntime_telemetry_off();

// Tests: forgets the modules loaded so far (their libraries stay open), so a
// case that points the pack elsewhere loads from there.
void _forget_loaded_optional_modules_for_tests();

// (ok, missing): missing lists the absent names joined by ", ".
std::pair<bool, QString> has_masking_runtime_dependencies();
std::pair<bool, QString> has_auto_nudity_runtime_dependencies();

} // namespace purlo
