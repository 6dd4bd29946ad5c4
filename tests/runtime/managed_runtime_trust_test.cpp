// The managed speech runtime is started only while other users cannot change
// it: the same check as the pack's libraries, asked by every child start.
// (Windows' access lists are recreated in native_trust_win_test.cpp.)

#include <QtGlobal>

#ifndef Q_OS_WIN

#include "env_guard.h"
#include "temp_dir.h"

#include "runtime/managed_runtime.h"
#include "runtime/subprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// A runtime laid out as the installer leaves it, whose python3 leaves a
// mark when it runs.
struct RuntimeWorld
{
    TempDir dir;
    EnvGuard env;
    QString runtime = dir.file("ProgramData/Purlo/python");
    QString python = runtime + "/bin/python3";
    QString whisperx = runtime + "/bin/whisperx";
    QString site = runtime + "/lib/python3.11/site-packages";
    // What python loads below site-packages at every start.
    QString package = site + "/torch";
    QString library = package + "/lib/libtorch.so";
    QString pth = site + "/distutils-precedence.pth";
    QString mark = dir.file("ran");
    RuntimeWorld()
    {
        env.set("ProgramData", QFile::encodeName(dir.file("ProgramData")));
        QDir().mkpath(package + "/lib");
        QDir().mkpath(runtime + "/bin");
        for (const QString &file : {library, pth}) {
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write("import os\n");
            f.close();
            ::chmod(QFile::encodeName(file).constData(), 0644);
        }
        for (const QString &exe : {python, whisperx}) {
            QFile f(exe);
            f.open(QIODevice::WriteOnly);
            f.write("#!/bin/sh\n: > \"$1\"\n");
            f.close();
            ::chmod(QFile::encodeName(exe).constData(), 0755);
        }
        for (const QString &folder : {dir.file("ProgramData/Purlo"), runtime, runtime + "/bin",
                                      runtime + "/lib", runtime + "/lib/python3.11", site,
                                      package, package + "/lib"})
            ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
};

// Runs `program` with the mark as its one argument; the error it met.
QString start(const QString &program, const QString &mark)
{
    try {
        const ProcessResult r = _run({program, mark});
        return r.returncode == 0 ? QString() : QStringLiteral("exit %1").arg(r.returncode);
    } catch (const UntrustedRuntimeError &e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

TEST(Runtime_ManagedRuntimeTrust, StartsOnlyWhileOtherUsersCannotChangeIt)
{
    struct Case
    {
        const char *name;
        QString RuntimeWorld::*opened; // made writable by group and others; none: as made
        QString RuntimeWorld::*run;
        bool starts;
    };
    const Case cases[] = {
        {"as installed, python", nullptr, &RuntimeWorld::python, true},
        {"as installed, whisperx", nullptr, &RuntimeWorld::whisperx, true},
        {"runtime folder open, python", &RuntimeWorld::runtime, &RuntimeWorld::python, false},
        {"runtime folder open, whisperx", &RuntimeWorld::runtime, &RuntimeWorld::whisperx, false},
        {"site-packages open", &RuntimeWorld::site, &RuntimeWorld::python, false},
        {"the tool itself open", &RuntimeWorld::whisperx, &RuntimeWorld::python, false},
        {"a package folder open", &RuntimeWorld::package, &RuntimeWorld::python, false},
        {"a package's library open", &RuntimeWorld::library, &RuntimeWorld::whisperx, false},
        {"a .pth file open", &RuntimeWorld::pth, &RuntimeWorld::python, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeWorld w;
        QString opened;
        if (c.opened) {
            opened = w.*c.opened;
            ASSERT_EQ(::chmod(QFile::encodeName(opened).constData(), 0777), 0);
        }
        const QString error = start(w.*c.run, w.mark);
        EXPECT_EQ(QFileInfo::exists(w.mark), c.starts);
        if (c.starts) {
            EXPECT_EQ(error, QString());
            EXPECT_FALSE(_managed_runtime_refusal());
            continue;
        }
        // Said plainly: what, where, why, and what mends it.
        EXPECT_EQ(error, "The speech runtime was not started: " + opened +
                             " can be changed by other users (group or others may write to "
                             "it). Install the speech components again with the main "
                             "window's \"Install feature\" button.");
    }
}

// A program outside the runtime is not held back by it.
TEST(Runtime_ManagedRuntimeTrust, OtherProgramsStartWhateverTheRuntime)
{
    RuntimeWorld w;
    ASSERT_EQ(::chmod(QFile::encodeName(w.runtime).constData(), 0777), 0);
    const QString elsewhere = w.dir.file("tool");
    QFile::copy(w.python, elsewhere);
    ::chmod(QFile::encodeName(elsewhere).constData(), 0755);
    EXPECT_TRUE(_managed_runtime_refusal());
    EXPECT_EQ(start(elsewhere, w.mark), QString());
    EXPECT_TRUE(QFileInfo::exists(w.mark));
}

#endif
