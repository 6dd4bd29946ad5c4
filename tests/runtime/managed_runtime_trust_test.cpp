// The managed speech runtime is started only while other users cannot change
// it: the same check as the pack's libraries, asked by every child start.
// (Windows' access lists are recreated in native_trust_win_test.cpp.)

#include <QtGlobal>

#ifndef Q_OS_WIN

#include "child_case.h"
#include "env_guard.h"
#include "temp_dir.h"

#include "runtime/managed_runtime.h"
#include "runtime/subprocess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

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

// A runtime found trusted is not judged again at every start, but a change
// anywhere below its folder is seen at the next one: the runtime's own
// folder kept its times while a package folder below it was opened to
// others, or one was added that others may change.
TEST(Runtime_ManagedRuntimeTrust, AChangeBelowTheRootIsSeenAtTheNextStart)
{
    struct Case
    {
        const char *name;
        std::function<QString(RuntimeWorld &)> change; // the place then refused
    };
    const Case cases[] = {
        {"a package folder opened",
         [](RuntimeWorld &w) {
             ::chmod(QFile::encodeName(w.package + "/lib").constData(), 0777);
             return w.package + "/lib";
         }},
        {"a folder added deep down that others may change",
         [](RuntimeWorld &w) {
             const QString added = w.package + "/lib/extra";
             QDir().mkpath(added);
             ::chmod(QFile::encodeName(added).constData(), 0777);
             return added;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeWorld w;
        ASSERT_EQ(start(w.python, w.mark), QString());
        ASSERT_TRUE(QFileInfo::exists(w.mark));
        QFile::remove(w.mark);
        const QFileInfo root(w.runtime);
        const QDateTime before = root.lastModified();
        const QString opened = c.change(w);
        ASSERT_EQ(QFileInfo(w.runtime).lastModified(), before) << "the root itself changed";
        EXPECT_EQ(start(w.python, w.mark),
                  "The speech runtime was not started: " + opened +
                      " can be changed by other users (group or others may write to it). "
                      "Install the speech components again with the main window's \"Install "
                      "feature\" button.");
        EXPECT_FALSE(QFileInfo::exists(w.mark));
    }
}

// A folder of the runtime whose entries cannot be listed hides what lies in
// it: refused, not passed as empty. (As a user: root lists any folder.)
TEST(Runtime_ManagedRuntimeTrust, AFolderThatCannotBeListedIsRefused)
{
    if (!case_runs_in_child(drop_file_privileges))
        return;
    RuntimeWorld w;
    ASSERT_EQ(::chmod(QFile::encodeName(w.package).constData(), 0311), 0);
    const QString error = start(w.python, w.mark);
    ::chmod(QFile::encodeName(w.package).constData(), 0755);
    EXPECT_EQ(error, "The speech runtime was not started: " + w.package +
                         " can be changed by other users (its entries cannot be listed). "
                         "Install the speech components again with the main window's "
                         "\"Install feature\" button.");
    EXPECT_FALSE(QFileInfo::exists(w.mark));
}

#endif
