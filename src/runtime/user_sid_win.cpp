/*
 * Reads the user SID from a process's access token and returns its bytes, or an empty vector when
 * a step fails.
 */
#include "runtime/user_sid.h"

#include "runtime/windows_api.h"

namespace purlo {

std::vector<BYTE> process_user_sid(HANDLE process)
{
    HANDLE token = nullptr;
    if (!process || !::OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    // This first call is expected to fail; it only reports the buffer size needed.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    if (!ok)
        return {};
    // Points into buffer, so the bytes must be copied out before buffer goes.
    const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    if (!::IsValidSid(sid))
        return {};
    return std::vector<BYTE>(static_cast<BYTE *>(sid),
                             static_cast<BYTE *>(sid) + ::GetLengthSid(sid));
}

} // namespace purlo
