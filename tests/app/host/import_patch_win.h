#pragma once

// For the test plugins loaded into the real program: points every loaded
// module's imports of some functions of one system DLL at stand-ins.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace purlo::test {

using ImportStandIns = std::vector<std::pair<const char *, void *>>;

inline void patch_import(IMAGE_THUNK_DATA *iat, void *to)
{
    DWORD old = 0;
    if (VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, PAGE_READWRITE, &old)) {
        iat->u1.Function = reinterpret_cast<ULONG_PTR>(to);
        VirtualProtect(&iat->u1.Function, sizeof iat->u1.Function, old, &old);
    }
}

inline void patch_module_imports(HMODULE module, const char *dll, const ImportStandIns &stand_ins)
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
        if (_stricmp(reinterpret_cast<const char *>(base + entry->Name), dll) != 0 ||
            !entry->OriginalFirstThunk)
            continue;
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->OriginalFirstThunk);
        auto *iat = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++iat) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto *by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            for (const auto &[name, to] : stand_ins)
                if (std::strcmp(reinterpret_cast<const char *>(by_name->Name), name) == 0)
                    patch_import(iat, to);
        }
    }
}

inline void patch_all_module_imports(const char *dll, const ImportStandIns &stand_ins)
{
    std::vector<HMODULE> modules(1024);
    DWORD needed = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules.data(),
                            DWORD(modules.size() * sizeof(HMODULE)), &needed))
        return;
    modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
    for (HMODULE m : modules)
        patch_module_imports(m, dll, stand_ins);
}

} // namespace purlo::test
