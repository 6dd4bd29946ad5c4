/*
 * Checks how an error becomes a report: a simple explanation, a bounded piece of the log, a
 * subject and a body, put together into one payload. Most tests give the helpers fixed texts and
 * compare exact lengths, since the limits count characters and include the marker for cut text.
 * The last test builds a payload from the application log itself, through the path override.
 */
#include "services/app_log.h"
#include "services/error_report.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::TempDir;

TEST(Services_ErrorReport, FirstErrorLineSkipsBlankLines)
{
    // The vertical tab counts as blank, and the Unicode line separator ends a line just as a line
    // feed does.
    const std::vector<std::pair<QString, QString>> cases{
        {"\n   \n\t  Export failed  \nsecond", "Export failed"},
        {"", ""},
        {" \n \r\n\x0b", ""},
        {"one\u2028two", "one"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(_first_error_line(text), expected) << text.toStdString();
}

TEST(Services_ErrorReport, ExplanationFollowsTheFirstMatchingRow)
{
    struct Case {
        QString err;
        QString context;
        QString expected;
    };
    // Row order matters where a text fits twice: "socket timeout during network call" is a
    // timeout, not a network problem, and a batch export of subtitles is a batch export. The whole
    // error is searched without regard to case, so "Permission Denied" counts on its third line.
    // The context decides when no error row fits, and a context that fits nothing, such as
    // "playback", leaves the first line that isn't blank.
    const std::vector<Case> cases{
        {"Step A\ndetail\nOpen failed: Permission Denied", "",
         "Purlo couldn't access one of the required files or folders."},
        {"socket timeout during network call", "",
         "Purlo took too long to finish this step and had to stop."},
        {"Smart cut not possible here", "", "Smart cut not possible here"},
        {"Smart Cut: codec UNSUPPORTED", "", "Purlo couldn't use Smart Cut for this media file."},
        {"FFmpeg Not Found on PATH", "", "Purlo couldn't find one of the required media tools."},
        {"Media file not found: /x/y.mp4", "",
         "Purlo couldn't find one of the files needed for this step."},
        {"FFmpeg censor pass failed (code 1)", "",
         "Purlo couldn't finish censoring the audio for this export."},
        {"HTTP Error 500", "",
         "Purlo ran into a network problem while trying to complete this step."},
        {"Something odd", "Batch export of subtitles",
         "Purlo hit a problem while processing the batch export."},
        {"Something odd", "export of subtitles", "Subtitle creation failed."},
        {"Something odd", "ranges import", "Purlo couldn't complete the import."},
        {"Something odd", "  EXPORT  ", "Purlo couldn't complete the export."},
        {"  \n  ", "", "Purlo ran into a problem and couldn't finish this step."},
        {"\n\nDecoder said no\nmore", "playback", "Decoder said no"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_simple_error_explanation(c.err, c.context), c.expected) << c.err.toStdString();
}

TEST(Services_ErrorReport, LogExcerptKeepsABoundedTail)
{
    TempDir dir;
    // Numbers the lines and pads them with x, so lines(10, 4) starts with "xxx0" and a kept line
    // shows its place.
    const auto lines = [](int count, int width) {
        QByteArray text;
        for (int i = 0; i < count; ++i)
            text += QByteArray::number(i).rightJustified(width, 'x') + '\n';
        return text;
    };
    {
        const QString log = dir.write("ten.log", "\n" + lines(10, 4) + "\n\n");
        EXPECT_EQ(_collect_error_report_log_excerpt_from(log),
                  QString::fromLatin1(lines(10, 4)).trimmed());
    }
    {
        const QString log = dir.write("thousand.log", lines(1000, 5));
        const QStringList kept = _collect_error_report_log_excerpt_from(log).split('\n');
        ASSERT_EQ(kept.size(), 180);
        EXPECT_EQ(kept.first(), "xx820");
        EXPECT_EQ(kept.last(), "xx999");
    }
    {
        // The last 180 lines, joined, come to nearly 18,000 characters.
        const QString log = dir.write("long.log", lines(200, 99));
        const QString excerpt = _collect_error_report_log_excerpt_from(log);
        // Skipping 20 of the 200 lines leaves the 180 that the line limit keeps.
        const QString joined =
            QString::fromLatin1(lines(200, 99)).trimmed().split('\n').mid(20).join('\n');
        ASSERT_GT(joined.size(), 5200);
        // The marker takes 22 characters with its line end, and 5179 characters of log follow.
        EXPECT_EQ(excerpt.size(), 5201);
        EXPECT_EQ(excerpt, "...[log truncated]...\n" + joined.right(5179));
    }
    {
        // The 64 KiB window starts inside a two-byte character, which is dropped.
        const QByteArray big =
            QByteArray(70000, 'a') + "\xC3\xA9" + QByteArray(65529, 'b') + "\ntail\n";
        const QString excerpt = _collect_error_report_log_excerpt_from(dir.write("big.log", big));
        EXPECT_EQ(excerpt,
                  "...[log truncated]...\n" + (QString(65529, 'b') + "\ntail").right(5179));
    }
    // A missing log gives an empty excerpt, not an error.
    EXPECT_EQ(_collect_error_report_log_excerpt_from(dir.file("missing.log")), QString());
}

TEST(Services_ErrorReport, ExcerptReadsOnlyTheLastWindow)
{
    TempDir dir;
    // A cut two-byte character at the window's start is dropped, not replaced.
    QByteArray bytes = "first line\n" + QByteArray(10, 'z') + "\xC3\xA9" + QByteArray(1023, 'q');
    const QString log = dir.write("window.log", bytes);
    // The window of 1024 bytes holds 1023 q and the second half of the cut character. The other
    // two limits are too wide to matter here.
    EXPECT_EQ(_collect_error_report_log_excerpt_from(log, 1024, 180, 100000), QString(1023, 'q'));
    // Asking for 10 bytes gives the same text, so a window that small is widened.
    EXPECT_EQ(_collect_error_report_log_excerpt_from(log, 10, 180, 100000), QString(1023, 'q'));
}

TEST(Services_ErrorReport, SubjectIsCutToOneHundredEightyCharacters)
{
    // The fixed start of the subject has 21 characters. With 159 more it is exactly 180 and stays
    // whole; with 200 it is cut and ends in three dots, which count towards the 180.
    const std::vector<std::pair<int, QString>> cases{{200, "..."}, {159, "a"}};
    for (const auto &[length, ending] : cases) {
        const ErrorReportPayload report =
            _assemble_error_report(QString(length, 'a') + "\nsecond", "t", "", "", "", "");
        EXPECT_EQ(report.subject.size(), 180) << length;
        EXPECT_TRUE(report.subject.endsWith(ending)) << length;
        EXPECT_TRUE(report.subject.startsWith("Purlo error report - aaa"));
    }
    // Code points, not UTF-16 units.
    const ErrorReportPayload wide = _assemble_error_report(
        QString::fromUcs4(std::u32string(200, U'\U0001F600').c_str()), "t", "", "", "", "");
    // Each of these characters takes two UTF-16 units, so size() on the string itself would not
    // give 180.
    EXPECT_EQ(wide.subject.toUcs4().size(), 180);
    EXPECT_EQ(_assemble_error_report("", "", "", "", "", "").subject,
              "Purlo error report - Unexpected error");
}

TEST(Services_ErrorReport, BodyHasItsSectionsInOrder)
{
    // An empty context, address or log leaves out its whole section, while empty technical details
    // are replaced by a fixed text.
    EXPECT_EQ(_assemble_error_report("  Export failed.  ", "", "", "", "", " dev ").body,
              "Automatic Purlo error report.\n\nSimple summary:\nExport failed.\n\n"
              "Technical details:\nUnknown error.");
    // A context of nothing but blanks is not empty: its heading stays with no text below it, hence
    // the three line ends in a row.
    EXPECT_EQ(
        _assemble_error_report("", "boom\n", "   ", "me@x.org", "log line", "").body,
        "Automatic Purlo error report.\n\nSimple summary:\nUnexpected error.\n\nContext:\n\n\n"
        "Technical details:\nboom\n\nReply email supplied by user:\nme@x.org\n\n"
        "Recent app log excerpt:\nlog line");
    EXPECT_EQ(_assemble_error_report("s", "t", "", "", "", " dev ").device_id, "dev");
}

TEST(Services_ErrorReport, LogSectionGetsAtLeastNineHundredCharacters)
{
    // Already cut once, as the log helper would return it. Cutting it again must leave one marker,
    // not two.
    const QString excerpt = "...[log truncated]...\n" + QString(5179, 'L');
    // The fixed lines come to 69 characters around the technical details.
    const QString technical(7000 - 69, 'T');
    const ErrorReportPayload report = _assemble_error_report("s", technical, "", "", excerpt, "");
    const QString head = _assemble_error_report("s", technical, "", "", "", "").body;
    ASSERT_EQ(head.size(), 7000);
    // The head has 7000 characters, the log heading with its line ends 26, the marker 22 and the
    // log 879. The log part keeps 901 characters although the long details have nearly used up the
    // budget.
    EXPECT_EQ(report.body.size(), 7927);
    EXPECT_EQ(report.body,
              head + "\n\nRecent app log excerpt:\n...[log truncated]...\n" + QString(879, 'L'));

    // A short body leaves the whole budget to the log.
    const ErrorReportPayload small =
        _assemble_error_report("s", "t", "", "", QString(8000, 'L'), "");
    // Here 70 characters of head and 26 of heading leave 7505 for the marker and the log, so the
    // 8000 given are still cut.
    EXPECT_EQ(small.body.size(), 7601);
}

TEST(Services_ErrorReport, PayloadReadsTheApplicationLog)
{
    TempDir dir;
    _override_app_log_file_path_for_tests(dir.file("Purlo/app.log"));
    _log_text_line("=== App start");
    const ErrorReportPayload report = _build_error_report_payload("Summary", "Details");
    EXPECT_TRUE(report.body.endsWith("\n\nRecent app log excerpt:\n=== App start"));
    EXPECT_FALSE(report.device_id.isEmpty());
    _override_app_log_file_path_for_tests(dir.file("none/app.log"));
    // Without a log file the body stops after the details, with no empty log section.
    EXPECT_TRUE(_build_error_report_payload("Summary", "Details").body.endsWith("Details"));
    // There is no fixture to undo the override. EXPECT checks carry on after a failure, so this
    // line is still reached then.
    _override_app_log_file_path_for_tests({});
}
