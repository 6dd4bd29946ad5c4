#pragma once

// A cheap look at a native library file before the system loader maps it:
// the loader trusts the file's own segment table, and a truncated file (an
// interrupted copy) then faults the whole process instead of failing to load.

#include <QString>

namespace purlo
{

// True when the file is a shared library for this machine whose loadable
// segments all lie inside the file. Windows libraries are left to the loader.
bool _native_library_file_complete(const QString &path);

} // namespace purlo
