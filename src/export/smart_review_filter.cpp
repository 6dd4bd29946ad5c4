/*
 * Turns a word list and the subtitle cues into one review record per word found, and cuts a word
 * list down to the approved terms. Each deduplicated term is searched on its own through all cues;
 * its first hit supplies the text and times shown, all hits add to its count, and the records are
 * sorted at the end. The filter compares casefold keys, not spellings.
 */
#include "export/smart_review_filter.h"

#include "censor/profanity_matcher.h"
#include "subtitles/custom_words.h"
#include "subtitles/srt_parser.h"

#include <QSet>

#include <algorithm>
#include <tuple>

namespace purlo {

namespace {

struct Candidate
{
    // The sort keys, in order of weight; they are dropped when the records are returned.
    double first_start = 0.0;
    qsizetype first_pos = 0;
    qsizetype word_order = 0;
    SmartReviewDetection record;
};

QString review_context(const QString &cue_text)
{
    QString shown = subtitle_display_text(cue_text);
    // The pair goes first: replaced singly, its two characters would leave two spaces for one line
    // break.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    shown.replace(QLatin1Char('\n'), QLatin1Char(' '));
    shown.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return shown.trimmed();
}

} // namespace

QList<SmartReviewDetection> collect_smart_review_detections(const std::vector<SrtCue> &cues,
                                                            const QStringList &words)
{
    std::vector<Candidate> candidates;
    const QStringList terms = _dedupe_custom_word_entries(words);
    for (qsizetype order = 0; order < terms.size(); ++order) {
        const QString &term = terms.at(order);
        const auto matcher = _compiled_profanity_matcher(QStringList{term});
        if (!matcher || matcher->search_patterns.empty())
            continue;
        const ProfanityPattern &pattern = matcher->search_patterns.front();

        int count = 0;
        const SrtCue *first_cue = nullptr;
        qsizetype first_pos = 0;
        QString first_display = term;
        for (const SrtCue &cue : cues) {
            std::vector<PatternMatch> found;
            try {
                found = pattern.finditer(cue.text);
            } catch (const std::exception &) {
                // A cue that cannot be searched counts as holding no match.
                continue;
            }
            if (found.empty())
                continue;
            count += int(found.size());
            // First means first in the order of `cues`, which is not sorted by time here.
            if (!first_cue) {
                first_cue = &cue;
                first_pos = found.front().start;
                first_display = found.front().text;
            }
        }
        if (!first_cue)
            continue;

        Candidate c;
        // The sort uses the raw start, while the record's times are held at 0 or above: a cue from
        // -0.5 to 1.2 sorts at -0.5 and is shown as 0.0 to 1.2.
        c.first_start = first_cue->start;
        c.first_pos = first_pos;
        c.word_order = order;
        c.record = SmartReviewDetection{term,
                                        first_display,
                                        review_context(first_cue->text),
                                        std::max(0.0, first_cue->start),
                                        std::max(0.0, first_cue->end),
                                        count};
        candidates.push_back(std::move(c));
    }
    // std::sort is not stable; word_order, unique to each candidate, settles ties between words
    // that start at the same place.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return std::tie(a.first_start, a.first_pos, a.word_order) <
               std::tie(b.first_start, b.first_pos, b.word_order);
    });
    QList<SmartReviewDetection> out;
    out.reserve(qsizetype(candidates.size()));
    for (const Candidate &c : candidates)
        out.append(c.record);
    return out;
}

QStringList filter_smart_review_words(const QStringList &words, const QStringList &approved_terms)
{
    QSet<QString> approved;
    for (const QString &term : approved_terms) {
        if (!_normalize_custom_word_text(term).isEmpty())
            approved.insert(_custom_word_casefold_key(term));
    }
    // With no approved terms the result is empty, not the full list.
    QStringList out;
    for (const QString &word : words) {
        const QString key = _custom_word_casefold_key(word);
        if (!key.isEmpty() && approved.contains(key))
            out.append(word);
    }
    return out;
}

} // namespace purlo
