#pragma once

// What the profanity stage of one export finds and settles, from the word list
// in force to the final censor ranges. One record travels from the detection
// through word-level recognition and the diagnostics line to the censored
// subtitles and the audio pass.

#include "model/range.h"
#include "model/records.h"
#include "model/srt_cue.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace purlo {

struct ProfanityFindings
{
    // Word list, languages and cue matches.
    QStringList words_list;
    QSet<QString> detected_audio_languages;
    std::vector<SrtCue> cues;
    // `cues` with the times they are muted on: after a cut, the re-timed
    // times before the subtitle file rounded them. Empty: those of `cues`.
    std::vector<SrtCue> mute_cues;
    QString cut_srt_text;
    QList<SmartReviewDetection> smart_review_detections;
    std::optional<QStringList> smart_review_approved_terms;
    bool subtitle_text_has_prof = false;
    // Empty (not all false) when there are no words.
    QList<bool> cue_matches;
    std::vector<Range> cue_ranges;
    QSet<QString> single_word_targets;
    QSet<QString> phrase_targets;

    // Word-level recognition and the final ranges.
    std::vector<Range> word_ranges;
    QVariantMap asr_meta;
    QString word_level_reason = QStringLiteral("word_level_disabled");
    std::vector<Range> detected_word_phrase_ranges;
    std::vector<Range> full_cue_fallback_ranges;
    std::vector<Range> censor_ranges;
    bool no_profanity = false;
};

} // namespace purlo
