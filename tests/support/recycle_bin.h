#pragma once

// The Recycle Bin a test looks into: on Linux the freedesktop trash of
// XDG_DATA_HOME; under Wine the same trash, which Wine keeps for the Windows
// side; on Windows itself the bin folders of the drives.

#include "env_guard.h"

#include <QString>
#include <QStringList>

namespace purlo::test {

// Gives the test a bin of its own in `folder` where the system allows it:
// XDG_DATA_HOME on Linux; under Wine the same, as the Unix path Wine reads it
// as, with the trash's folders made (Wine deletes a file outright when they
// are missing).
void use_own_recycle_bin(EnvGuard &env, const QString &folder);

// The names of the files recycled from `source_folder`: those in the trash
// under `folder` (Linux, Wine), or in the bins of the drives whose original
// lay in `source_folder` (Windows), sorted.
QStringList recycled_from(const QString &folder, const QString &source_folder);

} // namespace purlo::test
