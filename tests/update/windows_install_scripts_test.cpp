// The Windows installer scripts, checked without PowerShell: parsed with a
// PowerShell grammar, read against what Purlo and helper rely on, and started
// by the built helper with the stand-in powershell.exe.

#include "temp_dir.h"

#include "runtime/optional_module_table.h"
#include "runtime/program_data.h"
#include "runtime/speech_runtime_folders.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace purlo {
namespace {

using test::TempDir;

const char *const kScripts[] = {"install_whisperx.ps1", "install_additional_features.ps1"};

// Windows runs the copy the build lays out beside the program; elsewhere the
// source is read.
QString script_path(const QString &name)
{
#ifdef Q_OS_WIN
    return QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).filePath("scripts/" + name);
#else
    return QStringLiteral(PURLO_INSTALL_SCRIPTS_SOURCE_DIR "/") + name;
#endif
}

QString script_text(const QString &name)
{
    QFile f(script_path(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The names in the script's own param(...) block, in order.
QStringList declared_parameters(const QString &text)
{
    const QRegularExpressionMatch block =
        QRegularExpression(QStringLiteral("^param\\((.*?)^\\)"),
                           QRegularExpression::MultilineOption |
                               QRegularExpression::DotMatchesEverythingOption)
            .match(text);
    QStringList names;
    if (!block.hasMatch())
        return names;
    static const QRegularExpression variable(QStringLiteral("\\[string\\]\\$(\\w+)"));
    for (auto it = variable.globalMatch(block.captured(1)); it.hasNext();)
        names.append(it.next().captured(1));
    return names;
}

QString access_list(const QString &text)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^\\$PurloAccessList = '([^']+)'$"),
                           QRegularExpression::MultilineOption)
            .match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

#ifndef Q_OS_WIN
// The grammar check's report for each file (see ps_grammar_check.cjs).
QJsonArray parse_reports(const QStringList &files, QString *failure)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const QString grammar = QStringLiteral(PURLO_PS_GRAMMAR_DIR);
    if (node.isEmpty() || !QFile::exists(grammar + "/tree-sitter-powershell.wasm")) {
        *failure = "node or the PowerShell grammar is missing; scripts/setup.sh installs both";
        return {};
    }
    QProcess p;
    p.start(node,
            QStringList{QStringLiteral(PURLO_TEST_SOURCE_DIR "/ps_grammar_check.cjs"), grammar} +
                files);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *failure = "the grammar check failed: " + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

