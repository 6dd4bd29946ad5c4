#pragma once

// The process-wide ordered list of folders in which optional modules are
// looked up (first match wins). It shares one lock with the DLL-folder
// collections, so activations and start-up passes never interleave.

#include "runtime/path_identity.h"

#include <QString>
#include <QStringList>

#include <mutex>

namespace purlo
{

std::recursive_mutex &_runtime_paths_mutex();

QStringList _module_search_path();
void _set_module_search_path(const QStringList &entries);

// Appends `folder` unless an entry already names it by the rule; no path-list
// files are read. Returns whether it appended.
bool _register_package_folder(const QString &folder, PathRule rule = _platform_path_rule());

} // namespace purlo
