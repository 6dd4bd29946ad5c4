#pragma once

// Moving subtitles onto the timeline of a cut export.

#include "model/range.h"
#include "model/srt_cue.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace purlo {

// Reads `in_srt`, maps its cues across the removed ranges and writes `out_srt`
// (a file without cues is copied as text). Throws SubprocessCancellationRequested
// when `should_cancel` says so, before anything is written. Returns the cues
// written, in their order, with their times before the file rounds them to
// whole milliseconds; none when the file was copied.
std::vector<SrtCue> rewrite_srt_for_cuts(const QString &in_srt, const QString &out_srt,
                                         const std::vector<Range> &removed,
                                         std::optional<double> source_duration_s = std::nullopt,
                                         const std::function<bool()> &should_cancel = {});

} // namespace purlo