TEST(Update_WindowsInstallScripts, ParseWithAPowerShellGrammarAndWriteNoFileThroughRedirection)
{
    QStringList files;
    for (const char *name : kScripts)
        files.append(script_path(name));
    QString failure;
    const QJsonArray reports = parse_reports(files, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(reports.size(), files.size());
    for (const QJsonValue &value : reports) {
        const QJsonObject report = value.toObject();
        SCOPED_TRACE(report["script"].toString().toStdString());
        EXPECT_EQ(report["problems"].toArray(), QJsonArray());
        // ">" and Out-File write UTF-16 in Windows PowerShell.
        EXPECT_EQ(report["redirections"].toArray(), QJsonArray());
        for (const QJsonValue &command : report["commands"].toArray())
            EXPECT_FALSE(QStringList({"Out-File", "Set-Content", "Add-Content", "Tee-Object",
                                      "Start-Transcript"})
                             .contains(command.toString(), Qt::CaseInsensitive))
                << command.toString().toStdString();
        EXPECT_EQ(report["parameters"].toArray(),
                  QJsonArray({"LogFile", "ProgressFile", "DoneFile"}));
    }
}

// The check itself finds what a mistyped script holds.
TEST(Update_WindowsInstallScripts, TheGrammarCheckFindsBrokenScripts)
{
    struct Case
    {
        const char *what;
        QByteArray text;
        bool problem;
        int redirections;
    };
    const Case cases[] = {
        {"unclosed block", "function f {\n  Write-Log 'x'\n", true, 0},
        {"operator without operand", "if ($a -eq) { }\n", true, 0},
        {"unclosed string", "$x = 'abc\n", true, 0},
        {"a file redirection", "'x' > $LogFile\n'y' >> a.txt\n", false, 2},
        {"merging only", "& cmd 2>&1\n", false, 0},
    };
    TempDir dir;
    QStringList files;
    for (const Case &c : cases)
        files.append(dir.write(QString::fromLatin1(c.what).replace(' ', '_') + ".ps1", c.text));
    QString failure;
    const QJsonArray reports = parse_reports(files, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(reports.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const QJsonObject report = reports[int(i)].toObject();
        EXPECT_EQ(!report["problems"].toArray().isEmpty(), cases[i].problem);
        EXPECT_EQ(report["redirections"].toArray().size(), cases[i].redirections);
    }
}
#endif

TEST(Update_WindowsInstallScripts, ReportInUtf8WithTheDoneAndProgressLines)
{
    for (const char *name : kScripts) {
        SCOPED_TRACE(name);
        const QString text = script_text(name);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(declared_parameters(text), QStringList({"LogFile", "ProgressFile", "DoneFile"}));
        EXPECT_TRUE(text.contains("$Utf8 = New-Object System.Text.UTF8Encoding($false)"));
        // Every file the script writes goes through that encoding.
        static const QRegularExpression write(
            QStringLiteral("\\[System\\.IO\\.File\\]::(WriteAllText|AppendAllText)\\(([^\\n]*)"));
        int writes = 0;
        for (auto it = write.globalMatch(text); it.hasNext(); ++writes)
            EXPECT_TRUE(it.next().captured(2).endsWith(", $Utf8)"));
        EXPECT_GE(writes, 2);
        QString code;
        for (const QString &line : text.split(u'\n'))
            if (!line.trimmed().startsWith(u'#'))
                code += line + u'\n';
        EXPECT_FALSE(code.contains("Out-File", Qt::CaseInsensitive));
        EXPECT_TRUE(text.contains("Write-Whole $ProgressFile \"$Percent|$Message`r`n\""));
        EXPECT_TRUE(text.contains("Write-Whole $DoneFile \"$Code|$Message`r`n\""));
        EXPECT_TRUE(text.contains("exit $Code"));
        EXPECT_TRUE(text.trimmed().endsWith("Exit-Install 0 ''"));
        EXPECT_TRUE(text.contains("never run on Windows"));
        // Fetched over https only, checked against the digest beside it.
        EXPECT_TRUE(text.contains("Get-PublishedDigest \"$url.sha256\""));
        EXPECT_TRUE(text.contains("Get-FileHash -LiteralPath $archive -Algorithm SHA256"));
        EXPECT_TRUE(text.contains("$request.AllowAutoRedirect = $false"));
#ifdef Q_OS_WIN
        EXPECT_FALSE(text.contains("@PURLO_WEB_HOST@"));
#endif
    }
}

TEST(Update_WindowsInstallScripts, LeaveTheirPartsWherePurloLooks)
{
    const QString speech = script_text("install_whisperx.ps1");
    for (const char *piece :
         {"$root = Join-Path $programData 'Purlo'", "$runtime = Join-Path $root 'python'",
          "$python = Join-Path $runtime 'python.exe'",
          "$whisperx = Join-Path (Join-Path $runtime 'Scripts') 'whisperx.exe'",
          "'--upgrade', 'faster-whisper'", "'--upgrade', 'whisperx'",
          "@('-c', 'import faster_whisper')"})
        EXPECT_TRUE(speech.contains(piece)) << piece;

    const QString pack = script_text("install_additional_features.ps1");
    for (const char *piece : {"$root = Join-Path $programData 'Purlo'",
                              "$final = Join-Path $root 'additional_features'",
                              "'site-packages\\cv2\\purlo_vision.dll'",
                              "'site-packages\\onnxruntime\\capi\\onnxruntime.dll'",
                              "Join-Path $Pack 'models\\auto_nudity_detector'", "-Filter '*.onnx'",
                              "Join-Path $Pack 'install-state.json'", "version      = $version"})
        EXPECT_TRUE(pack.contains(piece)) << piece;
#ifdef Q_OS_WIN
    // The same places as Purlo's own lookups compute them.
    const QDir root(_programdata_purlo_root());
    EXPECT_EQ(root.relativeFilePath(_wordlevel_python_exe()), "python/python.exe");
    EXPECT_EQ(root.relativeFilePath(_wordlevel_whisperx_exe()), "python/Scripts/whisperx.exe");
    for (const OptionalModuleEntry &entry : _optional_module_table())
        EXPECT_TRUE(
            pack.contains("'site-packages\\" + QDir::toNativeSeparators(entry.relative_path) + "'"))
            << entry.relative_path.toStdString();
#endif
}

// Both give %ProgramData%\Purlo the same protected list before anything is
// fetched into it, and take the system's own icacls.exe.
TEST(Update_WindowsInstallScripts, ProtectThePurloFolderFirst)
{
    for (const char *name : kScripts) {
        SCOPED_TRACE(name);
        const QString text = script_text(name);
        EXPECT_EQ(access_list(text),
                  "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
        EXPECT_TRUE(text.contains("$security.SetSecurityDescriptorSddlForm($PurloAccessList)"));
        EXPECT_TRUE(text.contains("return Join-Path (Join-Path $env:SystemRoot 'System32') $Name"));
        EXPECT_TRUE(text.contains("$icacls = Get-SystemTool 'icacls.exe'"));
        EXPECT_TRUE(text.contains(
            "Invoke-Logged $icacls @($Folder, '/setowner', '*S-1-5-32-544', '/T', '/C', '/Q')"));
        EXPECT_TRUE(text.contains(
            "Invoke-Logged $icacls @((Join-Path $Folder '*'), '/reset', '/T', '/C', '/Q')"));
        const qsizetype protect = text.indexOf("    Protect-PurloFolder $root\n");
        ASSERT_GE(protect, 0);
        EXPECT_LT(protect, text.indexOf("Get-PublishedDigest \"$url.sha256\"", protect - 2000));
        EXPECT_GT(protect, text.indexOf("CreateDirectory($root)"));
    }
}

#ifdef Q_OS_WIN
// The command line helper builds binds to the script's own parameters: each
// "-Name" after the script is one the script declares, with its value.
TEST(Update_WindowsInstallScripts, HelperCommandLineBindsToTheScriptParameters)
{
    for (const char *name : kScripts) {
        SCOPED_TRACE(name);
        TempDir dir;
        const QString record = dir.file("words.txt");
        const QString log = dir.file("report dir/i.log"), progress = dir.file("report dir/p.txt"),
                      done = dir.file("report dir/d.txt");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString bin = qEnvironmentVariable("PURLO_TEST_BUILD_BIN");
        env.insert("PATH", QDir::toNativeSeparators(QDir(bin).filePath("stand-in-powershell")) +
                               ";" + env.value("PATH"));
        env.insert("RECORD_FILE", record);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QDir(bin).filePath("helper"),
                {"--run-powershell-script", script_path(name), "--log-file", log, "--progress-file",
                 progress, "--done-file", done});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0);
        QFile f(record);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList words = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        const QStringList declared = declared_parameters(script_text(name));
        ASSERT_EQ(words.size(), 6);
        QStringList given;
        for (int i = 0; i < words.size(); i += 2) {
            ASSERT_TRUE(words[i].startsWith('-'));
            given.append(words[i].mid(1));
        }
        EXPECT_EQ(given, declared);
        EXPECT_EQ(words[1], log);
        EXPECT_EQ(words[3], progress);
        EXPECT_EQ(words[5], done);
    }
}
#endif

} // namespace
} // namespace purlo
