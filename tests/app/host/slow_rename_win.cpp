// Loaded into the real program as a Qt generic plugin (QT_QPA_GENERIC_PLUGINS
// names it), the Windows form of slow_rename.c: a move onto a path whose name
// contains PURLO_TEST_SLOW_RENAME_MATCH, or of one whose name contains
// PURLO_TEST_SLOW_RENAME_FROM_MATCH, waits PURLO_TEST_SLOW_RENAME_MS first
// (with PURLO_TEST_SLOW_RENAME_AFTER set: after the move).
// Windows has no preload, so every loaded module's import of MoveFileExW is
// pointed here instead.

#include <QGenericPlugin>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <psapi.h>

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

// Points the module's import of kernel32's MoveFileExW at slow_move.
void patch_module(HMODULE module)
{
    auto *base = reinterpret_cast<BYTE *>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return;
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress)
        return;
    for (auto *entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
         entry->Name; ++entry) {
        const char *dll = reinterpret_cast<const char *>(base + entry->Name);
        if (_stricmp(dll, "kernel32.dll") != 0 || !entry->OriginalFirstThunk)
            continue;
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->OriginalFirstThunk);
        auto *iat = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++iat) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto *by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(by_name->Name), "MoveFileExW") != 0)
                continue;
            DWORD old = 0;
            if (VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, PAGE_READWRITE, &old)) {
                iat->u1.Function = reinterpret_cast<ULONG_PTR>(&slow_move);
                VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, old, &old);
            }
        }
    }
}

void patch_all_modules()
{
    real_move = reinterpret_cast<MoveFileExWFn>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "MoveFileExW")));
    if (!real_move)
        return;
    std::vector<HMODULE> modules(1024);
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(),
                            DWORD(modules.size() * sizeof(HMODULE)), &needed))
        return;
    modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
    for (HMODULE m : modules)
        patch_module(m);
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
