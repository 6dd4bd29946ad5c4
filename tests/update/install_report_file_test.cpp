// Progress and done files, the outcome rule, report-file places, script
// lookup and the progress dialog.

#include "update/install_kinds.h"
#include "update/install_progress_dialog.h"
#include "update/install_report_files.h"
#include "update/install_script_lookup.h"
#include "update/report_file.h"

#include "runtime/session_temp.h"
#include "temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace purlo {
namespace {

using test::TempDir;

TEST(Update_ReportFile, ReadsTheFirstNonBlankLineOfTheFile)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        std::optional<std::pair<int, QString>> expected;
        // True only where a zero was written. "-5|x" also gives number 0, but through the lower
        // limit, and must not count as zero.
        bool exact_zero = false;
    };
    // The line is split at its first bar and both halves are trimmed, so "45 | Downloading | part
    // 2" gives 45 and "Downloading | part 2". Numbers are held to 0 to 100, even those too long
    // for an int. The first non-blank line alone decides: "45" followed by "46|x" gives nothing,
    // because the search does not go on to a later line.
    const std::vector<Case> cases = {
        {"bom, blank first line, two bars, later lines",
         "\xEF\xBB\xBF\n  45 | Downloading | part 2 \nnext",
         {{45, "Downloading | part 2"}}},
        {"above 100", "150|", {{100, ""}}},
        {"below 0", "-5|x", {{0, "x"}}},
        {"zero", "0|msg\n", {{0, "msg"}}, true},
        {"signed zero", "+0|", {{0, ""}}, true},
        {"huge", "99999999999999999999999|big", {{100, "big"}}},
        {"huge negative", "-99999999999999999999999|", {{0, ""}}},
        {"crlf", "7|seven\r\n8|eight", {{7, "seven"}}},
        {"invalid bytes dropped",
         "12|ab\xFF\xFE"
         "c",
         {{12, "abc"}}},
        {"fraction", "1.5|x", std::nullopt},
        {"word", "abc|x", std::nullopt},
        {"no bar", "45 Downloading", std::nullopt},
        {"bar only on a later line", "45\n46|x", std::nullopt},
        {"empty", "", std::nullopt},
        {"blank", "  \n\t ", std::nullopt},
        {"bom only", "\xEF\xBB\xBF", std::nullopt},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.write(QStringLiteral("p.txt"), c.bytes);
        const std::optional<ReportLine> line = _parse_progress_file_line(path);
        // An assertion, because the lines below dereference both optionals and a mismatch would
        // read an empty one.
        ASSERT_EQ(line.has_value(), c.expected.has_value());
        if (!line)
            continue;
        EXPECT_EQ(line->number, c.expected->first);
        EXPECT_EQ(line->message, c.expected->second);
        EXPECT_EQ(line->exact_zero, c.exact_zero);
    }
    // No path, a missing file and a folder all give no line, just as an empty file does, so a
    // caller polling for a report needs no special case for a file not yet there.
    EXPECT_FALSE(_parse_progress_file_line(std::nullopt));
    EXPECT_FALSE(_parse_progress_file_line(dir.file("missing.txt")));
    EXPECT_FALSE(_parse_progress_file_line(dir.path())); // a folder cannot be read
}

TEST(Update_ReportFile, StatusTextShowsPercentAndMessageOrWorking)
{
    EXPECT_EQ(_install_progress_status_text({45, "Downloading | part 2", false}),
              "45% - Downloading | part 2");
    // 150 shows as the limit of 100, and the empty message is replaced by "Working...".
    EXPECT_EQ(_install_progress_status_text(*_parse_report_text("150|")), "100% - Working...");
}

