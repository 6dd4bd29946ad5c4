#pragma once

// Where each stream of an input starts, the one answer every road asks.
//
// Two time lines meet in every command: the file's own time stamps (what
// ffprobe prints and a player shows) and FFmpeg's time line of the input,
// which counts from the input's format start, the earliest stream. The cuts,
// masks and cues count from the file's start; a file that starts before 0
// (Matroska's Opus writes its first packet one pre-skip early) counts from 0,
// where its first sample and its picture are.

#include "model/range.h"

#include <QString>

#include <optional>
#include <vector>

namespace purlo {

struct StreamStarts
{
    double origin_s = 0.0;         // the format's start: FFmpeg's zero
    std::optional<double> video_s; // the first picture's time stamp
    std::optional<double> audio_s; // the first audio packet's time stamp
    QString audio_codec;           // as ffprobe names it
    int sample_rate = 0;

    // Where the cuts, masks and cues count from, on the file's own time stamps:
    // 0, where a player counts from, unless the file starts a second or more
    // later (MPEG-TS's start), where players count from the file's start. A
    // lead under a second (Matroska's AAC priming, a delay) is the file's own.
    double ranges_zero_s() const;
    // What FFmpeg's time line of the input, which counts from origin_s, lacks
    // to be the ranges' one: a lead under a second, or a start before 0.
    double ranges_shift_s() const;
    // The first audio sample a reader gives: Opus drops the pre-skip of its
    // first packet.
    std::optional<double> audio_sample_s() const;
    // The first picture on FFmpeg's time line (0 without picture; a start a
    // second or more away is taken for a broken stamp).
    double picture_offset_s() const;
    // The first picture on the ranges' time line (0 without picture, or for
    // a broken stamp as above).
    double picture_s() const;
    // The first audio packet on FFmpeg's time line, never before 0.
    double audio_offset_s() const;
    // The audio's move against the picture when FFmpeg counts the input from
    // its earliest stream and a rendered picture restarts at 0.
    double audio_shift_s() const;
    // The move of the input's copied sound beside a picture rendered from 0
    // that goes back where the input's picture starts: none, however far the
    // sound leads (one AAC priming, two, a delay), so both keep the input's
    // time line. Only a picture a second or more away (a broken stamp, put at
    // 0) takes the sound along by audio_shift_s().
    double rendered_audio_shift_s() const;
};

// From the cached probe; throws as the probe does for a file it cannot read.
StreamStarts stream_starts(const QString &media);

// The delay that `codec` (an encoder's name) puts before the first sample,
// in seconds at `sample_rate` (0 for encoders without a known delay).
double audio_encoder_delay_s(const QString &codec, int sample_rate);

// The pre-skip Opus writes before its first sample, at 48 kHz.
inline constexpr double OPUS_PRE_SKIP_S = 312.0 / 48000.0;

// How a sound re-encoded out of an input that starts as `starts` says, with
// `codec` (an encoder's name) into `out_suffix`, keeps every sample where it
// was beside the input's copied picture, the censor ranges counting on the
// ranges' time line. FFmpeg 5.1 gives an encoder's first packet the time of
// its first input sample less the encoder's delay; Matroska keeps no AAC
// priming (a packet before 0 would make its writer move every stream), and
// keeps Opus's pre-skip as the codec delay its reader takes off every packet.
struct ReencodedSound
{
    double input_offset_s = 0.0;     // "-itsoffset" of the input
    double ranges_from_s = 0.0;      // taken off the sound's times before the censor filters
    long long drop_samples = 0;      // samples cut off its head before the encoder
    std::optional<double> restart_s; // its times restarted here before the encoder
    double picture_move_s = 0.0;     // the input's lead put back under a picture rendered from 0
};
// `from_zero`: the sound is put at 0 of FFmpeg's time line before the encoder
// (the pending time stamp fix of a stream copy).
ReencodedSound reencoded_sound(const StreamStarts &starts, const QString &codec,
                               const QString &out_suffix, bool from_zero = false);

// What a cut that copies whole frames keeps, `kept` (the frames' spans,
// ascending), for the later stages: where the first one starts at the
// input's first picture `picture_s` (on the ranges' time line), it starts
// where `requested` started before it. The time before the first picture
// removes no picture, and the cues, mutes and masks keep their times.
std::vector<Range> kept_before_first_picture(const std::vector<Range> &requested,
                                             std::vector<Range> kept, double picture_s);

// ".mkv", ".webm", ".mka" and ".mk3d", in any case.
bool is_matroska_suffix(const QString &suffix);

// How much earlier than its first sample a sound that `codec` encodes from
// time stamps starting at 0 shows once muxed into `out_suffix`: Matroska
// keeps Opus's pre-skip as the track's codec delay, which the reader takes
// off every packet. Moving the encoder's input this much later puts every
// sample where it was.
double muxed_audio_lead_s(const QString &codec, const QString &out_suffix);

// How a cut's joined picture and sound, both starting at 0, go to the
// source's first picture `picture_s` once the sound is encoded with `codec`
// (an encoder's name) at `sample_rate` into `out_suffix`.
struct JoinedStart
{
    double output_offset_s = 0.0; // every stream moved this much later
    double audio_lead_s = 0.0;    // the sound's time stamps moved later still
    long long drop_samples = 0;   // samples cut off the sound's head
};
// Matroska keeps no AAC priming: its writer moves every stream later by it,
// which puts the picture at the priming's length. A picture later than that
// moves by its own start; an earlier one needs the sound's first samples
// left out, as many as the picture starts before the priming ends (the
// priming plays in their place), so that no packet lands before 0.
// `own_ts_times`: an MPEG-TS file that keeps the source's time stamps, whose
// start is its first packet's and which keeps no AAC priming either.
JoinedStart joined_start(double picture_s, const QString &codec, int sample_rate,
                         const QString &out_suffix, bool own_ts_times = false);

} // namespace purlo
