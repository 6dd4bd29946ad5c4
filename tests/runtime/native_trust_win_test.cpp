// Native code is trusted on Windows by what the files' access lists say:
// the pack as installed is trusted, and a file or a folder above it that
// everyone may change is not.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "env_guard.h"
#include "folder_access.h"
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

using namespace purlo;
using namespace purlo::test;

namespace {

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
        ASSERT_TRUE(add_everyone_entry(w.*c.target, c.rights, true));
        // The root itself is the system's ProgramData, outside the chain.
        EXPECT_EQ(_native_path_trusted(w.plugin), c.trusted);
    }
}

#endif
