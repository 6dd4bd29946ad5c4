#pragma once

// The three optional module names and the one table that says which pack file
// stands for each; the loader, the pack layout and the installer share it.

#include <QString>

#include <vector>

namespace purlo
{

// Names are kept as character codes and joined on demand.
QString _optional_runtime_module_name(const std::vector<int> &parts);
QString _cv2_module_name();
QString _numpy_module_name();
QString _onnxruntime_module_name();

// What stands for a module in the pack: a library at `relative_path` below a
// module search-path folder, whose entry point must resolve. "cv2" and "numpy"
// are both the vision plugin.
struct OptionalModuleEntry {
    QString name;
    QString relative_path; // "/"-separated, first component = package folder
    QString entry_point;
};
const std::vector<OptionalModuleEntry> &_optional_module_table();
const OptionalModuleEntry *_optional_module_entry(const QString &module_name);

} // namespace purlo