TEST(Update_InstallOutcome, DoneLineDecidesAndOnlyAWrittenZeroSucceeds)
{
    const InstallKindTexts &t = additional_features_install_texts();
    struct Case
    {
        const char *what;
        // Holds the done file's text, or nothing while no done line exists; exit_code is likewise
        // empty while no exit is known.
        std::optional<QString> done;
        std::optional<int> exit_code;
        bool have_process;
        bool ended, success;
        QString message;
    };
    // A done line outranks the exit code both ways: "0|All set" succeeds despite exit code 1, and
    // "1|" fails despite exit code 0. Without a line the exit code decides, and with neither the
    // install has not ended, whether or not there is a process.
    const std::vector<Case> cases = {
        {"still running", std::nullopt, std::nullopt, true, false, false, ""},
        {"no process and no line", std::nullopt, std::nullopt, false, false, false, ""},
        {"0 and no message", "0|", std::nullopt, true, true, true, t.completion_message},
        {"0 with a message", "0|All set", 1, true, true, true, "All set"},
        {"1 and no message", "1|", 0, true, true, false, t.default_failure_message},
        {"negative is no success", "-3|", 0, true, true, false, t.default_failure_message},
        {"above 100", "250|Broke", 0, true, true, false, "Broke"},
        {"exit 0 without a line", std::nullopt, 0, true, true, true, t.completion_message},
        {"exit 7 without a line", std::nullopt, 7, true, true, false, t.default_failure_message},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<ReportLine> line =
            c.done ? _parse_report_text(*c.done) : std::optional<ReportLine>();
        const InstallOutcome o = _decide_install_outcome(line, c.exit_code, c.have_process, t);
        EXPECT_EQ(o.ended, c.ended);
        if (!c.ended)
            continue;
        // "-3|" is limited to number 0 and must still fail, so success has to follow exact_zero
        // rather than number.
        EXPECT_EQ(o.success, c.success);
        EXPECT_EQ(o.message, c.message);
    }
}

TEST(Update_InstallOutcome, FailureMessageNamesTheLogUnlessItAlreadyDoes)
{
#ifdef Q_OS_WIN
    // The path as Windows writes it.
    EXPECT_EQ(_failure_message_with_log("It failed.", "C:/Users/Jo/Temp/i.log"),
              "It failed.\n\nLog:\nC:\\Users\\Jo\\Temp\\i.log");
#else
    EXPECT_EQ(_failure_message_with_log("It failed.", "/t/i.log"), "It failed.\n\nLog:\n/t/i.log");
#endif
    // The capitals in "LOG:" still count, and the message stays as it is although it names /x and
    // not the path passed in.
    EXPECT_EQ(_failure_message_with_log("See LOG: /x", "/t/i.log"), "See LOG: /x");
    // Without a log path no empty "Log:" section is added.
    EXPECT_EQ(_failure_message_with_log("It failed.", ""), "It failed.");
    EXPECT_TRUE(speech_install_texts().default_failure_message.endsWith(install_support_email()));
}

