#include "runtime/native_trust.h"

#include "runtime/path_identity.h"
#include "runtime/program_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <optional>

#ifdef Q_OS_WIN
#include <iterator>
#include <vector>

#include "runtime/user_sid.h"
#include "runtime/windows_api.h"

#include <aclapi.h>
#include <sddl.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace purlo {

namespace {

// Whether the folder's entries can be read at all: an empty listing says
// nothing about a folder this process may not list.
bool folder_listable(const QString &folder)
{
#ifdef Q_OS_WIN
    WIN32_FIND_DATAW found{};
    const std::wstring pattern =
        QDir::toNativeSeparators(folder + QStringLiteral("/*")).toStdWString();
    HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                  nullptr, 0);
    if (h == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    ::FindClose(h);
    return true;
#else
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
#endif
}

#ifdef Q_OS_WIN
// Rights that let someone replace or alter what is loaded, or what a folder
// holds.
constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::vector<BYTE> current_user_sid()
{
    return process_user_sid(::GetCurrentProcess());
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

// This user (when given), the system and the administrators: who may change
// the pack.
bool trusted_principal(PSID sid, const std::vector<BYTE> &user)
{
    return (!user.empty() && ::EqualSid(sid, const_cast<BYTE *>(user.data()))) ||
           ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || is_trusted_installer(sid);
}

QString account_name(PSID sid)
{
    wchar_t name[256];
    wchar_t domain[256];
    DWORD name_size = DWORD(std::size(name));
    DWORD domain_size = DWORD(std::size(domain));
    SID_NAME_USE use;
    if (::LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
        const QString account = QString::fromWCharArray(name, int(name_size));
        return domain_size ? QString::fromWCharArray(domain, int(domain_size)) + u'\\' + account
                           : account;
    }
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text))
        return QStringLiteral("an unknown account");
    const QString made = QString::fromWCharArray(text);
    ::LocalFree(text);
    return made;
}

NativeDescriptorSource &descriptor_source()
{
    static NativeDescriptorSource source;
    return source;
}

// Why the owner and access list in `descriptor` let others than `user`, the
// system and the administrators change the object; none when they do not.
std::optional<QString> descriptor_refusal(PSECURITY_DESCRIPTOR descriptor, bool folder,
                                          const std::vector<BYTE> &user)
{
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
        return QStringLiteral("its access list cannot be read");
    if (!owner)
        return QStringLiteral("it has no owner");
    if (!trusted_principal(owner, user))
        return QStringLiteral("it is owned by ") + account_name(owner);
    // No access list at all lets everyone do everything.
    if (!present || !dacl)
        return QStringLiteral("it has no access list, so everyone may change it");
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER *header = nullptr;
        if (!::GetAce(dacl, i, reinterpret_cast<void **>(&header)))
            return QStringLiteral("its access list cannot be read");
        if (header->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        // Object and callback entries are not expected on files: unknown
        // means untrusted.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return QStringLiteral("its access list holds an entry of a kind that is not checked");
        auto *ace = reinterpret_cast<ACCESS_ALLOWED_ACE *>(header);
        const PSID sid = reinterpret_cast<PSID>(&ace->SidStart);
        // CREATOR OWNER and CREATOR GROUP stand for whoever creates below.
        if (::IsWellKnownSid(sid, WinCreatorOwnerSid) || ::IsWellKnownSid(sid, WinCreatorGroupSid))
            continue;
        if (!(ace->Mask & kChangeRights) || trusted_principal(sid, user))
            continue;
        // An entry only for what is made below hands that to others all the same.
        if (header->AceFlags & INHERIT_ONLY_ACE)
            return account_name(sid) + QStringLiteral(" may change what is added to it later");
        return account_name(sid) + (folder ? QStringLiteral(" may add or change files in it")
                                           : QStringLiteral(" may change it"));
    }
    return std::nullopt;
}

// Read from the object's own access list: Qt's NTFS lookup goes through
// GetEffectiveRightsFromAcl, which not every Windows layer answers truly.
std::optional<QString> entry_refusal(const QString &path, bool folder,
                                    const std::vector<BYTE> &user = current_user_sid())
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::optional<QString> given;
    if (descriptor_source())
        given = descriptor_source()(path);
    if (given) {
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                reinterpret_cast<const wchar_t *>(given->utf16()), SDDL_REVISION_1, &descriptor,
                nullptr))
            return QStringLiteral("its access list cannot be read");
    } else {
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        const DWORD error = ::GetNamedSecurityInfoW(
            native.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            nullptr, nullptr, nullptr, nullptr, &descriptor);
        if (error != ERROR_SUCCESS)
            return QStringLiteral("its access list cannot be read (error %1)").arg(error);
    }
    const std::optional<QString> refusal = descriptor_refusal(descriptor, folder, user);
    ::LocalFree(descriptor);
    return refusal;
}
#else
std::optional<QString> entry_refusal(const QString &path, bool)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("it cannot be read");
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return QStringLiteral("it is owned by another user (uid %1)").arg(st.st_uid);
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("group or others may write to it");
    return std::nullopt;
}
#endif

} // namespace

