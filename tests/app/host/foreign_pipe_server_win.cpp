// Loaded into the real program as a Qt generic plugin (QT_QPA_GENERIC_PLUGINS
// names it), the Windows form of foreign_peer.c: the token of any other
// process says it runs as another account of the same domain, as a pipe that
// another user made would be served. Wine runs every process as one user, so
// every loaded module's imports of OpenProcessToken and GetTokenInformation
// are pointed here instead.

#include <QGenericPlugin>

#include "import_patch_win.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace {

using OpenProcessTokenFn = BOOL(WINAPI *)(HANDLE, DWORD, PHANDLE);
using GetTokenInformationFn = BOOL(WINAPI *)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD,
                                             PDWORD);
OpenProcessTokenFn real_open_token = nullptr;
GetTokenInformationFn real_token_information = nullptr;

std::mutex foreign_lock;
std::set<HANDLE> foreign_tokens; // opened on another process, not yet read

BOOL WINAPI open_token(HANDLE process, DWORD access, PHANDLE token)
{
    const BOOL ok = real_open_token(process, access, token);
    if (ok && token && GetProcessId(process) != GetCurrentProcessId()) {
        const std::lock_guard<std::mutex> hold(foreign_lock);
        foreign_tokens.insert(*token);
    }
    return ok;
}

BOOL WINAPI token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID info, DWORD size,
                              PDWORD needed)
{
    const BOOL ok = real_token_information(token, kind, info, size, needed);
    if (!ok || kind != TokenUser || !info)
        return ok;
    const std::lock_guard<std::mutex> hold(foreign_lock);
    // Once: a handle value comes again for later tokens.
    if (foreign_tokens.erase(token) == 0)
        return ok;
    const PSID sid = static_cast<TOKEN_USER *>(info)->User.Sid;
    if (const UCHAR count = *GetSidSubAuthorityCount(sid))
        *GetSidSubAuthority(sid, count - 1) += 1000;
    return ok;
}

void patch_all_modules()
{
    const HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    if (!advapi)
        return;
    real_open_token = reinterpret_cast<OpenProcessTokenFn>(
        reinterpret_cast<void *>(GetProcAddress(advapi, "OpenProcessToken")));
    real_token_information = reinterpret_cast<GetTokenInformationFn>(
        reinterpret_cast<void *>(GetProcAddress(advapi, "GetTokenInformation")));
    if (!real_open_token || !real_token_information)
        return;
    purlo::test::patch_all_module_imports(
        "advapi32.dll", {{"OpenProcessToken", reinterpret_cast<void *>(&open_token)},
                         {"GetTokenInformation", reinterpret_cast<void *>(&token_information)}});
}

} // namespace

class ForeignPipeServerPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "foreign_pipe_server_win.json")
public:
    QObject *create(const QString &, const QString &) override
    {
        patch_all_modules();
        return new QObject;
    }
};

#include "foreign_pipe_server_win.moc"
