#pragma once

// Windows' own PowerShell, which the helper starts by its path in the system
// folder. Wine has none that runs scripts, so the tests put a stand-in there
// (the prefix is the tests' own; tests/helper/win/stand_in_powershell.cpp):
// it does what the helper tests' recording script does, or, with
// PURLO_TEST_POWERSHELL naming a program, hands its words to that one.

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QString>

namespace purlo::test {

// <system folder>\WindowsPowerShell\v1.0\powershell.exe
QString system_powershell_path();

// The built stand-in in that place, under Wine only (real Windows keeps its
// own); false where it is not there afterwards.
bool place_stand_in_powershell();

} // namespace purlo::test
#endif
