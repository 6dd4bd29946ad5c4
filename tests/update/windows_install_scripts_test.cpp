// The Windows installer scripts, checked without PowerShell: parsed with a
// PowerShell grammar, read against what Purlo and helper rely on, and started
// by the built helper with the stand-in powershell.exe.

#include "system_powershell.h"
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
// What both scripts share, dot-sourced from beside them.
const char *const kModule = "install_common.ps1";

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

// The script with the shared module it dot-sources, as PowerShell sees it.
QString script_with_module(const QString &name)
{
    return script_text(kModule) + u'\n' + script_text(name);
}

// The text of `function Name(...) { ... }`, up to the closing brace at the
// start of a line.
QString function_body(const QString &text, const QString &name)
{
    const qsizetype start = text.indexOf("\nfunction " + name + "(");
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf("\n}\n", start);
    return end < 0 ? QString() : text.mid(start, end - start + 3);
}

// What runs at the top level, after the last function.
QString main_body(const QString &text)
{
    const qsizetype last = text.lastIndexOf("\nfunction ");
    const qsizetype end = last < 0 ? 0 : text.indexOf("\n}\n", last);
    return end < 0 ? text : text.mid(end + 3);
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
    // Baseline code only: optimising the 1 MB grammar's WebAssembly takes
    // Node 20 minutes on a busy machine and gives the same report.
    p.start(node,
            QStringList{QStringLiteral("--liftoff-only"),
                        QStringLiteral(PURLO_TEST_SOURCE_DIR "/ps_grammar_check.cjs"), grammar} +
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
    files.append(script_path(kModule));
    QString failure;
    const QJsonArray reports = parse_reports(files, &failure);
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    ASSERT_EQ(reports.size(), files.size());
    for (const QJsonValue &value : reports) {
        const QJsonObject report = value.toObject();
        const bool module = report["script"].toString().endsWith(kModule);
        SCOPED_TRACE(report["script"].toString().toStdString());
        EXPECT_EQ(report["problems"].toArray(), QJsonArray());
        // A catch that does nothing hid every failed progress line; $null
        // reaches a .NET string parameter as "".
        EXPECT_EQ(report["emptyCatches"].toArray(), QJsonArray());
        EXPECT_EQ(report["nullArguments"].toArray(), QJsonArray());
        // ">" and Out-File write UTF-16 in Windows PowerShell.
        EXPECT_EQ(report["redirections"].toArray(), QJsonArray());
        for (const QJsonValue &command : report["commands"].toArray())
            EXPECT_FALSE(QStringList({"Out-File", "Set-Content", "Add-Content", "Tee-Object",
                                      "Start-Transcript"})
                             .contains(command.toString(), Qt::CaseInsensitive))
                << command.toString().toStdString();
        EXPECT_EQ(report["parameters"].toArray(),
                  module ? QJsonArray() : QJsonArray({"LogFile", "ProgressFile", "DoneFile"}));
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
        int empty_catches = 0;
        int null_arguments = 0;
    };
    const Case cases[] = {
        {"unclosed block", "function f {\n  Write-Log 'x'\n", true, 0},
        {"operator without operand", "if ($a -eq) { }\n", true, 0},
        {"unclosed string", "$x = 'abc\n", true, 0},
        {"a file redirection", "'x' > $LogFile\n'y' >> a.txt\n", false, 2},
        {"merging only", "& cmd 2>&1\n", false, 0},
        {"empty catches", "try { f } catch { }\ntry { f } catch [System.Exception] {\n  # no\n}\n",
         false, 0, 2},
        {"a catch that logs", "try { f } catch { Write-Log $_ }\n", false, 0, 0},
        {"null to a method",
         "[System.IO.File]::Replace($tmp, $Path, $null)\n$x.Go($NULL)\nif ($null -eq $a) { }\n",
         false, 0, 0, 2},
        {"no backup asked for", "[System.IO.File]::Replace($tmp, $Path, [NullString]::Value)\n",
         false, 0},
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
        EXPECT_EQ(report["emptyCatches"].toArray().size(), cases[i].empty_catches);
        EXPECT_EQ(report["nullArguments"].toArray().size(), cases[i].null_arguments);
    }
}
#endif

TEST(Update_WindowsInstallScripts, ReportInUtf8WithTheDoneAndProgressLines)
{
    for (const char *name : kScripts) {
        SCOPED_TRACE(name);
        const QString own = script_text(name);
        ASSERT_FALSE(own.isEmpty());
        const QString text = script_with_module(name);
        ASSERT_GT(text.size(), own.size() + 1);
        EXPECT_EQ(declared_parameters(own), QStringList({"LogFile", "ProgressFile", "DoneFile"}));
        // The shared part is read in before anything runs.
        EXPECT_TRUE(own.contains("Set-StrictMode -Version 2.0\n"
                                 ". (Join-Path $PSScriptRoot 'install_common.ps1')\n"));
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
        EXPECT_TRUE(own.contains("never run on Windows"));
        // Fetched over https only, checked against the digest beside it.
        EXPECT_TRUE(text.contains("$digest = Get-PublishedDigest \"$Url.sha256\" $Noun"));
        EXPECT_TRUE(text.contains("Get-FileHash -LiteralPath $Archive -Algorithm SHA256"));
        EXPECT_TRUE(text.contains("$request.AllowAutoRedirect = $false"));
#ifdef Q_OS_WIN
        EXPECT_FALSE(text.contains("@PURLO_WEB_HOST@"));
#endif
    }
}

// Windows PowerShell hands $null to File.Replace's backup name as "", which it
// refuses: every progress line after the first threw, and a catch that did
// nothing hid it. The same checks as the grammar's, over the text, so they
// hold where the grammar does not run.
TEST(Update_WindowsInstallScripts, WriteEveryProgressLineAndHideNoFailure)
{
    const QString module = script_text(kModule);
    const QString whole = function_body(module, "Write-Whole");
    ASSERT_FALSE(whole.isEmpty());
    EXPECT_TRUE(whole.contains("[System.IO.File]::Replace($tmp, $Path, [NullString]::Value)"));
    static const QRegularExpression null_argument(QStringLiteral("[(,]\\s*\\$null\\s*[,)]"),
                                                  QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression empty_catch(
        QStringLiteral("catch(\\s*\\[[^\\]]*\\])?\\s*\\{(\\s*#[^\\n]*)*\\s*\\}"));
    for (const char *name : {kScripts[0], kScripts[1], kModule}) {
        SCOPED_TRACE(name);
        const QString text = script_text(name);
        ASSERT_FALSE(text.isEmpty());
        EXPECT_FALSE(null_argument.match(text).hasMatch())
            << null_argument.match(text).captured(0).toStdString();
        EXPECT_FALSE(empty_catch.match(text).hasMatch())
            << empty_catch.match(text).captured(0).toStdString();
    }
    // A progress line that cannot be written is logged, and the next one tries again.
    const QString line = function_body(module, "Write-ProgressLine");
    EXPECT_TRUE(line.contains("Write-Log \"The progress file could not be written: "));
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

// Positions of `pieces` in `text`, each searched from the one before; -1
// once one is missing or comes out of order.
std::vector<qsizetype> in_order(const QString &text, const QStringList &pieces)
{
    std::vector<qsizetype> at;
    qsizetype from = 0;
    for (const QString &piece : pieces) {
        const qsizetype i = from < 0 ? -1 : text.indexOf(piece, from);
        at.push_back(i);
        from = i < 0 ? -1 : i + piece.size();
    }
    return at;
}

void expect_in_order(const QString &text, const QStringList &pieces)
{
    const std::vector<qsizetype> at = in_order(text, pieces);
    for (size_t i = 0; i < at.size(); ++i)
        EXPECT_GE(at[i], 0) << "missing or out of order: " << pieces[int(i)].toStdString();
}

// A stock ProgramData lets every user make %ProgramData%\Purlo and fill it.
// The folder itself is closed to others first (its own owner and list, no
// /T), then what it holds is kept only when the whole tree already has the
// protected owner and list, else set aside beside it; only then is the rest
// reset to the protected list. The system's own icacls.exe does it.
TEST(Update_WindowsInstallScripts, SetAsideWhatIsThereThenProtectThePurloFolder)
{
    const QString module = script_text(kModule);
    EXPECT_EQ(access_list(module),
              "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    EXPECT_TRUE(module.contains("return Join-Path (Join-Path $env:SystemRoot 'System32') $Name"));

    const QString lock = function_body(module, "Lock-PurloFolder");
    expect_in_order(lock, {"$icacls = Get-SystemTool 'icacls.exe'",
                           "Invoke-Logged $icacls @($Folder, '/setowner', \"*$AdministratorsSid\", "
                           "'/C', '/Q')",
                           "$security.SetSecurityDescriptorSddlForm($PurloAccessList,\n"
                     "        [System.Security.AccessControl.AccessControlSections]::Access)",
                           "(Get-Item -LiteralPath $Folder -Force).SetAccessControl($security)"});
    // Ownership of what lies below is never handed over: that blessed it.
    EXPECT_FALSE(module.contains("'/setowner', '*S-1-5-32-544', '/T'"));

    const QString protect = function_body(module, "Protect-PurloFolder");
    expect_in_order(protect,
                    {"Move-Checked $Folder \"$Aside.link\"", "Lock-PurloFolder $Folder",
                     "if (Test-ReparsePoint (Get-Item -LiteralPath $Folder -Force))",
                     "if (-not (Test-ProtectedBelow $Folder))", "Move-Aside $Folder $Aside",
                     "Invoke-Logged $icacls @((Join-Path $Folder '*'), '/reset', '/T', "
                     "'/C', '/Q')"});

    // Kept only what Administrators or SYSTEM own, with no list of its own,
    // inheriting, and no link; an unreadable list counts as another's.
    const QString below = function_body(module, "Test-ProtectedBelow");
    for (const char *piece :
         {"if (Test-ReparsePoint $entry) { return $false }", "$AdministratorsSid", "$SystemSid",
          "if ($acl.AreAccessRulesProtected) { return $false }",
          "$acl.GetAccessRules($true, $false, [System.Security.Principal.SecurityIdentifier])",
          "if ($own.Count -gt 0) { return $false }", "-not (Test-ProtectedBelow $entry.FullName)"})
        EXPECT_TRUE(below.contains(piece)) << piece;
    EXPECT_TRUE(module.contains("$AdministratorsSid = 'S-1-5-32-544'"));
    EXPECT_TRUE(module.contains("$SystemSid = 'S-1-5-18'"));
    const QString aside = function_body(module, "Move-Aside");
    expect_in_order(aside, {"New-FreshFolder $Aside", "foreach ($entry in $entries)",
                            "Move-Checked $entry.FullName (Join-Path $Aside $entry.Name)"});

    for (const char *name : kScripts) {
        SCOPED_TRACE(name);
        const QString body = main_body(script_text(name));
        // Set aside beside the Purlo folder, under a name Purlo never loads.
        EXPECT_TRUE(body.contains("Protect-PurloFolder $root (Join-Path $programData "
                                  "\"Purlo.set-aside-$stamp\")"));
        // Set aside and protect, then download into fresh folders, then
        // check, then move in.
        const bool speech = QString(name) == kScripts[0];
        const QString folder = speech ? "python" : "additional_features";
        QStringList order{"Protect-PurloFolder $root",
                          "$download = Join-Path $root \"." + folder + ".download-$stamp\"",
                          "New-FreshFolder $download",
                          "New-FreshFolder $staging",
                          "Get-VerifiedArchive $url $archive",
                          speech ? "Expand-Checked $archive $staging 'runtime'"
                                 : "Expand-Checked $archive $staging 'pack'",
                          speech ? "if (-not (Test-Python (Join-Path $staging 'python.exe')))"
                                 : "Assert-PackLayout $staging",
                          speech ? "Install-Staged $staging $runtime"
                                 : "Install-Staged $staging $final"};
        expect_in_order(body, order);
    }
}

// No python.exe found in the Purlo folder is run (a planted one, or its
// sitecustomize.py, would run as administrator): only the one this run
// fetched, checked and unpacked, first in its staging folder, then moved in.
TEST(Update_WindowsInstallScripts, RunNoPythonThisRunDidNotFetchAndCheck)
{
    const QString text = script_text(kScripts[0]);
    const QString body = main_body(text);
    const qsizetype checked = body.indexOf("Get-VerifiedArchive $url $archive");
    const qsizetype moved_in = body.indexOf("Install-Staged $staging $runtime");
    ASSERT_GE(checked, 0);
    ASSERT_GT(moved_in, checked);
    // Every run of a python: before the move, only the staged one.
    static const QRegularExpression runs(QStringLiteral(
        "(Test-Python|Invoke-Logged) (\\$python|\\(Join-Path \\$staging 'python\\.exe'\\))"));
    int before = 0, after = 0;
    for (auto it = runs.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() < moved_in) {
            EXPECT_GT(m.capturedStart(), checked) << m.captured(0).toStdString();
            EXPECT_EQ(m.captured(2), "(Join-Path $staging 'python.exe')");
            ++before;
        } else {
            EXPECT_EQ(m.captured(2), "$python");
            ++after;
        }
    }
    EXPECT_EQ(before, 1);
    EXPECT_GE(after, 5);
    // Nothing else starts a program, and the runtime is fetched every time.
    EXPECT_EQ(body.count("Invoke-Logged "), after);
    EXPECT_EQ(body.count("Test-Python "), 1);
    EXPECT_FALSE(body.contains("if (-not (Test-Python $python))"));
    EXPECT_TRUE(text.contains("function Test-Python([string]$Python)"));
}

// Each removal and move is confirmed before the next step: a python folder
// that could not be removed once took the new runtime inside it.
TEST(Update_WindowsInstallScripts, ConfirmEveryRemovalAndMove)
{
    const QString module = script_text(kModule);
    const QString move = function_body(module, "Move-Checked");
    expect_in_order(move,
                    {"if (Test-Entry $To) { throw", "[System.IO.Directory]::Move($From, $To)", "[System.IO.File]::Move($From, $To)",
                     "if ((Test-Entry $From) -or -not (Test-Entry $To)) { throw"});
    const QString remove = function_body(module, "Remove-Checked");
    expect_in_order(remove, {"[System.IO.Directory]::Delete($Path, $true)",
                             "[System.IO.File]::Delete($Path)",
                             "if (Test-Entry $Path) { throw \"Could not remove $Path.\" }"});
    const QString fresh = function_body(module, "New-FreshFolder");
    expect_in_order(fresh, {"if (Test-Entry $Folder) { throw", "CreateDirectory($Folder)",
                            "if (-not [System.IO.Directory]::Exists($Folder)) { throw"});
    const QString staged = function_body(module, "Install-Staged");
    expect_in_order(staged, {"Move-Checked $Final $Old", "Move-Checked $Staging $Final",
                             "if ($moved) { Move-Checked $Old $Final }", "throw",
                             "if ($moved) { Remove-Leftover $Old }"});
    for (const char *name : {kScripts[0], kScripts[1], kModule}) {
        SCOPED_TRACE(name);
        const QString text = script_text(name);
        // The only move, removal and delete calls are the checked ones.
        EXPECT_EQ(text.count("Move-Item"), 0);
        EXPECT_EQ(text.count("::Move($From, $To)"), name == QString(kModule) ? 2 : 0);
        EXPECT_EQ(text.count("Remove-Item"), 0);
        EXPECT_EQ(text.count("Rename-Item"), 0);
        EXPECT_EQ(text.count("::Delete("), name == QString(kModule) ? 2 : 0);
        EXPECT_FALSE(text.contains("Remove-Folder"));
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
        // The helper starts PowerShell from the system folder: the stand-in there.
        ASSERT_TRUE(test::place_stand_in_powershell());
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
