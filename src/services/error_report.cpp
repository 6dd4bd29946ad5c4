/*
 * Builds the text of an error report and turns technical errors into sentences a user can read.
 * _build_error_report_payload gathers the device identifier and the end of the log, then hands
 * them to _assemble_error_report, which works only on its arguments and enforces the lengths.
 * _simple_error_explanation stands apart and picks a sentence from keyword tables. Lengths are
 * counted in code points rather than QString's UTF-16 units, so a cut never splits a surrogate
 * pair.
 */
#include "services/error_report.h"

#include "services/app_log.h"
#include "services/device_id.h"
#include "services/json_values.h"

#include "model/python_semantics.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <array>

namespace purlo
{

namespace
{

// The three limits are in code points. kBodyBudget covers the body together with the log excerpt,
// but kMinimumLogBudget is granted even when the body has used that up.
constexpr int kSubjectLimit = 180;
constexpr int kBodyBudget = 7600;
constexpr int kMinimumLogBudget = 900;
const QString kLogSeparator = QStringLiteral("\n\nRecent app log excerpt:\n");
// The marker has 22 characters; the cuts reserve 21 for it.
constexpr int kMarkerReserve = 21;

// A surrogate pair counts once and a lone surrogate also counts as one: "a" followed by an emoji
// outside the basic plane has size 3 but gives 2. unit_index must step in the same way, since the
// cuts combine both.
qsizetype code_points(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// Position in UTF-16 units of code point `n`.
qsizetype unit_index(const QString &text, qsizetype n)
{
    qsizetype i = 0;
    // Stops at the end of the text, so an `n` that is too large gives text.size() and a negative
    // one gives 0.
    for (qsizetype seen = 0; seen < n && i < text.size(); ++seen) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            i += 2;
        else
            i += 1;
    }
    return i;
}

QString first_code_points(const QString &text, qsizetype n)
{
    return text.left(unit_index(text, n));
}

QString last_code_points(const QString &text, qsizetype n)
{
    const qsizetype total = code_points(text);
    if (n >= total)
        return text;
    if (n <= 0)
        return {};
    // Counted from the front: for the last 2 of 5 code points it skips 3.
    return text.mid(unit_index(text, total - n));
}

// Keeps the end of the text, where a log has its newest lines. With a limit of 900, a longer text
// is reduced to the marker and its last 879 code points; a limit of 21 or less leaves the marker
// alone.
QString cut_behind_marker(const QString &text, qsizetype limit)
{
    if (code_points(text) <= limit)
        return text;
    return ERROR_REPORT_LOG_TRUNCATED_MARKER +
           last_code_points(text, std::max<qsizetype>(0, limit - kMarkerReserve));
}

// One rule: `result` is the sentence shown when one of the words in `any` occurs, or all of them
// with needs_all. The words must be in lower case, because they are searched in lower-cased text.
struct KeywordRow {
    QStringList any;
    QString result;
    bool needs_all = false;
};

// The order matters, since the first matching row wins. Specific failures come before general
// ones: "Subtitle transcription failed: timeout" gets the subtitle sentence and not the one about
// time. The table is built once, on the first call.
const std::vector<KeywordRow> &keyword_rows()
{
    static const std::vector<KeywordRow> rows{
        {{"is no longer at its path"},
         "Purlo couldn't finish the export because its source file was moved, renamed or deleted "
         "while the export ran."},
        {{"ffmpeg censor pass failed"},
         "Purlo couldn't finish censoring the audio for this export."},
        {{"transcription completed but no .srt file was created"},
         "Subtitle creation failed because the transcription step did not produce an SRT file."},
        {{"does not contain an audio track"},
         "Subtitle creation failed because this media file does not contain an audio track."},
        {{"could not save the subtitle file in the media folder"},
         "Subtitle creation failed because Purlo could not save the subtitle file in the media "
         "folder."},
        {{"malayalam transcription did not produce malayalam script"},
         "Subtitle creation failed because the Malayalam transcription did not produce Malayalam "
         "script output."},
        {{"malayalam script verification failed"},
         "Subtitle creation failed during Malayalam script verification."},
        {{"subtitle transcription failed", "could not create subtitles"},
         "Subtitle creation failed while Purlo was transcribing this media file."},
        {{"ffmpeg is required to transcribe audio"},
         "Subtitle creation failed because FFmpeg is not available."},
        {{"faster-whisper is not installed", "faster-whisper runtime not found"},
         "Subtitle creation failed because faster-whisper is not installed."},
        {{"whisperx is not installed"},
         "Purlo couldn't continue because WhisperX is not installed."},
        {{"ffmpeg not found", "ffprobe not found", "required tool not found"},
         "Purlo couldn't find one of the required media tools."},
        {{"media file not found", "file not found"},
         "Purlo couldn't find one of the files needed for this step."},
        {{"nothing to keep after cuts"},
         "The selected cut ranges would remove the entire video, so Purlo stopped the export."},
        {{"invalid subtitle selection"}, "Purlo couldn't use the selected subtitle file."},
        {{"smart cut", "unsupported"}, "Purlo couldn't use Smart Cut for this media file.", true},
        {{"timeout"}, "Purlo took too long to finish this step and had to stop."},
        {{"permission denied", "access is denied"},
         "Purlo couldn't access one of the required files or folders."},
        {{"network", "http error", "urlopen"},
         "Purlo ran into a network problem while trying to complete this step."},
    };
    return rows;
}

// Searched in order as well: the context "batch export" contains two of these words and gets the
// batch sentence.
const std::array<std::pair<const char *, const char *>, 4> kContextRows{{
    {"batch", "Purlo hit a problem while processing the batch export."},
    {"subtitle", "Subtitle creation failed."},
    {"import", "Purlo couldn't complete the import."},
    {"export", "Purlo couldn't complete the export."},
}};

} // namespace

QString _first_error_line(const QString &text)
{
    for (const QString &line : py::splitlines(text)) {
        const QString trimmed = py::strip(line);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    // Reached only when no line has any text.
    return py::strip(text);
}

// Tries the keyword rows on the whole error, then the context rows, then the error's own first
// line. "Disk full" with the context "Export" therefore gives the export sentence, and shows as
// "Disk full" only when the context holds none of the known words.
QString _simple_error_explanation(const QString &err, const QString &context)
{
    try {
        const QString raw = py::strip(err);
        const QString first = _first_error_line(raw);
        const QString low = py::lower(raw);
        const QString ctx = py::lower(py::strip(context));
        for (const KeywordRow &row : keyword_rows()) {
            const auto hit = [&](const QString &word) { return low.contains(word); };
            const bool matched = row.needs_all ? std::all_of(row.any.begin(), row.any.end(), hit)
                                               : std::any_of(row.any.begin(), row.any.end(), hit);
            if (matched)
                return row.result;
        }
        for (const auto &[word, result] : kContextRows) {
            if (ctx.contains(QLatin1String(word)))
                return QString::fromLatin1(result);
        }
        if (!first.isEmpty())
            return first;
    } catch (...) {
    }
    // Serves both an empty error without a known context and a failure inside the block above.
    return QStringLiteral("Purlo ran into a problem and couldn't finish this step.");
}

QString _simple_error_explanation(const std::exception &err, const QString &context)
{
    return _simple_error_explanation(QString::fromUtf8(err.what()), context);
}

QString _collect_error_report_log_excerpt_from(const QString &log_path, qint64 max_bytes,
                                               int max_lines, int max_chars)
{
    try {
        QFile file(log_path);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return {};
        const qint64 size = file.size();
        // At least 1024 bytes are asked for, but never more than the file holds. A file of 100000
        // bytes with max_bytes 20000 is read from offset 80000, so a large log is not loaded
        // whole.
        const qint64 read_size = std::min(size, std::max<qint64>(1024, max_bytes));
        if (!file.seek(std::max<qint64>(0, size - read_size)))
            return {};
        // The offset may fall inside a multi-byte character; its leftover bytes are invalid UTF-8
        // and are dropped. The first line may likewise be only the end of a line.
        const QString text = decode_utf8_dropping_invalid(file.read(read_size));
        QStringList lines = py::splitlines(text);
        // A smaller max_lines is raised to 20.
        const qsizetype keep = std::max(20, max_lines);
        if (lines.size() > keep)
            lines = lines.mid(lines.size() - keep);
        // Trimmed before the cut, so blank space at the ends does not use up max_chars.
        return cut_behind_marker(py::strip(lines.join(u'\n')), max_chars);
    } catch (...) {
        return {};
    }
}

QString _collect_error_report_log_excerpt(qint64 max_bytes, int max_lines, int max_chars)
{
    try {
        return _collect_error_report_log_excerpt_from(app_log_file_path(), max_bytes, max_lines,
                                                      max_chars);
    } catch (...) {
        return {};
    }
}

ErrorReportPayload _assemble_error_report(const QString &simple_message,
                                          const QString &technical_message, const QString &context,
                                          const QString &reply_email, const QString &log_excerpt,
                                          const QString &device_id)
{
    ErrorReportPayload report;
    report.device_id = py::strip(device_id);

    // The subject takes just the first line with text, while the summary in the body keeps the
    // whole message.
    QString first = _first_error_line(simple_message);
    if (first.isEmpty())
        first = QStringLiteral("Unexpected error");
    report.subject = QStringLiteral("Purlo error report - ") + first;
    if (code_points(report.subject) > kSubjectLimit)
        report.subject =
            first_code_points(report.subject, kSubjectLimit - 3) + QStringLiteral("...");

    QString summary = py::strip(simple_message);
    if (summary.isEmpty())
        summary = QStringLiteral("Unexpected error.");
    QString details = py::strip(technical_message);
    if (details.isEmpty())
        details = QStringLiteral("Unknown error.");

    // The empty strings become blank lines between the sections when the list is joined.
    QStringList lines{QStringLiteral("Automatic Purlo error report."), QString(),
                      QStringLiteral("Simple summary:"), summary};
    if (!context.isEmpty())
        lines << QString() << QStringLiteral("Context:") << py::strip(context);
    lines << QString() << QStringLiteral("Technical details:") << details;
    if (!reply_email.isEmpty())
        lines << QString() << QStringLiteral("Reply email supplied by user:")
              << py::strip(reply_email);
    // Trimmed here because the log budget is worked out from the length of this text.
    QString body = py::strip(lines.join(u'\n'));

    if (!log_excerpt.isEmpty()) {
        // The excerpt gets what the body and the separator leave over. A body of 1000 gives 7600 -
        // 1000 - 26 = 6574; a body of 7000 would leave 574, so the minimum of 900 applies and the
        // total goes past kBodyBudget.
        const qsizetype budget = std::max<qsizetype>(
            kMinimumLogBudget, kBodyBudget - code_points(body) - code_points(kLogSeparator));
        body += kLogSeparator + cut_behind_marker(log_excerpt, budget);
    }
    report.body = py::strip(body);
    return report;
}

ErrorReportPayload _build_error_report_payload(const QString &simple_message,
                                               const QString &technical_message,
                                               const QString &context, const QString &reply_email)
{
    QString device_id;
    // The fingerprint throws when no login name can be found. The report is then built with an
    // empty device identifier instead of being lost.
    try {
        device_id = _get_device_fingerprint();
    } catch (...) {
        device_id.clear();
    }
    return _assemble_error_report(simple_message, technical_message, context, reply_email,
                                  _collect_error_report_log_excerpt(), device_id);
}

} // namespace purlo
