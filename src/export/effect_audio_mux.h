#pragma once

// The stream-copy commands that the effect renderers share: trimming a video
// to a length, joining parts, and muxing the input's audio back beside the
// joined video, with the shift that keeps the input's audio-to-video offset.

#include "export/export_run_context.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace purlo {

// FFmpeg counts an input from its earliest stream while the rendered video
// restarts at 0, so the input's audio moves by min(v_in, a_in) - v_in to keep
// its offset to the picture. Missing starts count 0.
double effect_audio_shift_s(std::optional<double> v_in, std::optional<double> a_in);

// Shifts up to this size are left to the copy.
inline constexpr double EFFECT_AUDIO_RESYNC_MIN_S = 0.03;

// The shift of input_video's first audio beside its picture rendered from 0
// and put back where it started (StreamStarts::rendered_audio_shift_s).
double effect_input_audio_shift_s(const QString &input_video);

// _audio_encode_args, "-b:a" (not for PCM) and the resampler that fills gaps.
QStringList effect_audio_reencode_args(const ExportRunContext &ctx);

// The first video stream copied, without audio; `-t` when a length is given.
QStringList effect_video_copy_command(const QString &ffmpeg, const QString &input,
                                      const QString &output,
                                      std::optional<double> duration_s = std::nullopt);

// The parts of a concat list joined by stream copy, without audio.
QStringList effect_concat_command(const QString &ffmpeg, const QString &list_file,
                                  const QString &output);

// Writes one ffconcat line per file, each ended by a line feed, in UTF-8;
// a file with a span of 0 or more gets a "duration" line, so the next one
// starts that much later. Throws std::runtime_error when the file cannot be
// written.
void write_effect_concat_list(const QString &list_file, const QStringList &files,
                              const std::vector<double> &spans = {});

// The joined video with input_video's first audio; `shift_s` set shifts the
// audio input with "-itsoffset"; `reencode` re-encodes it, else it is copied.
// The joined video, which starts at 0, is put at `picture_start_s`.
QStringList effect_audio_mux_command(const ExportRunContext &ctx, const QString &joined,
                                     const QString &input_video, std::optional<double> shift_s,
                                     bool reencode, const QString &output,
                                     double picture_start_s = 0.0);

} // namespace purlo
