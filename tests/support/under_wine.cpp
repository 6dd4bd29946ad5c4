/*
 * Looks for Wine's own export in the loaded ntdll once per process and keeps the answer; builds
 * for other systems return false.
 */
#include "under_wine.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace purlo::test {

bool running_under_wine()
{
#ifdef Q_OS_WIN
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
#else
    return false;
#endif
}

} // namespace purlo::test
