#pragma once

#include <QtGlobal>

#include <gtest/gtest.h>

// The speech stand-ins are Python packages run by a real interpreter. A
// Windows build needs a Windows Python for them, and this machine can get none
// (Debian and npm carry no Windows CPython); the parts that need no
// interpreter still run.
#ifdef Q_OS_WIN
#define PURLO_NEEDS_STANDIN_PYTHON()                                                               \
    GTEST_SKIP() << "needs a Windows Python interpreter for the speech stand-ins, and this "       \
                    "machine has none (Debian and npm carry no Windows CPython)"
#else
#define PURLO_NEEDS_STANDIN_PYTHON()                                                               \
    do {                                                                                           \
    } while (false)
#endif
