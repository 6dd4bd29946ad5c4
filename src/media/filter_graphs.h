#pragma once

// The texts that tell FFmpeg how to cut and censor: filter_complex graphs,
// mute (enable) expressions and concat list entries. Pure functions.

#include "model/processing_defaults.h"
#include "model/range.h"
#include "runtime/path_identity.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace purlo {

// (graph text, output labels with brackets).
using FilterGraph = std::pair<QString, QStringList>;

// A picture whose frame format changes partway (files joined from two
// encodes) kept in one graph: FFmpeg would build its graph again for the new
// format, every trim and time stamp reset starting over, and lose or repeat
// the frames after the change. The input options go before the input's "-i";
// every use of its picture in `graph` ("[0:v]" or the plain filters of
// "-vf") then goes first through a scale that follows the change and gives
// the format the graph was built for, in the range of the source's first
// frames (full for a "pc" `color_range` or a "yuvj" `pix_fmt`, limited else).
QStringList steady_picture_input_args();
QString with_steady_picture_format(const QString &graph, const QString &pix_fmt,
                                   const QString &color_range);
QString steady_picture_filters(const QString &filters, const QString &pix_fmt,
                               const QString &color_range);

// Cuts video (and audio) to the kept ranges, joined in list order. The audio
// of each range is cut on `audio_spans` (one per range: the span of the
// frames the range keeps) when given. `audio_start_s` is the time of the
// audio's first sample on the same time line: a piece that begins before it
// keeps the gap. `picture_lead_s`: the sound of that much before the first
// audio span (the sound a source has before its first picture) goes before
// the joined sound, and the joined picture starts that much after 0. Throws
// std::invalid_argument when `keeps` is empty.
FilterGraph build_filter_complex(const std::vector<Range> &keeps, bool has_audio,
                                 const std::vector<Range> &audio_spans = {},
                                 double audio_start_s = 0.0, double picture_lead_s = 0.0);
// The same for a variable frame rate: the pictures of all ranges are picked
// in one chain and each keeps its own time less the gaps between the frame
// spans before it (`frame_spans`, one per range), where FFmpeg's concat
// filter would end a piece by its mean frame length. The audio is joined
// as above; with `picture_lead_s` its first span already starts that much
// before the first picture.
FilterGraph build_frame_time_filter_complex(const std::vector<Range> &keeps, bool has_audio,
                                            const std::vector<Range> &frame_spans,
                                            double audio_start_s = 0.0,
                                            double picture_lead_s = 0.0);
FilterGraph build_audio_filter_complex(const std::vector<Range> &keeps,
                                       const QString &input_label = QStringLiteral("[0:a]"),
                                       double audio_start_s = 0.0);
// Cuts the audio, silences `mute_ranges` and mixes in a tone for each beep
// (all on the joined timeline).
FilterGraph build_censored_audio_filter_complex(
    const std::vector<Range> &keeps, const std::vector<Range> &mute_ranges,
    const QString &input_label = QStringLiteral("[0:a]"),
    const std::vector<Range> &beep_ranges = {}, double beep_frequency = 1000.0,
    double beep_volume = 0.25, double audio_start_s = 0.0);

// Splits audio into frames of 22 samples (1 ms at 22.05 kHz, less at higher
// rates), padding off, ahead of mute filters: their enable expression is
// evaluated once per audio frame.
QString mute_framing_filter();
// The framing and the "volume=enable='...':volume=0" filters that silence
// `ranges`: every frame that overlaps a range, so the silence starts at most
// 2 ms before a range and ends at most 2 ms after it. Empty without ranges.
QStringList framed_mute_filters(const std::vector<Range> &ranges);

// A beep's tone: its "adelay" in milliseconds and its length, over the whole
// range (at most a millisecond more on each side).
struct BeepSpan
{
    long long delay_ms = 0;
    double duration_s = 0.0;
};
BeepSpan beep_span(const Range &r);

// "between(t,a,b)+..." expressions of at most `max_terms_per_chunk` terms
// (0 = the default limit; at least 2).
QStringList
ffmpeg_enable_expr_chunks_for_ranges(const std::vector<Range> &ranges,
                                     int max_terms_per_chunk = _FFMPEG_MUTE_ENABLE_TERM_LIMIT);

// "file '<path>'" with apostrophes escaped; throws std::invalid_argument for a
// path holding CR or LF. Windows paths get "/" separators; under the POSIX
// rule a backslash is an ordinary file-name character, which FFmpeg reads
// literally inside the quotes.
QString ffconcat_file_line(const QString &path, PathRule rule = _platform_path_rule());

} // namespace purlo
