#pragma once

// The account a Windows process runs as (the trust checks and the
// single-instance channel compare them).

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"

#include <vector>

namespace purlo {

// The user SID of `process`'s token as bytes; empty when it cannot be read.
std::vector<BYTE> process_user_sid(HANDLE process);

} // namespace purlo
#endif
