// Loaded into the real program as a Qt generic plugin (QT_QPA_GENERIC_PLUGINS
// names it), the Windows form of slow_rename.c: a move onto a path whose name
// contains PURLO_TEST_SLOW_RENAME_MATCH, or of one whose name contains
// PURLO_TEST_SLOW_RENAME_FROM_MATCH, waits PURLO_TEST_SLOW_RENAME_MS first
// (with PURLO_TEST_SLOW_RENAME_AFTER set: after the move).
// Windows has no preload, so every loaded module's import of MoveFileExW is
// pointed here instead.

#include <QGenericPlugin>

#include "import_patch_win.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using MoveFileExWFn = BOOL(WINAPI *)(LPCWSTR, LPCWSTR, DWORD);
MoveFileExWFn real_move = nullptr;

bool names(LPCWSTR path, const wchar_t *variable)
{
    const wchar_t *match = _wgetenv(variable);
    return match && *match && path && std::wcsstr(path, match);
}

void maybe_wait(LPCWSTR source, LPCWSTR target, bool after)
{
    const wchar_t *ms = _wgetenv(L"PURLO_TEST_SLOW_RENAME_MS");
    const wchar_t *when = _wgetenv(L"PURLO_TEST_SLOW_RENAME_AFTER");
    if (!ms || (when && *when) != after ||
        !(names(target, L"PURLO_TEST_SLOW_RENAME_MATCH") ||
          names(source, L"PURLO_TEST_SLOW_RENAME_FROM_MATCH")))
        return;
    Sleep(DWORD(std::wcstol(ms, nullptr, 10)));
}

BOOL WINAPI slow_move(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    maybe_wait(from, to, false);
    const BOOL moved = real_move(from, to, flags);
    maybe_wait(from, to, true);
    return moved;
}

void patch_all_modules()
{
    real_move = reinterpret_cast<MoveFileExWFn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "MoveFileExW")));
    if (!real_move)
        return;
    purlo::test::patch_all_module_imports("kernel32.dll",
                                          {{"MoveFileExW", reinterpret_cast<void *>(&slow_move)}});
}

} // namespace

class SlowRenamePlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "slow_rename_win.json")
public:
    QObject *create(const QString &, const QString &) override
    {
        patch_all_modules();
        return new QObject;
    }
};

#include "slow_rename_win.moc"
