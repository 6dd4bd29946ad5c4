#pragma once

// The cue windows cut out of a media file's audio and joined, with a silence
// after each but the last, into one 16 kHz mono 16-bit WAV by one FFmpeg run.

#include "speech/cue_segment_geometry.h"
#include "speech/speech_callbacks.h"

#include <QString>

#include <vector>

namespace purlo {

struct StitchOptions
{
    // Silence after the window at the same input position.
    std::vector<double> gap_after;
    ProgressCallback progress_cb;
    CancelCallback should_cancel;
    ActiveProcessCallback set_active_process;
};

// The filter graph; empty when no window is usable. Windows are tested and
// their gaps taken by input position exactly as the segment map does, so the
// audio and the map agree after a skipped window.
QString _stitched_audio_filter_graph(const SpanList &windows,
                                     const std::vector<double> &gap_after = {});

// True when FFmpeg ended with 0 and left a non-empty file. The filter script
// "cue_segments_filter.txt" is written beside the output and left there.
bool _extract_stitched_audio_from_windows(const QString &media_path, const SpanList &windows,
                                          const QString &out_audio_path,
                                          const StitchOptions &options = {});

} // namespace purlo
