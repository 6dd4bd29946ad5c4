#pragma once

#include <QtGlobal>

namespace purlo::test {

// Gone, or a zombie waiting for its parent: the process runs no more.
bool process_ended(qint64 pid);

} // namespace purlo::test