NativeTrustVerdict _native_path_trust(const QString &path)
{
    NativeTrustVerdict verdict;
    if (path.isEmpty()) {
        verdict.reason = QStringLiteral("no path was given");
        return verdict;
    }
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) {
        verdict.refused = QFileInfo(path).absoluteFilePath();
        verdict.reason = QStringLiteral("it does not exist");
        return verdict;
    }

    const QString root = QFileInfo(_programdata_purlo_root()).canonicalFilePath();
    const PathRule rule = _platform_path_rule();

    QStringList chain{target};
    if (!root.isEmpty() && _path_is_under(target, root, rule)) {
        // Every folder from the root down: any of them writable by others
        // would let them swap what lies below.
        QString folder = QFileInfo(target).absolutePath();
        while (_path_is_under(folder, root, rule)) {
            chain.prepend(folder);
            if (_path_identity_key(folder, rule) == _path_identity_key(root, rule))
                break;
            const QString up = QFileInfo(folder).absolutePath();
            if (up == folder)
                break;
            folder = up;
        }
    }
    // From the top down, so the place named is the one to mend.
    for (const QString &entry : chain) {
        const std::optional<QString> refusal = entry_refusal(entry, QFileInfo(entry).isDir());
        if (refusal) {
            verdict.refused = entry;
            verdict.reason = *refusal;
            return verdict;
        }
    }
    verdict.trusted = true;
    return verdict;
}

bool _native_path_trusted(const QString &path)
{
    return _native_path_trust(path).trusted;
}

NativeTrustVerdict _native_tree_trust(const QString &folder)
{
    NativeTrustVerdict verdict = _native_path_trust(folder);
    if (!verdict.trusted)
        return verdict;
    // Folder by folder from the top, so the place named is the highest one.
    QStringList pending{QFileInfo(folder).canonicalFilePath()};
    while (!pending.isEmpty()) {
        const QString current = pending.takeFirst();
        // What cannot be looked at cannot be trusted; a folder gone meanwhile
        // is gone.
        if (!folder_listable(current)) {
            if (!QFileInfo::exists(current))
                continue;
            verdict.trusted = false;
            verdict.refused = current;
            verdict.reason = QStringLiteral("its entries cannot be listed");
            return verdict;
        }
        const QFileInfoList entries =
            QDir(current).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                            QDir::System,
                                        QDir::Name | QDir::DirsLast);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.absoluteFilePath();
            // A link is judged where it leads, with the folders above that;
            // its target is not walked.
            const bool link = entry.isSymLink() || entry.isJunction();
            std::optional<QString> refusal;
            QString refused = path;
            if (link) {
                const NativeTrustVerdict target = _native_path_trust(path);
                if (!target.trusted) {
                    refusal = target.reason;
                    refused = target.refused;
                }
            } else {
                refusal = entry_refusal(path, entry.isDir());
            }
            // What vanished meanwhile (a tool's temporary file) is gone, not
            // untrusted.
            if (refusal && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
                continue;
            if (refusal) {
                verdict.trusted = false;
                verdict.refused = refused;
                verdict.reason = *refusal;
                return verdict;
            }
            if (!link && entry.isDir())
                pending << path;
        }
    }
    return verdict;
}

#ifdef Q_OS_WIN
NativeTrustVerdict _admin_only_path_trust(const QString &path)
{
    NativeTrustVerdict verdict;
    verdict.refused = QFileInfo(path).absoluteFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    if (path.isEmpty() || target.isEmpty()) {
        verdict.reason = QStringLiteral("it does not exist");
        return verdict;
    }
    verdict.refused = target;
    if (const std::optional<QString> refusal =
            entry_refusal(target, QFileInfo(target).isDir(), std::vector<BYTE>())) {
        verdict.reason = *refusal;
        return verdict;
    }
    verdict.trusted = true;
    return verdict;
}
#endif

#ifdef Q_OS_WIN
void _set_native_descriptor_source_for_tests(NativeDescriptorSource source)
{
    descriptor_source() = std::move(source);
}
#endif

} // namespace purlo
