#pragma once

// The filter graphs and the command line of the audio censoring pass: every
// censor range silenced, and in beep mode a tone mixed over the ranges whose
// word timing was confirmed. Times are on the working file's timeline.

#include "model/range.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace purlo {

// "aresample=async=1:first_pts=0," while the stream copy's timestamp fix is
// still pending, else empty.
QString censor_audio_prefix(bool smart_cut_audio_sync_deferred);

// "volume=enable='<chunk>':volume=0" per enable chunk, joined with ",".
QString censor_mute_filters(const std::vector<Range> &mute_ranges);

// One beep chain per range that lasts at least half a millisecond; a shorter
// one would print as "duration=0.000", which is a tone without end.
std::vector<Range> audible_beep_ranges(const std::vector<Range> &beep_ranges);

// Base chain, one tone chain per beep and the mix; `beep_ranges` must not be
// empty after audible_beep_ranges.
QString build_censor_beep_graph(const std::vector<Range> &mute_ranges,
                                const std::vector<Range> &beep_ranges, double frequency,
                                double volume, bool smart_cut_audio_sync_deferred);

// "[0:a]<filter>[aout]"; the filter is "anull" when there is nothing to do.
QString build_censor_mute_graph(const std::vector<Range> &mute_ranges,
                                bool smart_cut_audio_sync_deferred);

// The censor pass: the working file in, the graph from its script, the video
// copied (or dropped for audio-only media), the audio encoded; no bit rate.
// `input_args` go before the input's "-i".
QStringList censor_pass_command(const QString &ffmpeg, const QString &input, const QString &script,
                                bool has_video, const QStringList &audio_encode_args,
                                const QString &output, const QStringList &input_args = {});

} // namespace purlo
