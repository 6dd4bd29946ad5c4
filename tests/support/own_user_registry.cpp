#include "own_user_registry.h"

#ifdef Q_OS_WIN

#include <QCoreApplication>

#include <iterator>
#include <stdexcept>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <sddl.h>

namespace purlo::test {

namespace {

const wchar_t kParent[] = L"Software\\Purlo tests";

// Gives everyone full access to `key` and everything under it, so a key a
// test made read-only can be deleted.
void open_up(HKEY root, const std::wstring &key)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KA;;;WD)", SDDL_REVISION_1,
                                                              &sd, nullptr))
        return;
    HKEY h = nullptr;
    // The owner may always change the list, even when it grants nothing else.
    if (RegOpenKeyExW(root, key.c_str(), 0, WRITE_DAC, &h) == ERROR_SUCCESS) {
        RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, sd);
        RegCloseKey(h);
    }
    LocalFree(sd);
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &h) != ERROR_SUCCESS)
        return;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        DWORD size = DWORD(std::size(name));
        if (RegEnumKeyExW(h, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        open_up(root, key + L"\\" + name);
    }
    RegCloseKey(h);
}

} // namespace

OwnUserRegistry::OwnUserRegistry()
{
    static int count = 0;
    branch_ = QStringLiteral("%1\\%2-%3")
                  .arg(QString::fromWCharArray(kParent))
                  .arg(QCoreApplication::applicationPid())
                  .arg(++count);
    HKEY branch = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, branch_.toStdWString().c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &branch, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot make the test's registry branch");
    const LSTATUS overridden = RegOverridePredefKey(HKEY_CURRENT_USER, branch);
    RegCloseKey(branch);
    if (overridden != ERROR_SUCCESS)
        throw std::runtime_error("cannot stand the test's branch in for the user's registry");
}

OwnUserRegistry::~OwnUserRegistry()
{
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    open_up(HKEY_CURRENT_USER, branch_.toStdWString());
    RegDeleteTreeW(HKEY_CURRENT_USER, branch_.toStdWString().c_str());
    // The parent goes once no other test's branch is left in it.
    RegDeleteKeyW(HKEY_CURRENT_USER, kParent);
}

} // namespace purlo::test

#else

namespace purlo::test {

OwnUserRegistry::OwnUserRegistry() = default;
OwnUserRegistry::~OwnUserRegistry() = default;

} // namespace purlo::test

#endif
