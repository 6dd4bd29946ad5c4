/*
 * Reads SRT text into timed cues, writes cues back as numbered blocks, and cleans cue text for
 * display. Parsing is tolerant: timing lines drive it, while cue numbers and blank lines are
 * optional. The timing test used by the parser also serves the line count, so a caller can compare
 * lines found with cues kept and judge whether a parse lost too much.
 */
#include "subtitles/srt_parser.h"

#include "model/python_semantics.h"
#include "model/subtitle_patterns.h"
#include "model/time_text.h"
#include "subtitles/html_entities.h"
#include "subtitles/text_file.h"

#include <QStringList>

#include <unicode/uchar.h>

#include <algorithm>

namespace purlo {

namespace {

QString without_leading_bom(QString text)
{
    qsizetype n = 0;
    while (n < text.size() && text.at(n) == QChar(0xFEFF))
        ++n;
    text.remove(0, n);
    return text;
}

QStringList normalized_lines(const QString &text)
{
    return without_leading_bom(normalize_line_ends(text)).split(QChar(u'\n'));
}

} // namespace

// The pattern must match at the start of the stripped line. When match is given it is written on
// failure too, so the return value decides whether its captures mean anything.
bool is_srt_timing_line(const QString &line, QRegularExpressionMatch *match)
{
    const QRegularExpressionMatch m =
        _SRT_TIME_RE().match(py::strip(line), 0, QRegularExpression::NormalMatch,
                             QRegularExpression::AnchorAtOffsetMatchOption);
    if (match)
        *match = m;
    return m.hasMatch();
}

// Accepts digits of any script by their Unicode numeric type, including superscripts such as ²,
// but not fractions such as ½. An empty line is not a number.
bool is_digit_only_line(const QString &line)
{
    const QString trimmed = py::strip(line);
    if (trimmed.isEmpty())
        return false;
    for (const char32_t c : trimmed.toUcs4()) {
        const auto type = u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE);
        if (type != U_NT_DECIMAL && type != U_NT_DIGIT)
            return false;
    }
    return true;
}

QString srt_timing_line(double start, double end)
{
    return seconds_to_srt_time(start) + QStringLiteral(" --> ") + seconds_to_srt_time(end);
}

// Renumbers from 1 in the order given; the empty line closes each block.
QString srt_blocks_text(const std::vector<SrtCue> &cues)
{
    QStringList lines;
    int number = 0;
    for (const SrtCue &cue : cues) {
        lines.append(QString::number(++number));
        lines.append(srt_timing_line(cue.start, cue.end));
        lines.append(cue.text);
        lines.append(QString());
    }
    return join_lines_with_final_newline(lines);
}

std::vector<SrtCue> parse_srt_file(const QString &path)
{
    return parse_srt_text(read_subtitle_text(path));
}

// Looks for a timing line, with or without a number above it, then gathers text until the cue
// ends. Anything else between cues is skipped, including text that follows a blank line inside a
// cue.
std::vector<SrtCue> parse_srt_text(const QString &text)
{
    const QStringList lines = normalized_lines(text);
    const qsizetype n = lines.size();
    std::vector<SrtCue> cues;
    qsizetype i = 0;
    while (i < n) {
        QRegularExpressionMatch m;
        const QString first = without_leading_bom(lines[i]);
        bool found = is_srt_timing_line(first, &m);
        if (!found && is_digit_only_line(first) && i + 1 < n) {
            QRegularExpressionMatch next;
            if (is_srt_timing_line(lines[i + 1], &next)) {
                ++i;
                m = next;
                found = true;
            }
        }
        if (!found) {
            ++i;
            continue;
        }
        double start = 0.0;
        double end = 0.0;
        try {
            start = srt_time_to_seconds(m.captured(QStringLiteral("a")));
            end = srt_time_to_seconds(m.captured(QStringLiteral("b")));
        } catch (const std::exception &) {
            // Times that cannot be converted cost only this cue: its text lines match nothing and
            // are skipped one by one.
            ++i;
            continue;
        }
        ++i;
        QStringList collected;
        while (i < n) {
            const QString &line = lines[i];
            if (py::strip(line).isEmpty()) {
                ++i;
                break;
            }
            // The next cue may start without a blank line before it. It is left unconsumed for the
            // outer loop. A text line such as "42" remains text unless a timing line follows
            // directly.
            if (is_srt_timing_line(line))
                break;
            if (is_digit_only_line(line) && i + 1 < n && is_srt_timing_line(lines[i + 1]))
                break;
            collected.append(py::rstrip(line));
            ++i;
        }
        // Checked only after the text has been gathered, so i is already past the dropped cue.
        if (end <= start)
            continue;
        cues.push_back(SrtCue{start, end, py::strip(collected.join(QChar(u'\n')))});
    }
    std::stable_sort(cues.begin(), cues.end(), [](const SrtCue &a, const SrtCue &b) {
        if (a.start != b.start)
            return a.start < b.start;
        return a.end < b.end;
    });
    return cues;
}

QString subtitle_display_text(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString s = normalize_line_ends(text);
    s.remove(_SUBTITLE_ASS_OVERRIDE_RE());
    // Break tags must become newlines before the general tag removal, which would otherwise join
    // the two lines.
    s.replace(_SUBTITLE_BR_TAG_RE(), QStringLiteral("\n"));
    s.remove(_SUBTITLE_HTML_TAG_RE());
    // Entities are decoded after the tags are gone, so an escaped &lt;i&gt; is shown as <i> and
    // not removed.
    s = html_unescape(s);
    QStringList lines = s.split(QChar(u'\n'));
    for (QString &line : lines)
        line = py::strip(line);
    return py::strip(lines.join(QChar(u'\n')));
}

int subtitle_timing_line_count(const QString &text)
{
    int count = 0;
    for (const QString &line : normalized_lines(text)) {
        if (is_srt_timing_line(line))
            ++count;
    }
    return count;
}

// Allows for a few dropped cues. Below 8 timing lines one may be missing: with 5 lines, 4 cues
// pass and 3 do not. From 8 on, 85 percent must remain: 10 lines give 8.5, so 9 cues pass and 8 do
// not. Text without timing lines is never suspicious.
bool _subtitle_parse_is_suspicious(const QString &text, int cue_count)
{
    const int timing_lines = subtitle_timing_line_count(text);
    if (timing_lines <= 0)
        return false;
    if (cue_count <= 0)
        return true;
    if (timing_lines < 8)
        return cue_count < std::max(1, timing_lines - 1);
    return double(cue_count) < double(timing_lines) * 0.85;
}

} // namespace purlo
