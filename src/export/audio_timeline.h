#pragma once

// The sound's place on the file's time line through a re-encode or a re-mux.
//
// FFmpeg 5.1 gives an encoder's first packet the time of its first input
// sample minus the encoder's delay (AAC: 1024 priming samples; Opus: 312
// pre-skip samples at 48 kHz). MP4 keeps that delay in an edit list, unless
// the muxer is told to move every stream to start at 0. Matroska keeps no
// AAC priming: the muxer moves every stream later by the delay, and the
// priming plays as sound. Matroska keeps Opus's delay as the track's codec
// delay, which the reader takes off every packet; the writer's move of a
// negative start then moves the picture alone, and FFmpeg's own move of an
// input that starts before 0 does the same.
//
// Each road compensates where the delay enters: the sound fed to an encoder
// is trimmed or re-timed (`AudioReencodeTimeline`), and a picture rendered
// from 0 is put back where the input's picture starts
// (`rendered_picture_start_s`). Where each stream starts is the answer of
// `stream_timeline.h`.

#include "export/stream_timeline.h"

#include <QString>
#include <QStringList>

namespace purlo {

// A sound encoder that the container of `suffix` takes: Opus for WebM
// unless Opus or Vorbis was asked for; anything else keeps `codec`.
QString container_audio_codec(const QString &suffix, const QString &codec);

// What a re-encode of `input`'s first audio stream into `out_suffix` with
// `codec` needs so that every sample keeps its time and the copied picture
// stays where it was.
struct AudioReencodeTimeline
{
    QStringList input_args; // options before the input's "-i"
    QString head;           // filters at the start of the sound's chain
    QString tail;           // filters at its end, just before the encoder
    // The input's lead that input_args puts back: a picture rendered from 0
    // beside this sound goes that much later too.
    double picture_move_s = 0.0;

    bool empty() const { return input_args.isEmpty() && head.isEmpty() && tail.isEmpty(); }
};
// `from_zero` as for reencoded_sound().
AudioReencodeTimeline audio_reencode_timeline(const QString &input, const QString &out_suffix,
                                              const QString &codec, bool from_zero = false);

// What a copy of `input`'s first audio stream beside a picture rendered from
// 0 needs so that both keep the file's own time line: FFmpeg's time line of
// the input starts at its earliest stream, and a start under a second that
// the file's own times keep (streams starting apart after 0) is put back.
AudioReencodeTimeline audio_copy_timeline(const QString &input);

// The output options that put a render of `input`, picture and sound read
// from it on FFmpeg's time line, back on the file's own: the source's own
// times for MPEG-TS, else the start under a second put back.
QStringList own_start_output_args(const QString &input, const QString &out_suffix);

// `graph`, whose sound chain starts at "[0:a]" and ends at its last
// "[aout]", with the head and tail filters of `t` added.
QString with_audio_timeline(const QString &graph, const AudioReencodeTimeline &t);

// Where a picture rendered from 0 out of `input` goes beside `input`'s own
// sound copied into `out_suffix`: the input's first picture on FFmpeg's time
// line of the input, or on the input's own when its Opus sound is copied into
// Matroska (that sound keeps its own times).
double rendered_picture_start_s(const QString &input, const QString &out_suffix);

} // namespace purlo
