#pragma once

// Word recognition on the matched subtitle cues only: the padded cue windows
// are stitched into one short file, recognised once, and every range and token
// occurrence found is mapped back to source time. Whenever that route cannot
// be taken or does not map back cleanly, the whole file is recognised instead.

#include "model/range.h"
#include "speech/cue_segment_geometry.h"
#include "speech/word_pass.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace purlo {

// The recognition run; word_level_censor_ranges_asr unless a caller injects one.
using RecognitionDispatcher = std::function<std::vector<Range>(
    const QString &media_path, const QStringList &words_list, const WordPassOptions &options)>;

// `options` are those of the recognition (mode, language, timing, callbacks,
// detected_languages, run_meta); `timing_margin_s` also sets the window margin.
std::vector<Range> word_level_censor_ranges_asr_cue_segments(
    const QString &media_path, const QStringList &words_list, const std::vector<Range> &cue_ranges,
    const WordPassOptions &options = {}, const RecognitionDispatcher &recognize = {});

// A token occurrence map moved from stitched time to source time; tokens none
// of whose occurrences map are left out.
QVariantMap _map_token_occ_dict(const QVariant &local_dict, const StitchedSegmentMap &segment_map);

} // namespace purlo
