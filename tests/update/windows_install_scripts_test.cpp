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
// How each script reads that part: as text, since a dot-sourced path is a
// wildcard pattern and a "[" in the program folder's name changes it.
const char *const kDotSource = ". ([ScriptBlock]::Create([System.IO.File]::ReadAllText((Join-Path "
                               "$PSScriptRoot 'install_common.ps1'))))\n";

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
        EXPECT_TRUE(own.contains("Set-StrictMode -Version 2.0\n"));
        EXPECT_LT(own.indexOf("Set-StrictMode -Version 2.0\n"), own.indexOf(kDotSource));
        EXPECT_TRUE(text.contains("$Utf8 = New-Object System.Text.UTF8Encoding($false)"));
        // Every file the script writes goes through that encoding.
        static const QRegularExpression write(
            QStringLiteral("\\[System\\.IO\\.File\\]::(WriteAllText|AppendAllText)\\(([^\\n]*)"));
        for (auto it = write.globalMatch(text); it.hasNext();)
            EXPECT_TRUE(it.next().captured(2).endsWith(", $Utf8)"));
        // The report files: one writer, in that encoding.
        EXPECT_TRUE(
            function_body(text, "Write-ReportFile").contains("$bytes = $Utf8.GetBytes($Text)"));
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
        // Fetched over https only, checked against the digest built in.
        EXPECT_TRUE(text.contains("Get-FileHash -LiteralPath $Archive -Algorithm SHA256"));
        EXPECT_TRUE(text.contains("$request.AllowAutoRedirect = $false"));
#ifdef Q_OS_WIN
        EXPECT_FALSE(text.contains("@PURLO_"));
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
    // Renamed over the old file, whose folder is held meanwhile.
    expect_in_order(whole, {"$folder = Open-Checked ([System.IO.Path]::GetDirectoryName($Path))",
                            "Write-ReportFile $tmp $Text $false",
                            "[Purlo.Native]::MoveFileEx($tmp, $Path, 1)", "$folder.Dispose()"});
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
          "$PackageList = Join-Path $PSScriptRoot 'speech_packages.txt'",
          "@('-c', 'import whisperx, faster_whisper, torch')"})
        EXPECT_TRUE(speech.contains(piece)) << piece;

    const QString pack = script_text("install_additional_features.ps1");
    for (const char *piece :
         {"$root = Join-Path $programData 'Purlo'",
          "$final = Join-Path $root 'additional_features'",
          "'site-packages\\cv2\\purlo_vision.dll'",
          "'site-packages\\onnxruntime\\capi\\onnxruntime.dll'",
          "Join-Path $Pack 'models\\auto_nudity_detector'", "-Filter '*.onnx'",
          "Join-Path $Pack 'install-state.json'", "version      = $PackVersion"})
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

// What the speech script runs at the top level.
QString speech_body()
{
    return main_body(script_text(kScripts[0]));
}

// The text from `from` to the next line that is exactly `end` (both kept).
QString span(const QString &text, const QString &from, const QString &end)
{
    const qsizetype start = text.indexOf(from);
    if (start < 0)
        return {};
    const qsizetype stop = text.indexOf("\n" + end + "\n", start);
    return stop < 0 ? QString() : text.mid(start, stop + end.size() + 2 - start);
}

