#include "runtime/native_trust.h"

#include "runtime/path_identity.h"
#include "runtime/program_data.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_WIN
#include <vector>

#include "runtime/windows_api.h"

#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace purlo {

namespace {

#ifdef Q_OS_WIN
// Rights that let someone replace or alter what is loaded, or what a folder
// holds.
constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::vector<BYTE> current_user_sid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    const bool ok = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    if (!ok)
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    return std::vector<BYTE>(static_cast<BYTE *>(sid),
                             static_cast<BYTE *>(sid) + ::GetLengthSid(sid));
}

bool is_trusted_installer(PSID sid)
{
    static const std::vector<BYTE> trusted_installer = [] {
        PSID made = nullptr;
        std::vector<BYTE> bytes;
        if (::ConvertStringSidToSidW(
                L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &made)) {
            bytes.assign(static_cast<BYTE *>(made),
                         static_cast<BYTE *>(made) + ::GetLengthSid(made));
            ::LocalFree(made);
        }
        return bytes;
    }();
    return !trusted_installer.empty() &&
           ::EqualSid(sid, const_cast<BYTE *>(trusted_installer.data()));
}

// This user, the system and the administrators: who may change the pack.
bool trusted_principal(PSID sid, const std::vector<BYTE> &user)
{
    return (!user.empty() && ::EqualSid(sid, const_cast<BYTE *>(user.data()))) ||
           ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || is_trusted_installer(sid);
}

// Read from the object's own access list: Qt's NTFS lookup goes through
// GetEffectiveRightsFromAcl, which not every Windows layer answers truly.
bool entry_trusted(const QString &path)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const std::vector<BYTE> user = current_user_sid();
    // No access list at all lets everyone do everything.
    bool trusted = owner && dacl && trusted_principal(owner, user);
    for (DWORD i = 0; trusted && i < dacl->AceCount; ++i) {
        ACE_HEADER *header = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void **>(&header))) {
            trusted = false;
            break;
        }
        if (header->AceType == ACCESS_DENIED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            // Object and callback entries are not expected on files: unknown
            // means untrusted.
            trusted = false;
            break;
        }
        auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
        const PSID sid = reinterpret_cast<PSID>(&ace->SidStart);
        // CREATOR OWNER and CREATOR GROUP stand for whoever creates below.
        if (::IsWellKnownSid(sid, WinCreatorOwnerSid) || ::IsWellKnownSid(sid, WinCreatorGroupSid))
            continue;
        if ((ace->Mask & kChangeRights) && !trusted_principal(sid, user))
            trusted = false;
    }
    ::LocalFree(descriptor);
    return trusted;
}
#else
bool entry_trusted(const QString &path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const bool owner_ok = st.st_uid == ::geteuid() || st.st_uid == 0;
    return owner_ok && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
#endif

} // namespace

bool _native_path_trusted(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return false;

    const QString root = QFileInfo(_programdata_purlo_root()).canonicalFilePath();
    const PathRule rule = _platform_path_rule();

    QStringList chain{target};
    if (!root.isEmpty() && _path_is_under(target, root, rule)) {
        // Every folder from the root down: any of them writable by others
        // would let them swap what lies below.
        QString folder = QFileInfo(target).absolutePath();
        while (_path_is_under(folder, root, rule)) {
            chain.append(folder);
            if (_path_identity_key(folder, rule) == _path_identity_key(root, rule))
                break;
            const QString up = QFileInfo(folder).absolutePath();
            if (up == folder)
                break;
            folder = up;
        }
    }
    for (const QString &entry : chain) {
        if (!entry_trusted(entry))
            return false;
    }
    return true;
}

} // namespace purlo
