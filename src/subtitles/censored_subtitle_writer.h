#pragma once

// The censored subtitle file of an export: rebuilt from the cues, or the
// working file's own lines with only cue text censored, or a plain copy.

#include "model/srt_cue.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace purlo {

// The two profanity operations the writer needs; the profanity matcher sits
// above this area, so the export pipeline hands them in.
struct SubtitleCensor
{
    // Listed phrases become "***", listed words as many "*" as they have letters.
    std::function<QString(const QString &text, const QStringList &words)> censor_text;
    // The file's whole text holds a listed word or phrase.
    std::function<bool(const QString &path, const QStringList &words)>
        subtitle_file_text_has_profanity;
};

// Writes `out_srt` and returns the mode used: "preserved_structure_partial_parse",
// "canonical_cues", "preserved_structure_text_only" or "copied". Write and copy
// errors (TextFileError) reach the caller; the old `out_srt` survives them.
QString write_censored_subtitle_output(const QString &in_srt, const QString &out_srt,
                                       const std::vector<SrtCue> &cues,
                                       const std::vector<bool> &cue_matches,
                                       const QStringList &words, const SubtitleCensor &censor);

// The text line for line with the cue text lines censored, ready to write.
QString _censor_subtitle_text_preserving_structure(const QString &text, const QStringList &words,
                                                   const SubtitleCensor &censor);

} // namespace purlo
