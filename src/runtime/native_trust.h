#pragma once

// Native code is loaded, and its folders registered, only from places that
// other local users cannot change.

#include <QString>

namespace purlo
{

// True when `path` and, if it lies below the program-data root, every folder
// from that root down to it are owned by this user or the administrator and
// not writable by group or others. Links are judged where they lead; a
// missing path is untrusted. The one function that decides.
bool _native_path_trusted(const QString &path);

} // namespace purlo
