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

#endif
