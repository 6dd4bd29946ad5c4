#pragma once

// The managed speech runtime as the rest of the program sees it, and the two
// start-up hand-off checks (which do nothing: this build is always the
// packaged program).

#include <QString>

namespace purlo
{

bool _is_frozen_or_compiled_app();
bool _is_packaged_app();

QString _managed_python_root();
QString _managed_python_exe();
// The speech tool; the tool lookup asks for it under the name "whisperx".
QString _managed_whisperx_exe();

void _early_managed_runtime_handoff();
void _ensure_managed_runtime();

} // namespace purlo
