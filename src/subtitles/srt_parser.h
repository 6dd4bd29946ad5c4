#pragma once

// SRT text into cues, the clean display form of cue text, and the test that a
// parse found markedly fewer cues than the text has timing lines.

#include "model/srt_cue.h"

#include <QRegularExpressionMatch>
#include <QString>

#include <vector>

namespace purlo {

// Sorted by (start, end); equal times keep file order. Throws TextFileError.
std::vector<SrtCue> parse_srt_file(const QString &path);
std::vector<SrtCue> parse_srt_text(const QString &text);

QString subtitle_display_text(const QString &text);
int subtitle_timing_line_count(const QString &text);
bool _subtitle_parse_is_suspicious(const QString &text, int cue_count);

// Shared line rules of the SRT readers and writers.
// The trimmed line is an SRT timing line; `match` gets the times when given.
bool is_srt_timing_line(const QString &line, QRegularExpressionMatch *match = nullptr);
// Not empty and made only of digits (Unicode digits count), after trimming.
bool is_digit_only_line(const QString &line);
// "00:01:02,500 --> 00:01:04,000"
QString srt_timing_line(double start, double end);
// The SRT block form: numbered blocks of the cues' texts as given, one empty
// line between blocks, one final line end.
QString srt_blocks_text(const std::vector<SrtCue> &cues);

} // namespace purlo
