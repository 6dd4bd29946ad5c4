#pragma once

// The managed speech runtime as the rest of the program sees it, and the two
// start-up hand-off checks (which do nothing: this build is always the
// packaged program).

#include "runtime/native_trust.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace purlo {

bool _is_frozen_or_compiled_app();
bool _is_packaged_app();

QString _managed_python_root();
QString _managed_python_exe();
// The speech tool; the tool lookup asks for it under the name "whisperx".
QString _managed_whisperx_exe();

// The runtime's folder, what decides what runs in it (the programs, the
// standard library and site-packages folders) and then every entry below it,
// each judged by the same check as the pack's libraries: the first one, from
// the program-data root down, that other users may change. None when all may
// be trusted or the runtime is not there. A runtime found trusted is not
// walked again until a folder in it, or its own access list, changes.
std::optional<NativeTrustVerdict> _managed_runtime_refusal();
// "The speech runtime was not started: <place> can be changed by other users
// (<why>). Install the speech components again with the main window's
// "Install feature" button."
QString _managed_runtime_refusal_text(const NativeTrustVerdict &verdict);

class UntrustedRuntimeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
// Throws UntrustedRuntimeError, with the text above, when `program` lies in
// the managed runtime and the runtime is refused. Every child start asks.
void _refuse_untrusted_managed_runtime(const QString &program);

void _early_managed_runtime_handoff();
void _ensure_managed_runtime();

} // namespace purlo
