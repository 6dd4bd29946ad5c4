/*
 * Finds the cues that contain listed words and turns them into merged time spans. The text is
 * matched on the cues read from the subtitle file, while the spans take their times from
 * mute_cues, which cues_with_exact_times prepares. apply_cue_match_procedure replaces each field
 * it derives, so it can be run again whenever the word list changes.
 */
#include "export/stage_profanity_matching.h"

#include "censor/profanity_matcher.h"

#include <cmath>

namespace purlo {

// cue_matches is indexed by cue, so a list of another length would pair matches with the wrong
// times or be read past its end.
const std::vector<SrtCue> &cues_to_mute(const ProfanityFindings &findings)
{
    return findings.mute_cues.size() == findings.cues.size() ? findings.mute_cues : findings.cues;
}

std::vector<SrtCue> cues_with_exact_times(const std::vector<SrtCue> &cues,
                                          const std::vector<SrtCue> &exact)
{
    if (exact.size() != cues.size())
        return cues;
    // Written in whole milliseconds, once or twice (a picture offset added).
    constexpr double rounding_s = 0.0015;
    std::vector<SrtCue> out = cues;
    for (size_t i = 0; i < cues.size(); ++i) {
        // One cue that is too far off rejects the whole exact list, since the two may not line up.
        // An exact 12.3456 s read back as 12.346 differs by 0.0004 s and passes.
        if (std::fabs(cues[i].start - exact[i].start) > rounding_s ||
            std::fabs(cues[i].end - exact[i].end) > rounding_s)
            return cues;
        out[i].start = exact[i].start;
        out[i].end = exact[i].end;
    }
    return out;
}

void apply_cue_match_procedure(ProfanityFindings &findings, const QString &cut_srt,
                               const QStringList &words)
{
    findings.subtitle_text_has_prof =
        !words.isEmpty() && subtitle_file_text_has_profanity(cut_srt, words);
    // With no words this stays empty, so the span loop below does nothing and cue_ranges ends up
    // empty.
    findings.cue_matches.clear();
    if (!words.isEmpty()) {
        findings.cue_matches.reserve(qsizetype(findings.cues.size()));
        for (const SrtCue &cue : findings.cues)
            findings.cue_matches.append(cue_has_profanity(cue.text, words));
    }
    std::vector<Range> spans;
    const std::vector<SrtCue> &timed = cues_to_mute(findings);
    for (qsizetype i = 0; i < findings.cue_matches.size(); ++i) {
        const SrtCue &cue = timed[size_t(i)];
        // Real files hold cues that end where they start; such a cue has no
        // span to mute, and building one would fail the whole export.
        if (findings.cue_matches.at(i) && cue.end > cue.start)
            spans.emplace_back(cue.start, cue.end);
    }
    findings.cue_ranges = merge_ranges(spans);
    if (words.isEmpty()) {
        findings.single_word_targets.clear();
        findings.phrase_targets.clear();
    } else {
        findings.single_word_targets = _single_word_profanity_tokens(words);
        findings.phrase_targets = _phrase_profanity_targets(words);
    }
}

QString censor_subtitle_words(const QString &text, const QStringList &words)
{
    return censor_text(text, words);
}

bool subtitle_file_has_listed_words(const QString &path, const QStringList &words)
{
    return subtitle_file_text_has_profanity(path, words);
}

} // namespace purlo
