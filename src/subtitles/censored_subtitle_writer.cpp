/*
 * Writes the censored subtitle file in one of three ways. If the parse looks incomplete, or only
 * the whole-file check finds a listed word, the original lines are kept and just the cue text is
 * censored. If some cue is flagged, the file is rebuilt from the parsed cues, and otherwise it is
 * copied. The order of these tests matters, since the cues can be relied on only once the parse
 * check has passed.
 */
#include "subtitles/censored_subtitle_writer.h"

#include "model/python_semantics.h"
#include "subtitles/srt_parser.h"
#include "subtitles/text_file.h"

#include <algorithm>

namespace purlo {

namespace {

// Calling an empty std::function would throw, so without a censor the line is returned unchanged.
QString censor_line(const SubtitleCensor &censor, const QString &line, const QStringList &words)
{
    return censor.censor_text ? censor.censor_text(line, words) : line;
}

} // namespace

// Walks the lines as a small state machine: a timing line opens a cue body, and only lines inside
// a body are censored. Everything else is copied in its original order.
QString _censor_subtitle_text_preserving_structure(const QString &text, const QStringList &words,
                                                   const SubtitleCensor &censor)
{
    QString normalized = normalize_line_ends(text);
    qsizetype boms = 0;
    // Removes every leading byte order mark, not just one, so the first line starts with its own
    // text when it is tested as an index.
    while (boms < normalized.size() && normalized.at(boms) == QChar(0xFEFF))
        ++boms;
    normalized.remove(0, boms);
    const QStringList lines = normalized.split(QChar(u'\n'));
    const qsizetype n = lines.size();
    // A number counts as an index only when a timing line follows, so a subtitle whose spoken text
    // is "42" is still treated as text. The bounds test comes first to protect the look-ahead.
    auto is_index = [&](qsizetype i) {
        return i + 1 < n && is_digit_only_line(lines[i]) && is_srt_timing_line(lines[i + 1]);
    };
    QStringList out;
    qsizetype i = 0;
    while (i < n) {
        // After an index is copied, i points at its timing line, which is_index has already shown
        // to exist, so the next test is in range and falls through to the cue body.
        if (!is_srt_timing_line(lines[i]) && is_index(i))
            out.append(lines[i++]);
        if (!is_srt_timing_line(lines[i])) {
            out.append(lines[i++]);
            continue;
        }
        out.append(lines[i++]);
        while (i < n) {
            const QString &line = lines[i];
            if (py::strip(line).isEmpty()) {
                out.append(line);
                ++i;
                break;
            }
            // Leaves the line unconsumed for the outer loop, so cues that are not separated by a
            // blank line are still told apart.
            if (is_srt_timing_line(line) || is_index(i))
                break;
            out.append(censor_line(censor, line, words));
            ++i;
        }
    }
    return join_lines_with_final_newline(out);
}

QString write_censored_subtitle_output(const QString &in_srt, const QString &out_srt,
                                       const std::vector<SrtCue> &cues,
                                       const std::vector<bool> &cue_matches,
                                       const QStringList &words, const SubtitleCensor &censor)
{
    QString text;
    try {
        text = read_subtitle_text(in_srt);
    } catch (const std::exception &) {
        // A failed read is treated as empty text, and the choice of mode below goes on with it.
        text.clear();
    }
    // Tested before the cue flags, because rebuilding from an incomplete parse would lose the
    // lines that never became cues.
    if (_subtitle_parse_is_suspicious(text, int(cues.size()))) {
        write_text_file(out_srt, _censor_subtitle_text_preserving_structure(text, words, censor));
        return QStringLiteral("preserved_structure_partial_parse");
    }
    if (std::any_of(cue_matches.begin(), cue_matches.end(), [](bool b) { return b; })) {
        // A cue without a flag is written uncensored rather than dropped.
        std::vector<SrtCue> written;
        written.reserve(cues.size());
        for (std::size_t k = 0; k < cues.size(); ++k) {
            const bool flagged = k < cue_matches.size() && cue_matches[k];
            written.push_back(
                SrtCue{cues[k].start, cues[k].end,
                       flagged ? censor_line(censor, cues[k].text, words) : cues[k].text});
        }
        write_text_file(out_srt, srt_blocks_text(written));
        return QStringLiteral("canonical_cues");
    }
    // No cue was flagged, so the file as a whole is searched. An empty word list or an unset
    // function skips the search and leads to the plain copy.
    if (!words.isEmpty() && censor.subtitle_file_text_has_profanity &&
        censor.subtitle_file_text_has_profanity(in_srt, words)) {
        write_text_file(out_srt, _censor_subtitle_text_preserving_structure(text, words, censor));
        return QStringLiteral("preserved_structure_text_only");
    }
    copy_file_whole(in_srt, out_srt);
    return QStringLiteral("copied");
}

} // namespace purlo