TEST(Update_InstallReportFiles, LiveInAFreshPrivateFolderAndGoAway)
{
    const InstallReportFiles a = _make_install_report_files("Purlo_WhisperX_");
    const InstallReportFiles b = _make_install_report_files("Purlo_WhisperX_");
    // Both calls use the same prefix, so two installs of one kind still get folders of their own.
    EXPECT_NE(a.folder, b.folder);
    EXPECT_EQ(QFileInfo(a.folder).absolutePath(), QDir(_purlo_temp_base_dir()).absolutePath());
#ifdef Q_OS_WIN
    // The user's own temporary folder keeps others out; the folder is a real
    // one inside it, not a link or junction that could lead elsewhere.
    EXPECT_TRUE(QDir::cleanPath(_purlo_temp_base_dir())
                    .startsWith(QDir::cleanPath(QDir::tempPath()) + "/", Qt::CaseInsensitive));
    const DWORD attrs =
        GetFileAttributesW(QDir::toNativeSeparators(a.folder).toStdWString().c_str());
    // Checked before the bits: INVALID_FILE_ATTRIBUTES has every bit set, so a missing folder
    // would pass the directory test below.
    ASSERT_NE(attrs, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attrs & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    // Qt gives each class of user one hex digit, so 0x0077 covers the lowest two, group and
    // others.
    EXPECT_EQ(QFileInfo(a.folder).permissions() & 0x0077, 0); // nothing for group or others
#endif
    EXPECT_TRUE(QFileInfo(a.progress_file).fileName().startsWith("Purlo_WhisperX_"));
    EXPECT_TRUE(a.progress_file.endsWith("_progress.txt"));
    EXPECT_TRUE(a.done_file.endsWith("_done.txt"));
    EXPECT_TRUE(a.log_file.endsWith(".log"));
    EXPECT_EQ(QFileInfo(a.progress_file).absolutePath(), a.folder);

    // Makes sure all six files exist, so that the removals below have something to remove.
    for (const QString &f :
         {a.progress_file, a.done_file, a.log_file, b.progress_file, b.done_file, b.log_file}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // With false the whole folder goes, log included. With true the log stays, and so does its
    // folder, while the progress and done files go.
    _remove_install_report_files(a, false);
    EXPECT_FALSE(QFileInfo::exists(a.folder));
    _remove_install_report_files(b, true);
    EXPECT_TRUE(QFileInfo::exists(b.log_file));
    EXPECT_FALSE(QFileInfo::exists(b.done_file));
    EXPECT_FALSE(QFileInfo::exists(b.progress_file));
    // The kept log leaves b's folder behind, so the test clears it away itself.
    _safe_remove_path(b.folder);
}

TEST(Update_InstallScriptLookup, ScriptsFolderComesBeforeTheProgramFolder)
{
    TempDir dir;
#ifdef Q_OS_WIN
    const QString suffix = QStringLiteral(".ps1");
#else
    const QString suffix = QStringLiteral(".sh");
#endif
    const QString name = whisperx_install_script_name();
    EXPECT_EQ(name, "install_whisperx" + suffix);
    EXPECT_EQ(additional_features_install_script_name(), "install_additional_features" + suffix);
    EXPECT_FALSE(_find_install_script(dir.path(), name));
    const QString beside = dir.write(name, "");
    EXPECT_EQ(_find_install_script(dir.path(), name), beside);
    // Added while the copy beside the program still exists, so finding this one shows precedence
    // and not just a fallback.
    const QString in_scripts = dir.write("scripts/" + name, "");
    EXPECT_EQ(_find_install_script(dir.path(), name), in_scripts);
}

TEST(Update_InstallProgressDialog, StartsAtZeroWithTheKindsTextsAndFollowsLines)
{
    InstallProgressDialog dlg(nullptr, speech_install_texts());
    EXPECT_EQ(dlg.windowTitle(), "Installing Components");
    EXPECT_EQ(dlg.title_label()->text(), "Installing feature components...");
    EXPECT_EQ(dlg.subtitle_label()->text(), "This may take approximately 20-25 minutes.");
    EXPECT_EQ(dlg.status_label()->text(), "0% - Starting feature installer...");
    EXPECT_EQ(dlg.progress_bar()->value(), 0);
    // The percentage is already in the status label, so the bar shows no text of its own.
    EXPECT_FALSE(dlg.progress_bar()->isTextVisible());
    EXPECT_EQ(dlg.windowModality(), Qt::ApplicationModal);
    // With no close button on a window that blocks the rest of the application, the title bar
    // offers no way to dismiss the dialog during an install.
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_GE(dlg.minimumWidth(), 560);
    dlg.apply_progress(*_parse_report_text("150|<b>x</b>"));
    EXPECT_EQ(dlg.progress_bar()->value(), 100);
    EXPECT_EQ(dlg.status_label()->text(), "100% - <b>x</b>");
    // The message comes from a report line and must appear as written; with Qt's automatic format
    // detection "<b>x</b>" would show as a bold x.
    EXPECT_EQ(dlg.status_label()->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace purlo
