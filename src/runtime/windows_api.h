#pragma once

// <windows.h> as every Windows file of Purlo includes it: without the min and
// max macros, which break std::min/std::max and Qt, and without the rarely
// used parts (a file needing one, such as <shellapi.h>, includes it itself).

#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
