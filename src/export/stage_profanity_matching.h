#pragma once

// The cue-match procedure of the profanity stage: which cues hold a listed
// word, their merged spans and the word and phrase targets of the list.

#include "export/stage_profanity_findings.h"

#include <QString>
#include <QStringList>

namespace purlo {

// Replaces subtitle_text_has_prof, cue_matches, cue_ranges and both target
// sets of `findings` from `words` and the working subtitle file. A matched cue
// whose end is not after its start adds no range (its text is still censored).
void apply_cue_match_procedure(ProfanityFindings &findings, const QString &cut_srt,
                               const QStringList &words);

// The cues whose spans are muted: `mute_cues` when it matches `cues`, else `cues`.
const std::vector<SrtCue> &cues_to_mute(const ProfanityFindings &findings);

// `cues` as read back from the written subtitle file, with the times of
// `exact` (the same cues before their times were rounded) where they are
// the same cues; `cues` as they are otherwise.
std::vector<SrtCue> cues_with_exact_times(const std::vector<SrtCue> &cues,
                                          const std::vector<SrtCue> &exact);

// The text censoring the subtitle writer is handed.
QString censor_subtitle_words(const QString &text, const QStringList &words);
bool subtitle_file_has_listed_words(const QString &path, const QStringList &words);

} // namespace purlo
