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

// Cuts video (and audio) to the kept ranges, joined in list order.
// Throws std::invalid_argument when `keeps` is empty.
FilterGraph build_filter_complex(const std::vector<Range> &keeps, bool has_audio);
FilterGraph build_audio_filter_complex(const std::vector<Range> &keeps,
                                       const QString &input_label = QStringLiteral("[0:a]"));
// Cuts the audio, silences `mute_ranges` and mixes in a tone for each beep
// (all on the joined timeline).
FilterGraph
build_censored_audio_filter_complex(const std::vector<Range> &keeps,
                                    const std::vector<Range> &mute_ranges,
                                    const QString &input_label = QStringLiteral("[0:a]"),
                                    const std::vector<Range> &beep_ranges = {},
                                    double beep_frequency = 1000.0, double beep_volume = 0.25);

// Splits audio into frames of 44 samples (2 ms at 22.05 kHz, less at higher
// rates), padding off, ahead of mute filters: their enable expression is
// evaluated once per audio frame, so a range starts and ends within a frame.
QString mute_framing_filter();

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
