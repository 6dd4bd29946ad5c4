#pragma once

// Qt's regular expressions in a mingw-w64 build: a thread that ran a
// JIT-compiled match faults as it ends, because the JIT stack's thread-local
// in Qt is destroyed after its emulated TLS storage was freed. The PCRE2
// interpreter needs no such stack, so every program of such a build turns
// the JIT off before its first pattern (Qt reads the switch once).

#include <QByteArray>
#include <QtGlobal>

namespace purlo {

inline void _keep_regex_jit_off_where_thread_exit_faults()
{
#ifdef Q_CC_MINGW
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
}

} // namespace purlo
