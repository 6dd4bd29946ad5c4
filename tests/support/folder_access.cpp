/*
 * Takes a folder right away, gives it back, and tells whether Wine leaves the denial without
 * effect. On Windows the denial is an access list entry that the restore finds by its type, and a
 * real listing or file creation tests it. Elsewhere the mode bits are set whole, so the restore
 * does not bring back earlier bits. The order is deny, then unheld_denial before relying on the
 * refusal, then restore.
 */
#include "folder_access.h"

#include "under_wine.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>
#endif

namespace purlo::test {

#ifdef Q_OS_WIN
namespace {

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Write covers new files and new subfolders; changing files already there is not denied.
DWORD rights_of(FolderRight right)
{
    return right == FolderRight::List ? FILE_LIST_DIRECTORY : FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
}

} // namespace

// Merges one entry into the list the path already has instead of starting a new list. With no
// inheritance, the entry binds this path and not what lies in it.
bool add_everyone_entry(const QString &path, unsigned long rights, bool grant)
{
    const std::wstring object = native(path);
    PACL old_dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(object.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &old_dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    wchar_t everyone[] = L"EVERYONE";
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = rights;
    access.grfAccessMode = grant ? GRANT_ACCESS : DENY_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = everyone;
    PACL new_dacl = nullptr;
    bool ok = SetEntriesInAclW(1, &access, old_dacl, &new_dacl) == ERROR_SUCCESS;
    if (ok)
        ok = SetNamedSecurityInfoW(const_cast<wchar_t *>(object.c_str()), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION, nullptr, nullptr, new_dacl,
                                   nullptr) == ERROR_SUCCESS;
    // old_dacl lies inside descriptor and goes with it. new_dacl is still null when the merge
    // failed, which LocalFree accepts.
    LocalFree(new_dacl);
    LocalFree(descriptor);
    return ok;
}

bool deny_folder_right(const QString &folder, FolderRight right)
{
    return add_everyone_entry(folder, rights_of(right), false);
}

void restore_folder_rights(const QString &folder)
{
    const std::wstring path = native(folder);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return;
    // A null list denies nothing, so there is nothing to take out.
    if (dacl) {
        // Backwards, because DeleteAce moves later entries down: going up, of two denying entries
        // at 0 and 1 the second would be skipped.
        for (DWORD i = dacl->AceCount; i-- > 0;) {
            void *ace = nullptr;
            if (GetAce(dacl, i, &ace) &&
                static_cast<ACE_HEADER *>(ace)->AceType == ACCESS_DENIED_ACE_TYPE)
                DeleteAce(dacl, i);
        }
        SetNamedSecurityInfoW(const_cast<wchar_t *>(path.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    }
    LocalFree(descriptor);
}

std::optional<std::string> unheld_denial(const QString &folder, FolderRight right)
{
    bool held = false;
    if (right == FolderRight::List) {
        WIN32_FIND_DATAW data;
        const HANDLE find = FindFirstFileW(native(folder + QStringLiteral("/*")).c_str(), &data);
        // Only a refusal for lack of access counts as held; a missing folder, say, does not.
        held = find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
    } else {
        const QString probe =
            folder + QStringLiteral("/probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // CREATE_NEW with a fresh name touches no existing file, and a probe that does get made
        // vanishes at CloseHandle.
        const HANDLE file = CreateFileW(native(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                        CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        held = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED;
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    // Elsewhere an unheld denial is the case's own failure to show.
    if (held || !running_under_wine())
        return std::nullopt;
    return std::string("Wine keeps a folder's access list as Unix mode bits, which do not bind "
                       "root, as Wine runs here");
}
#else
// Without List the owner keeps only write, so the folder cannot be entered either; without Write
// it can still be listed and entered.
bool deny_folder_right(const QString &folder, FolderRight right)
{
    return QFile::setPermissions(folder, right == FolderRight::List
                                             ? QFileDevice::WriteOwner
                                             : QFileDevice::ReadOwner | QFileDevice::ExeOwner);
}

void restore_folder_rights(const QString &folder)
{
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

std::optional<std::string> unheld_denial(const QString &, FolderRight)
{
    return std::nullopt;
}
#endif

} // namespace purlo::test