// A stock ProgramData lets every user make %ProgramData%\Purlo, and a folder
// another user made can be held open with the right to change its list,
// turned into a junction between a check and a change, or made to refuse
// administrators. So nothing is given a list or an owner by path: a Purlo
// that is not already a real folder with the protected owner and list is
// renamed aside whole, and a new one is made with its list given at creation
// under a name nobody can guess, then renamed in (which fails when the name
// was taken meanwhile).
TEST(Update_WindowsInstallScripts, SetAsideAPurloNotOwnedByAdministratorsAndMakeItAnew)
{
    const QString module = script_text(kModule);
    EXPECT_EQ(access_list(module),
              "O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
    EXPECT_TRUE(module.contains("$AdministratorsSid = 'S-1-5-32-544'"));
    EXPECT_TRUE(module.contains("$SystemSid = 'S-1-5-18'"));

    const QString protect = function_body(module, "Protect-PurloFolder");
    expect_in_order(protect,
                    {"if ((Test-Entry $Folder) -and -not (Test-PurloFolderProtected $Folder)) {",
                     "Move-Checked $Folder $Aside", "if (-not (Test-Entry $Folder)) {",
                     "New-PurloFolder $Folder", "if (-not (Test-PurloFolderProtected $Folder)) {",
                     "throw", "if ((Test-ProtectedEntry $entry) -eq $false) {",
                     "Move-Checked $entry.FullName (Join-Path $Aside $entry.Name)"});

    // Judged on a handle held without delete sharing: what is judged is what
    // stands under the name. Exactly the protected list, and its owner.
    const QString judged = function_body(module, "Test-PurloFolderProtected");
    expect_in_order(judged,
                    {"Open-Itself $Folder $FileReadAttributes $ShareReadWrite $OpenExisting",
                     "Get-HandleInformation $handle $Folder",
                     "(Test-PlantedEntry $information) -or ($information.Attributes -band "
                     "$DirectoryFlag) -eq 0",
                     "if (-not (Test-OwnedByAdministrators $acl) -or -not "
                     "$acl.AreAccessRulesProtected) {",
                     "$found = (Get-RuleTexts $acl) -join ';'",
                     "return $found -eq ((Get-RuleTexts (New-PurloSecurity)) -join ';')",
                     "$handle.Dispose()"});
    EXPECT_TRUE(module.contains("$ShareReadWrite = 3\n"));
    EXPECT_TRUE(module.contains("$OpenItself = 0x02200000\n"));
    const QString owner = function_body(module, "Test-OwnedByAdministrators");
    EXPECT_TRUE(
        owner.contains("$owner.Value -eq $AdministratorsSid -or $owner.Value -eq $SystemSid"));
    EXPECT_TRUE(function_body(module, "New-PurloSecurity")
                    .contains("$security.SetSecurityDescriptorSddlForm($PurloAccessList)"));

    const QString fresh = function_body(module, "New-PurloFolder");
    expect_in_order(fresh, {"\"Purlo.new-$(New-RunStamp)\"", "if (Test-Entry $fresh) { throw",
                            "[System.IO.Directory]::CreateDirectory($fresh, (New-PurloSecurity))",
                            "if (-not (Test-PurloFolderProtected $fresh)) {",
                            "Move-Checked $fresh $Folder"});
    EXPECT_TRUE(function_body(module, "New-RunStamp").contains("[Guid]::NewGuid()"));

    // A link, a junction or a file with a second name (a hard link to a file
    // of somebody else's choosing) counts as planted, below the folder too.
    const QString planted = function_body(module, "Test-PlantedEntry");
    EXPECT_TRUE(planted.contains("($Information.Attributes -band $ReparsePointFlag) -ne 0"));
    EXPECT_TRUE(planted.contains("$Information.Links -ne 1"));
    const QString entry = function_body(module, "Test-ProtectedEntry");
    expect_in_order(entry, {"$information = Get-EntryInformation $Entry.FullName",
                            "if (Test-PlantedEntry $information) { return $false }",
                            "if (-not (Test-OwnedByAdministrators $acl)) { return $false }",
                            "if ($acl.AreAccessRulesProtected) { return $false }",
                            "if ($own.Count -gt 0) { return $false }",
                            "return Test-ProtectedBelow $Entry.FullName"});

    // Nothing is given an owner or a list by path, anywhere.
    for (const char *name : {kScripts[0], kScripts[1], kModule}) {
        SCOPED_TRACE(name);
        const QString text = script_text(name);
        for (const char *piece : {"SetAccessControl", "icacls", "takeown", "Set-Acl", "SetOwner",
                                  "/setowner", "/reset"})
            EXPECT_FALSE(text.contains(piece, Qt::CaseInsensitive)) << piece;
        // Directory.CreateDirectory only with the list, or inside the
        // protected folder (New-FreshFolder, Expand-Checked).
        EXPECT_EQ(text.count("CreateDirectory("), name == QString(kModule) ? 4 : 0);
    }
    EXPECT_TRUE(function_body(module, "New-FreshFolder").contains("CreateDirectory($Folder)"));

    for (const char *name : kScripts) {
        SCOPED_TRACE(name);
        const QString body = main_body(script_text(name));
        const bool speech = QString(name) == kScripts[0];
        const QString folder = speech ? "python" : "additional_features";
        // Set aside beside the Purlo folder, under a name Purlo never loads;
        // protected first, then fresh folders inside it.
        expect_in_order(
            body, {"$stamp = New-RunStamp",
                   "Protect-PurloFolder $root (Join-Path $programData "
                   "\"Purlo.set-aside-$stamp\")",
                   "$download = Join-Path $root \"." + folder + ".download-$stamp\"",
                   "New-FreshFolder $download", "New-FreshFolder $staging",
                   "Get-VerifiedArchive $url $archive",
                   speech ? "Expand-Checked $archive $staging 'runtime'"
                          : "Expand-Checked $archive $staging 'pack'",
                   speech ? "if (-not (Test-Python (Join-Path $staging 'python.exe')))"
                          : "Assert-PackLayout $staging",
                   speech ? "Install-Staged $staging $runtime" : "Install-Staged $staging $final"});
    }
}

// pip reads %ProgramData%\pip\pip.ini, which any user may create, and the
// whole inherited environment reached every run: another user chose the
// wheels installed as administrator. Every python run goes through one
// function that shuts that off, isolates the interpreter, works inside the
// protected folder and ends a run that takes too long.
TEST(Update_WindowsInstallScripts, RunEveryPythonIsolatedWithPipConfigurationShutOff)
{
    const QString module = script_text(kModule);
    const QString run = function_body(module, "Invoke-Python");
    ASSERT_FALSE(run.isEmpty());
    EXPECT_TRUE(run.contains("$info.Arguments = (@(@('-I', '-X', 'utf8') + $Words | "));
    EXPECT_TRUE(run.contains("$info.WorkingDirectory = $WorkFolder"));
    EXPECT_TRUE(run.contains("$info.UseShellExecute = $false"));
    // Nothing inherited: the caller's proxy, certificate bundle or PATH
    // chose where the elevated pip fetched from and what it trusted.
    expect_in_order(
        run, {"$environment = $info.EnvironmentVariables", "$environment.Clear()",
              "$environment['PATH'] = \"$folder;$(Join-Path $folder 'Scripts');$system\"",
              "$environment['PIP_CONFIG_FILE'] = 'nul'",
              "foreach ($name in @('TEMP', 'TMP', 'USERPROFILE', 'APPDATA', 'LOCALAPPDATA')) {",
              "$environment[$name] = $WorkFolder", "[System.Diagnostics.Process]::Start($info)",
              "if (-not $process.WaitForExit($Minutes * 60000)) {", "$process.Kill()", "throw"});
    EXPECT_TRUE(run.contains("$system = [Environment]::SystemDirectory\n"));
    EXPECT_TRUE(run.contains("$folder = [System.IO.Path]::GetDirectoryName($Python)\n"));
    // Every variable set after the clearing is one of these, each from the
    // system, the interpreter's folder or the work folder.
    static const QRegularExpression set(QStringLiteral("\\$environment\\[('?)(\\$?\\w+)'?\\] ="));
    QStringList names;
    for (auto it = set.globalMatch(run); it.hasNext();)
        names << it.next().captured(2);
    EXPECT_EQ(names,
              QStringList({"SystemRoot", "windir", "SystemDrive", "PATHEXT", "NUMBER_OF_PROCESSORS",
                           "PROCESSOR_ARCHITECTURE", "PATH", "PIP_CONFIG_FILE", "$name"}));
    for (const char *piece : {"PROXY", "CA_BUNDLE", "SSL_CERT", "$env:", "GetEnvironmentVariable",
                              "['PYTHON", ".Remove("})
        EXPECT_FALSE(run.contains(piece, Qt::CaseInsensitive)) << piece;

    const QString speech = script_text(kScripts[0]);
    EXPECT_TRUE(speech.contains("$PipFlags = @('--isolated', '--no-input', '--no-cache-dir', "
                                "'--disable-pip-version-check')\n"));
    EXPECT_TRUE(function_body(speech, "Invoke-Pip")
                    .contains("return Invoke-Python $python (@('-m', 'pip') + $PipFlags + $Words) "
                              "$work $Minutes"));
    EXPECT_EQ(speech.count("'-m', 'pip'"), 1);
    EXPECT_FALSE(speech.contains("'pip', 'install'"));
    // The working folder lies in the protected folder and is made before any run.
    const QString body = speech_body();
    expect_in_order(body,
                    {"Protect-PurloFolder $root", "$work = Join-Path $root \".python.work-$stamp\"",
                     "New-FreshFolder $work", "Test-Python "});
    // Every run: the python this run fetched, its words, that folder, a limit.
    static const QRegularExpression call(QStringLiteral(
        "Invoke-Python (\\$python|\\$Python) (@\\([^\\n]*\\)|\\([^\\n]*\\)) \\$work (\\d+)\\)"));
    int calls = 0;
    for (auto it = call.globalMatch(speech); it.hasNext(); ++calls)
        EXPECT_GT(it.next().captured(3).toInt(), 0);
    EXPECT_EQ(calls, speech.count("Invoke-Python ") - 1); // less the one in Invoke-Pip
    EXPECT_GE(calls, 3);
    static const QRegularExpression pip(QStringLiteral("Invoke-Pip (\\S[^\\n]*?) (\\d+)\\)"));
    int pips = 0;
    for (auto it = pip.globalMatch(speech); it.hasNext(); ++pips)
        EXPECT_GT(it.next().captured(2).toInt(), 0);
    EXPECT_EQ(pips, speech.count("(Invoke-Pip "));
    EXPECT_EQ(pips, 3);

    // Nothing else starts a program.
    for (const char *name : {kScripts[0], kScripts[1], kModule}) {
        SCOPED_TRACE(name);
        const QString text = script_text(name);
        EXPECT_EQ(text.count("Process]::Start("), name == QString(kModule) ? 1 : 0);
        for (const char *piece :
             {"Start-Process", "Invoke-Expression", "Invoke-Logged", "& $python", "& $whisperx",
              "& (", "cmd.exe", "$env:SystemRoot", "$env:ProgramData", "$env:PIP", "$env:PYTHON"})
            EXPECT_FALSE(text.contains(piece, Qt::CaseInsensitive)) << piece;
    }
}

// The digest came from the archive's own host, so it caught a damaged file,
// not a changed one, and pip took whatever the index served, source
// packages too (whose setup.py runs as administrator). The digest and version
// of each archive are built in; any address, the override too, serves only
// that archive; pip installs pinned versions, wheels only.
TEST(Update_WindowsInstallScripts, InstallOnlyTheArchivesAndPackagesBuiltIn)
{
    const QString module = script_text(kModule);
    EXPECT_FALSE(module.contains(".sha256"));
    EXPECT_FALSE(module.contains("Get-PublishedDigest"));
    const QString fetch = function_body(module, "Get-VerifiedArchive");
    expect_in_order(fetch, {"[string]$Expected", "$digest = $Expected.ToLowerInvariant()",
                            "if ($digest -notmatch '^[0-9a-f]{64}$') {", "throw",
                            "Get-Https $Url $out $From $To $Label", "if ($actual -ne $digest) {",
                            "throw"});

    const QString speech = script_text(kScripts[0]);
    const QString pack = script_text(kScripts[1]);
    // The source names the build's settings; the copy the build lays out
    // holds their values (a digest, or nothing: then nothing installs).
    const auto built_in = [](const QString &text, const QString &variable, const QString &setting,
                             const QString &value) {
#ifdef Q_OS_WIN
        Q_UNUSED(setting);
        return QRegularExpression("^\\$" + variable + " = '(" + value + ")?'$",
                                  QRegularExpression::MultilineOption)
            .match(text)
            .hasMatch();
#else
        Q_UNUSED(value);
        return text.contains("$" + variable + " = '@" + setting + "@'\n");
#endif
    };
    const QString digest = QStringLiteral("[0-9a-fA-F]{64}");
    const QString version = QStringLiteral("[0-9A-Za-z.+-]+");
    EXPECT_TRUE(built_in(speech, "RuntimeDigest", "PURLO_PYTHON_RUNTIME_SHA256", digest));
    EXPECT_TRUE(built_in(speech, "RuntimeVersion", "PURLO_PYTHON_RUNTIME_VERSION", version));
    EXPECT_TRUE(built_in(pack, "PackDigest", "PURLO_ADDITIONAL_FEATURES_SHA256", digest));
    EXPECT_TRUE(built_in(pack, "PackVersion", "PURLO_ADDITIONAL_FEATURES_VERSION", version));
    EXPECT_TRUE(main_body(speech).contains(
        "Get-VerifiedArchive $url $archive $RuntimeDigest 5 30 31 'the speech runtime'"));
    EXPECT_TRUE(main_body(pack).contains(
        "$digest = Get-VerifiedArchive $url $archive $PackDigest 5 70 72 'Additional Features'"));
    // The override names only where the archive comes from.
    EXPECT_TRUE(speech.contains("$url = \"$env:PURLO_PYTHON_RUNTIME_URL\".Trim()"));
    EXPECT_TRUE(pack.contains("$url = \"$env:PURLO_ADDITIONAL_FEATURES_URL\".Trim()"));
    // The unpacked Python must be the version built in, and so must the pack.
    EXPECT_TRUE(function_body(speech, "Test-Python")
                    .contains("'%d.%d.%d' % sys.version_info[:3] == '$RuntimeVersion'"));
    EXPECT_TRUE(
        main_body(speech).contains("if ($RuntimeVersion -notmatch '^\\d+\\.\\d+\\.\\d+$') {"));
    const QString state = function_body(pack, "Write-InstallState");
    EXPECT_TRUE(state.contains("if ($packed -ne '' -and $packed -ne $PackVersion) {"));
    EXPECT_TRUE(state.contains("sha256       = $Digest"));

#ifndef Q_OS_WIN
    // The build fills them in.
    QFile cmake(QStringLiteral(PURLO_INSTALL_SCRIPTS_SOURCE_DIR "/../install_scripts.cmake"));
    ASSERT_TRUE(cmake.open(QIODevice::ReadOnly));
    const QString rules = QString::fromUtf8(cmake.readAll());
    for (const char *name :
         {"PURLO_PYTHON_RUNTIME_SHA256", "PURLO_PYTHON_RUNTIME_VERSION",
          "PURLO_ADDITIONAL_FEATURES_SHA256", "PURLO_ADDITIONAL_FEATURES_VERSION"})
        EXPECT_TRUE(rules.contains(QStringLiteral("set(%1 \"\" CACHE STRING").arg(name))) << name;
    EXPECT_TRUE(rules.contains("@ONLY"));
#endif

    // Every package the install takes comes from the pinned list beside the
    // script, each with its wheel's digest; only a list naming pip and the
    // speech packages, every line pinned and hashed, is taken.
    const QString list = function_body(speech, "Read-PackageList");
    expect_in_order(list, {"if (-not (Test-Path -LiteralPath $Path -PathType Leaf)) { throw "
                           "$Unpinned }",
                           "[System.IO.File]::ReadAllLines($Path, $Utf8)",
                           "if ($text -eq '' -or $text.StartsWith('#')) { continue }",
                           "if ($text -cnotmatch '^([A-Za-z0-9][A-Za-z0-9._-]*)==[A-Za-z0-9.+!-]+( "
                           "--hash=sha256:[0-9a-f]{64})+$') {",
                           "throw $Unpinned", "foreach ($needed in $NeededPackages) {",
                           "if ($names -notcontains $needed) { throw $Unpinned }"});
    EXPECT_TRUE(speech.contains(
        "$NeededPackages = @('pip', 'faster-whisper', 'whisperx', 'torch', 'torchaudio')\n"));
    // Read before anything is fetched or changed.
    expect_in_order(main_body(speech), {"$packages = @(Read-PackageList $PackageList)",
                                        "Protect-PurloFolder $root", "Get-VerifiedArchive"});
    const QString laid_out = script_text("speech_packages.txt");
    ASSERT_FALSE(laid_out.isEmpty()) << "the list is laid out beside the scripts";
    static const QRegularExpression line(QStringLiteral(
        "^([A-Za-z0-9][A-Za-z0-9._-]*)==([A-Za-z0-9.+!-]+)( --hash=sha256:[0-9a-f]{64})*$"));
    QStringList names;
    bool hashed = true;
    for (const QString &text : laid_out.split(u'\n')) {
        if (text.trimmed().isEmpty() || text.startsWith(u'#'))
            continue;
        const QRegularExpressionMatch m = line.match(text.trimmed());
        ASSERT_TRUE(m.hasMatch()) << text.toStdString();
        names << m.captured(1).toLower();
        hashed = hashed && !m.captured(3).isEmpty();
    }
    for (const char *name : {"pip", "faster-whisper", "whisperx", "torch", "torchaudio"})
        EXPECT_TRUE(names.contains(name)) << name;
    // The source holds no digests (they cannot be known without the index):
    // a release names its compiled list in the build, and without it the
    // list refuses.
    QFile source(QStringLiteral(PURLO_INSTALL_SCRIPTS_SOURCE_DIR "/speech_packages.txt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    if (QString::fromUtf8(source.readAll()) == laid_out) {
        EXPECT_FALSE(hashed);
    }
#ifndef Q_OS_WIN
    EXPECT_TRUE(rules.contains("set(PURLO_SPEECH_PACKAGE_LIST \"\" CACHE FILEPATH"));
#endif
    // Nothing a package asks for besides comes in, and each wheel must match.
    EXPECT_TRUE(speech.contains("$PipInstall = @('install', '--no-deps', '--require-hashes', "
                                "'--only-binary', ':all:',\n    '--no-warn-script-location')\n"));
    EXPECT_FALSE(speech.contains("--upgrade', 'pip"));
    EXPECT_FALSE(speech.contains("'--upgrade', 'faster-whisper'"));
    EXPECT_FALSE(speech.contains("'--upgrade', 'whisperx'"));
    // Every install through pip takes those words.
    static const QRegularExpression install(
        QStringLiteral("\\(Invoke-Pip \\(([^\\n]*)\\) \\d+\\)"));
    int installs = 0;
    for (auto it = install.globalMatch(speech); it.hasNext(); ++installs) {
        const QString words = it.next().captured(1);
        EXPECT_TRUE(words.startsWith("$PipInstall + @('-r', $")) << words.toStdString();
    }
    EXPECT_EQ(installs, 2);
    expect_in_order(function_body(speech, "Write-Requirements"),
                    {"[System.IO.File]::WriteAllText($File, ", "$Utf8)", "return $File"});
    EXPECT_TRUE(main_body(speech).contains("(Join-Path $work 'speech.txt')"));
}

// A failed re-install once left a bare Python: the old runtime was removed
// before pip ran. It now waits aside until the new one has passed its last
// check, in its final place, and comes back on any failure; one lock serves
// every install on the machine, the free space is checked before the
// download, and what killed runs left is cleared once the folder is safe.
TEST(Update_WindowsInstallScripts, KeepTheWorkingRuntimeUntilTheNewOnePassesItsLastCheck)
{
    const QString module = script_text(kModule);
    const QString staged = function_body(module, "Install-Staged");
    expect_in_order(
        staged,
        {"[scriptblock]$Check", "$Passed = $Old -replace '\\.old-([^\\\\]+)$', '.passed-$1'",
         "$Trash = $Old -replace '\\.old-([^\\\\]+)$', '.trash-$1'", "Move-Checked $Final $Old",
         "Move-Checked $Staging $Final", "$placed = $true", "if ($null -ne $Check) { & $Check }",
         "} catch {", "if ($placed) { Remove-Renamed $Final $Trash }", "Move-Checked $Old $Final",
         "throw $failure", "if ($moved) {", "New-FreshFolder $Passed", "Remove-Renamed $Old $Trash",
         "if (-not (Test-Entry $Old)) { Remove-Leftover $Passed }"});
    // The old one is removed only after the check and its mark, outside the
    // catch, and never under its own name first.
    EXPECT_EQ(staged.count("Remove-Renamed $Old"), 1);
    EXPECT_EQ(staged.count("Remove-Leftover $Old"), 0);
    EXPECT_EQ(staged.count("Remove-Leftover $Final"), 0);
    expect_in_order(function_body(module, "Remove-Renamed"),
                    {"Move-Checked $Path $Trash", "Remove-Leftover $Trash", "} catch {",
                     "Write-Log", "Remove-Leftover $Path"});

    const QString body = speech_body();
    const QString block = span(body,
                               "Install-Staged $staging $runtime (Join-Path $root "
                               "\".python.old-$stamp\") {",
                               "    }");
    ASSERT_FALSE(block.isEmpty());
    // Every pip run and every check of the new runtime happens inside it.
    EXPECT_EQ(block.count("Invoke-Pip "), body.count("Invoke-Pip "));
    EXPECT_EQ(block.count("Invoke-Python "), body.count("Invoke-Python "));
    EXPECT_TRUE(block.contains("Test-Path -LiteralPath $whisperx -PathType Leaf"));
    EXPECT_GE(body.count("Invoke-Pip "), 3);

    // The lock is the elevated helper's (a name in the global space any
    // user could take first): the scripts make no named object.
    for (const char *name : {kScripts[0], kScripts[1], kModule}) {
        SCOPED_TRACE(name);
        const QString text = script_text(name);
        for (const char *piece : {"Threading.Mutex", "Global\\", "Enter-InstallLock",
                                  "Threading.Semaphore", "EventWaitHandle"})
            EXPECT_FALSE(text.contains(piece)) << piece;
    }
    const QString space = function_body(module, "Assert-FreeSpace");
    EXPECT_TRUE(space.contains("if ($drive.AvailableFreeSpace -lt $Bytes) {"));
    // An entry gone while it is looked at is skipped, not untrusted.
    const QString entry = function_body(module, "Test-ProtectedEntry");
    EXPECT_EQ(entry.count("return $null"), 2);
    EXPECT_TRUE(function_body(module, "Get-EntryInformation")
                    .contains("if ($null -eq $handle) { return $null }"));
    EXPECT_TRUE(function_body(module, "Open-Itself")
                    .contains("if ($code -eq 2 -or $code -eq 3) { return $null }"));
    // Put back: only an old copy whose run never marked it as passed.
    const QString leftovers = function_body(module, "Clear-Leftovers");
    expect_in_order(leftovers,
                    {"GetFileSystemInfos(\".$Name.*\")", "$_.Name.StartsWith(\".$Name.passed-\")",
                     "if ($entry.Name.StartsWith(\".$Name.passed-\")) { continue }",
                     "if ($entry.Name.StartsWith(\".$Name.old-\") -and",
                     "$passed -notcontains $entry.Name.Substring(\".$Name.old-\".Length)) {",
                     "$olds += $entry.FullName", "} else {", "Remove-Leftover $entry.FullName",
                     "Remove-Leftover (Join-Path $Root \".$Name.passed-$stamp\")",
                     "Remove-Checked $final", "Move-Checked $latest $final"});

    for (const char *name : kScripts) {
        SCOPED_TRACE(name);
        const bool speech = QString(name) == kScripts[0];
        const QString folder = speech ? "python" : "additional_features";
        expect_in_order(main_body(script_text(name)),
                        {"$stamp = New-RunStamp", "Protect-PurloFolder $root",
                         "Clear-Leftovers $root '" + folder + "'",
                         "Assert-FreeSpace $root $NeededBytes", "New-FreshFolder $download",
                         "Get-VerifiedArchive $url $archive", "Install-Staged $staging "});
    }
    EXPECT_TRUE(script_text(kScripts[0]).contains("$NeededBytes = [long]12 * 1073741824\n"));
}

// "Completed" once meant found, not working: the script ends by importing
// what Purlo runs, in the new runtime, as the last check before the old one
// goes.
TEST(Update_WindowsInstallScripts, EndByImportingWhatPurloRunsInTheNewRuntime)
{
    const QString body = speech_body();
    const QString block = span(body, "Install-Staged $staging $runtime", "    }");
    ASSERT_FALSE(block.isEmpty());
    const QString import = "(Invoke-Python $python @('-c', 'import whisperx, faster_whisper, "
                           "torch') $work 15)";
    expect_in_order(block,
                    {"Invoke-Pip ($PipInstall + @('-r', $speech)) 120",
                     "Write-ProgressLine 95 'Checking the installed tools...'",
                     "if (-not (Test-Path -LiteralPath $whisperx -PathType Leaf)) {", import,
                     "throw 'The speech components were installed but cannot be imported.'"});
    // Nothing runs after it.
    EXPECT_EQ(block.mid(block.indexOf(import) + import.size()).count("Invoke-"), 0);
}

// The elevated script writes its report files into the invoking user's
// temporary folder, where a junction or a link turned each write into one
// into any file, as administrator. The folder and the file are each opened
// themselves, refused when either is a link (or the file has a second name),
// checked on the opened handle; the folder is held meanwhile.
TEST(Update_WindowsInstallScripts, WriteTheReportFilesThroughNoLink)
{
    const QString module = script_text(kModule);
    const QString write = function_body(module, "Write-ReportFile");
    expect_in_order(write, {"$folder = Open-Checked ([System.IO.Path]::GetDirectoryName($Path)) "
                            "$FileReadAttributes `\n        $ShareReadWrite $OpenExisting $true",
                            "$file = Open-Checked $Path $GenericWrite $ShareAll $OpenAlways $false",
                            "New-Object System.IO.FileStream($file, [System.IO.FileAccess]::Write)",
                            "$stream.Write($bytes, 0, $bytes.Length)", "$folder.Dispose()"});
    const QString open = function_body(module, "Open-Checked");
    expect_in_order(open,
                    {"$handle = Open-Itself $Path $Access $Share $Disposition",
                     "$information = Get-HandleInformation $handle $Path",
                     "if (Test-PlantedEntry $information) { throw", "-ne $Folder) {", "throw"});
    EXPECT_TRUE(function_body(module, "Open-Itself")
                    .contains("[Purlo.Native]::CreateFile($Path, $Access, $Share, [IntPtr]::Zero, "
                              "$Disposition,\n        $OpenItself, [IntPtr]::Zero)"));
    EXPECT_TRUE(function_body(module, "Write-Log")
                    .contains("Write-ReportFile $LogFile \"$stamp $Text`r`n\" $true"));
    // The native calls are compiled through the system's temporary folder,
    // not the invoking user's.
    expect_in_order(module,
                    {"$env:TMP = Join-Path ([Environment]::GetFolderPath('Windows')) 'Temp'",
                     "$env:TEMP = $env:TMP", "Add-Type -Namespace Purlo -Name Native"});
    for (const char *name : {kScripts[0], kScripts[1], kModule}) {
        SCOPED_TRACE(name);
        const QString text = script_text(name);
        // No report file is written by path.
        for (const char *piece : {"AppendAllText($LogFile", "WriteAllText($tmp", "::Replace(",
                                  "AppendAllText($ProgressFile", "WriteAllText($DoneFile"})
            EXPECT_FALSE(text.contains(piece)) << piece;
    }
}

// PowerShell 5.1 reads a dot-sourced path as a wildcard pattern, and the
// folders came from variables the caller sets.
TEST(Update_WindowsInstallScripts, ReadTheSystemFoldersFromTheSystemAndNoPathAsAPattern)
{
    for (const char *name : kScripts) {
        SCOPED_TRACE(name);
        const QString own = script_text(name);
        EXPECT_EQ(own.count(kDotSource), 1);
        EXPECT_FALSE(own.contains(". (Join-Path"));
        EXPECT_TRUE(main_body(own).contains(
            "$programData = [Environment]::GetFolderPath('CommonApplicationData')\n"));
        EXPECT_FALSE(own.contains("'C:\\ProgramData'"));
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
    static const QRegularExpression runs(
        QStringLiteral("(Test-Python|Invoke-Python|Invoke-Pip) (\\$python|\\(Join-Path \\$staging "
                       "'python\\.exe'\\)|@|\\()"));
    int before = 0, after = 0;
    for (auto it = runs.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() < moved_in) {
            EXPECT_GT(m.capturedStart(), checked) << m.captured(0).toStdString();
            EXPECT_EQ(m.captured(2), "(Join-Path $staging 'python.exe')");
            ++before;
        } else {
            EXPECT_NE(m.captured(1), "Test-Python");
            if (m.captured(1) == "Invoke-Python") {
                EXPECT_EQ(m.captured(2), "$python");
            }
            ++after;
        }
    }
    EXPECT_EQ(before, 1);
    EXPECT_GE(after, 5);
    // Nothing else runs a python, and the runtime is fetched every time.
    EXPECT_EQ(body.count("Invoke-Python ") + body.count("Invoke-Pip ") + body.count("Test-Python "),
              before + after);
    EXPECT_FALSE(body.contains("if (-not (Test-Python $python))"));
    EXPECT_TRUE(text.contains("function Test-Python([string]$Python)"));
    EXPECT_TRUE(function_body(text, "Invoke-Pip").contains("Invoke-Python $python "));
}

// Each removal and move is confirmed before the next step: a python folder
// that could not be removed once took the new runtime inside it.
TEST(Update_WindowsInstallScripts, ConfirmEveryRemovalAndMove)
{
    const QString module = script_text(kModule);
    const QString move = function_body(module, "Move-Checked");
    expect_in_order(move, {"if (Test-Entry $To) { throw",
                           "if (-not [Purlo.Native]::MoveFileEx($From, $To, 0)) {", "throw",
                           "if ((Test-Entry $From) -or -not (Test-Entry $To)) { throw"});
    // There at all, a link whose target is gone too.
    expect_in_order(function_body(module, "Test-Entry"),
                    {"[void][System.IO.File]::GetAttributes($Path)", "return $true",
                     "catch [System.IO.FileNotFoundException]", "return $false"});
    const QString remove = function_body(module, "Remove-Checked");
    expect_in_order(remove, {"[System.IO.Directory]::Delete($Path, $true)",
                             "[System.IO.File]::Delete($Path)",
                             "if (Test-Entry $Path) { throw \"Could not remove $Path.\" }"});
    const QString fresh = function_body(module, "New-FreshFolder");
    expect_in_order(fresh, {"if (Test-Entry $Folder) { throw", "CreateDirectory($Folder)",
                            "if (-not [System.IO.Directory]::Exists($Folder)) { throw"});
    for (const char *name : {kScripts[0], kScripts[1], kModule}) {
        SCOPED_TRACE(name);
        const QString text = script_text(name);
        // The only move, removal and delete calls are the checked ones.
        EXPECT_EQ(text.count("Move-Item"), 0);
        EXPECT_EQ(text.count("::Move("), 0);
        EXPECT_EQ(text.count("MoveFileEx($From, $To, 0)"), name == QString(kModule) ? 1 : 0);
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
