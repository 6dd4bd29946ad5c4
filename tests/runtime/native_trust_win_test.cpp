// Native code is trusted on Windows by what the files' access lists say:
// the pack as installed is trusted, and a file or a folder above it that
// everyone may change is not.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "env_guard.h"
#include "folder_access.h"
#include "launch_child.h"
#include "temp_dir.h"

#include "runtime/managed_runtime.h"
#include "runtime/native_trust.h"
#include "runtime/subprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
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

// A stock C:\ProgramData: BUILTIN\Users may create files and folders
// (0x116: WD, AD, WEA, WA) in every folder below it, by inheritance.
const QString kStockProgramData =
    QStringLiteral("O:SYD:PAI(A;OICIIO;FA;;;CO)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
                   "(A;OICI;0x1200a9;;;BU)(A;CI;0x116;;;BU)");

// The access list the installer scripts give %ProgramData%\Purlo, read from
// the installers' shared module.
QString install_access_list()
{
    QFile f(QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN"))
                .filePath(QStringLiteral("scripts/install_common.ps1")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\$PurloAccessList = '([^']+)'"))
            .match(QString::fromUtf8(f.readAll()));
    return m.hasMatch() ? m.captured(1) : QString();
}

// What Windows gives an object made below a folder with `parent` (SDDL),
// owned by `owner`: the entries that pass down, marked inherited; CREATOR
// OWNER becomes the owner on the object and passes down as itself.
QString inherited_entries(const QString &parent, bool folder, const QString &owner)
{
    static const QRegularExpression ace(QStringLiteral("\\((A|D);([A-Z]*);([^;]*);;;([^)]*)\\)"));
    const int dacl = parent.indexOf(QStringLiteral("D:"));
    QString out;
    for (auto it = ace.globalMatch(parent, dacl); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString flags = m.captured(2);
        const bool oi = flags.contains(QStringLiteral("OI")),
                   ci = flags.contains(QStringLiteral("CI"));
        const QString type = m.captured(1), rights = m.captured(3), who = m.captured(4);
        const auto entry = [&](const QString &f, const QString &sid) {
            out += u'(' + type + u';' + f + u';' + rights + QStringLiteral(";;;") + sid + u')';
        };
        if (!folder) {
            if (oi)
                entry(QStringLiteral("ID"), who == QLatin1String("CO") ? owner : who);
            continue;
        }
        if (!oi && !ci)
            continue;
        if (!ci) {
            entry(QStringLiteral("OIIOID"), who);
            continue;
        }
        const QString down = QString(oi ? QStringLiteral("OI") : QString()) + QStringLiteral("CI");
        if (who == QLatin1String("CO")) {
            entry(QStringLiteral("ID"), owner);
            entry(down + QStringLiteral("IOID"), who);
        } else {
            entry(down + QStringLiteral("ID"), who);
        }
    }
    return out;
}

// Wine keeps no access lists on files: the entries of every object from the
// program-data folder down are made here, as Windows would make them for a
// pack an elevated installer (owner: Administrators) lays out.
struct WindowsEntries
{
    QString programdata;
    std::map<QString, QString> own; // canonical path -> its own SDDL
    QString of(const QString &path) const
    {
        const auto it = own.find(path);
        if (path == programdata)
            return it == own.end() ? QString() : it->second;
        const QString parent = of(QFileInfo(path).absolutePath());
        const QString passed = inherited_entries(parent, QFileInfo(path).isDir(), "BA");
        if (it == own.end())
            return QStringLiteral("O:BAD:AI") + passed;
        // A protected list takes nothing from above.
        const QString own_list = it->second;
        return own_list.contains(QStringLiteral("D:P")) ? own_list : own_list + passed;
    }
};

struct SourceGuard
{
    explicit SourceGuard(const WindowsEntries &entries)
    {
        _set_native_descriptor_source_for_tests(
            [entries](const QString &path) -> std::optional<QString> {
                if (!QDir::fromNativeSeparators(path).startsWith(entries.programdata,
                                                                 Qt::CaseInsensitive))
                    return std::nullopt;
                return entries.of(QFileInfo(path).canonicalFilePath());
            });
    }
    ~SourceGuard() { _set_native_descriptor_source_for_tests({}); }
};

