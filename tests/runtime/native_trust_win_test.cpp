// Native code is trusted on Windows by what the files' access lists say:
// the pack as installed is trusted, and a file or a folder above it that
// everyone may change is not.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "env_guard.h"
#include "temp_dir.h"

#include "runtime/native_trust.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Adds an entry granting everyone `rights` to the object's access list.
bool grant_everyone(const QString &path, DWORD rights)
{
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    PACL old_dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(native.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &old_dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    wchar_t everyone[] = L"EVERYONE";
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = rights;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = everyone;
    PACL new_dacl = nullptr;
    bool ok = ::SetEntriesInAclW(1, &access, old_dacl, &new_dacl) == ERROR_SUCCESS;
    if (ok)
        ok = ::SetNamedSecurityInfoW(const_cast<wchar_t *>(native.c_str()), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION, nullptr, nullptr, new_dacl,
                                     nullptr) == ERROR_SUCCESS;
    ::LocalFree(new_dacl);
    ::LocalFree(descriptor);
    return ok;
}

struct TrustWorld
{
    TempDir dir;
    QString programdata = dir.file("ProgramData");
    QString cv2 = programdata + "/Purlo/additional_features/site-packages/cv2";
    QString plugin = cv2 + "/purlo_vision.dll";
    EnvGuard env;
    TrustWorld()
    {
        env.set("ProgramData", QFile::encodeName(programdata));
        QDir().mkpath(cv2);
        QFile f(plugin);
        f.open(QIODevice::WriteOnly);
        f.write("MZ");
    }
};

} // namespace

TEST(Runtime_NativeTrustWin, ThePackAsMadeIsTrustedDownToItsFile)
{
    TrustWorld w;
    EXPECT_TRUE(_native_path_trusted(w.plugin));
    EXPECT_TRUE(_native_path_trusted(w.cv2));
    EXPECT_FALSE(_native_path_trusted(w.cv2 + "/missing.dll"));
}

TEST(Runtime_NativeTrustWin, WhatEveryoneMayChangeIsNotTrusted)
{
    struct Case
    {
        const char *name;
        QString TrustWorld::*target;
        DWORD rights;
        bool trusted;
    };
    const Case cases[] = {
        {"file writable by everyone", &TrustWorld::plugin, FILE_GENERIC_WRITE, false},
        {"file readable by everyone", &TrustWorld::plugin, FILE_GENERIC_READ, true},
        {"folder above writable by everyone", &TrustWorld::cv2, FILE_GENERIC_WRITE, false},
        {"folder above open to everyone", &TrustWorld::programdata, GENERIC_ALL, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrustWorld w;
        ASSERT_TRUE(grant_everyone(w.*c.target, c.rights));
        // The root itself is the system's ProgramData, outside the chain.
        EXPECT_EQ(_native_path_trusted(w.plugin), c.trusted);
    }
}

#endif
