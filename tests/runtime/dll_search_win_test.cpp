// Purlo and helper look for a DLL named without a folder only in their own
// folder, the system folder and the folders registered for the pack: never in
// the working folder (Explorer makes it the opened file's) or on PATH.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "child_case.h"
#include "temp_dir.h"

#include "runtime/dll_folders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// A copy of a DLL that needs nothing but the system's, under a name of its own.
QString place_dll(const TempDir &dir, const QString &folder, const QString &name)
{
    QDir().mkpath(dir.file(folder));
    const QString target = dir.file(folder + "/" + name);
    EXPECT_TRUE(QFile::copy(QStringLiteral(PURLO_TEST_PROVIDER), target));
    return target;
}

bool loads(const QString &name)
{
    const std::wstring wide = name.toStdWString();
    const HMODULE module = LoadLibraryW(wide.c_str());
    if (module)
        FreeLibrary(module);
    return module != nullptr;
}

} // namespace

TEST(Runtime_DllSearchWin, ANameIsLookedForOnlyWhereThePackAndTheSystemAre)
{
    // The search order is the whole process's: the case runs in a child.
    if (!case_runs_in_child())
        return;
    TempDir dir;
    const QString tag = QString::number(GetCurrentProcessId());
    place_dll(dir, "cwd", "probe_before_" + tag + ".dll");
    place_dll(dir, "cwd", "probe_cwd_" + tag + ".dll");
    place_dll(dir, "path", "probe_path_" + tag + ".dll");
    place_dll(dir, "pack", "probe_pack_" + tag + ".dll");
    ASSERT_TRUE(QDir::setCurrent(dir.file("cwd")));
    const std::wstring path =
        (QDir::toNativeSeparators(dir.file("path")) + ";" + qEnvironmentVariable("PATH"))
            .toStdWString();
    SetEnvironmentVariableW(L"PATH", path.c_str());
    // As the system searches by default: the working folder too.
    ASSERT_TRUE(loads("probe_before_" + tag + ".dll"));

    _use_default_dll_directories();
    EXPECT_FALSE(loads("probe_cwd_" + tag + ".dll"));
    EXPECT_FALSE(loads("probe_path_" + tag + ".dll"));
    // What the pack registers is still found.
    const std::wstring pack = QDir::toNativeSeparators(dir.file("pack")).toStdWString();
    ASSERT_TRUE(AddDllDirectory(pack.c_str()));
    EXPECT_TRUE(loads("probe_pack_" + tag + ".dll"));
    // And the system's own.
    EXPECT_TRUE(loads("version.dll"));
}

#endif