TEST(Runtime_NativeTrustWin, StockProgramDataRefusesThePackUntilTheInstallSetsItsAccessList)
{
    const QString access_list = install_access_list();
    ASSERT_FALSE(access_list.isEmpty()) << "no access list in the shipped installer script";
    QString unprotected = access_list;
    unprotected.replace(QStringLiteral("D:PAI"), QStringLiteral("D:AI"));
    struct Case
    {
        const char *name;
        QString purlo_entries; // empty: only what ProgramData passes down
        bool trusted;
    };
    const Case cases[] = {
        {"the stock entries only", QString(), false},
        {"the install's list without its protection", unprotected, false},
        {"the install's access list", access_list, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TrustWorld w;
        const QString onnxruntime =
            w.programdata + "/Purlo/additional_features/site-packages/onnxruntime/capi";
        QDir().mkpath(onnxruntime);
        QFile dll(onnxruntime + "/onnxruntime.dll");
        ASSERT_TRUE(dll.open(QIODevice::WriteOnly));
        dll.write("MZ");
        dll.close();
        WindowsEntries entries;
        entries.programdata = QFileInfo(w.programdata).canonicalFilePath();
        entries.own[entries.programdata] = kStockProgramData;
        const QString purlo = QFileInfo(w.programdata + "/Purlo").canonicalFilePath();
        if (!c.purlo_entries.isEmpty())
            entries.own[purlo] = c.purlo_entries;
        const SourceGuard guard(entries);
        for (const QString &file : {w.plugin, dll.fileName()}) {
            const NativeTrustVerdict verdict = _native_path_trust(file);
            EXPECT_EQ(verdict.trusted, c.trusted) << file.toStdString();
            if (c.trusted)
                continue;
            // The folder to mend is named, and who may write to it.
            EXPECT_EQ(verdict.refused, purlo);
            EXPECT_EQ(verdict.reason, "BUILTIN\\Users may add or change files in it");
        }
    }
}

// The managed speech runtime is judged as the pack is, before anything in it
// starts: a runtime folder other users may write to, or a tool another user
// owns, is refused and said so; the runtime the installer protects starts.
TEST(Runtime_NativeTrustWin, TheSpeechRuntimeStartsOnlyWhileOtherUsersCannotChangeIt)
{
    const QString access_list = install_access_list();
    ASSERT_FALSE(access_list.isEmpty()) << "no access list in the shipped installer module";
    struct Case
    {
        const char *name;
        QString purlo;   // %ProgramData%\Purlo's own entries; empty: stock only
        QString at;      // below the runtime, or "" for the runtime folder
        QString own;     // that entry's own SDDL
        QString refused; // below %ProgramData%, or "" when it starts
        const char *reason;
    };
    const QString another_user = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const Case cases[] = {
        {"as the installer protects it", access_list, "", "", "", ""},
        {"a stock ProgramData only", "", "", "", "Purlo",
         "BUILTIN\\Users may add or change files in it"},
        {"Users may change the runtime folder", access_list, "", "O:BAD:AI(A;OICI;0x1301bf;;;BU)",
         "Purlo/python", "BUILTIN\\Users may add or change files in it"},
        {"Users may change site-packages", access_list, "Lib/site-packages",
         "O:BAD:AI(A;OICI;0x1301bf;;;BU)", "Purlo/python/Lib/site-packages",
         "BUILTIN\\Users may add or change files in it"},
        {"another user owns the tool", access_list, "Scripts/whisperx.exe",
         "O:" + another_user + "D:AI", "Purlo/python/Scripts/whisperx.exe", ""},
        // Python loads every package below site-packages, and its libraries.
        {"Users may change a package folder", access_list, "Lib/site-packages/torch",
         "O:BAD:AI(A;OICI;0x1301bf;;;BU)", "Purlo/python/Lib/site-packages/torch",
         "BUILTIN\\Users may add or change files in it"},
        {"another user owns a .pth file", access_list, "Lib/site-packages/extra.pth",
         "O:" + another_user + "D:AI", "Purlo/python/Lib/site-packages/extra.pth", ""},
        // Only for what is made below: every file added later is theirs to change.
        {"an inherit-only entry gives Users change rights", access_list, "",
         "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
         "(A;OICIIO;0x1301bf;;;BU)",
         "Purlo/python", "BUILTIN\\Users may change what is added to it later"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        EnvGuard env;
        const QString programdata = dir.file("ProgramData");
        env.set("ProgramData", QFile::encodeName(programdata));
        const QString runtime = programdata + "/Purlo/python";
        QDir().mkpath(runtime + "/Lib/site-packages/torch/lib");
        QDir().mkpath(runtime + "/Scripts");
        QFile pth(runtime + "/Lib/site-packages/extra.pth");
        ASSERT_TRUE(pth.open(QIODevice::WriteOnly));
        pth.write("import os\n");
        pth.close();
        // Real programs, so a start that is let through shows.
        for (const QString &exe : {runtime + "/python.exe", runtime + "/Scripts/whisperx.exe"})
            ASSERT_TRUE(QFile::copy(launch_child_program(), exe)) << exe.toStdString();
        WindowsEntries entries;
        entries.programdata = QFileInfo(programdata).canonicalFilePath();
        entries.own[entries.programdata] = kStockProgramData;
        if (!c.purlo.isEmpty())
            entries.own[QFileInfo(programdata + "/Purlo").canonicalFilePath()] = c.purlo;
        if (!c.own.isEmpty())
            entries.own[QFileInfo(c.at.isEmpty() ? runtime : runtime + "/" + c.at)
                            .canonicalFilePath()] = c.own;
        const SourceGuard guard(entries);

        for (const QString &program :
             {runtime + "/python.exe", runtime + "/Scripts/whisperx.exe"}) {
            SCOPED_TRACE(program.toStdString());
            const QString marker = dir.file("ran.txt");
            QFile::remove(marker);
            QString error;
            try {
                EXPECT_EQ(_run({program, "pid", marker}).returncode, 0);
            } catch (const UntrustedRuntimeError &e) {
                error = QString::fromUtf8(e.what());
            }
            EXPECT_EQ(QFileInfo::exists(marker), QString(c.refused).isEmpty());
            if (QString(c.refused).isEmpty()) {
                EXPECT_EQ(error, QString());
                continue;
            }
            const QString place = QDir::toNativeSeparators(
                QFileInfo(programdata).canonicalFilePath() + "/" + c.refused);
            EXPECT_TRUE(error.startsWith("The speech runtime was not started: " + place +
                                         " can be changed by other users ("))
                << error.toStdString();
            EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
            EXPECT_TRUE(error.endsWith("). Install the speech components again with the main "
                                       "window's \"Install feature\" button."));
        }
    }
}

#endif
