#pragma once

// Every subtitle file as SRT: WebVTT converted by our own reader, other
// formats by ffmpeg, once per run and file state, into the "subs" folder of
// the per-run temporary folder.

#include <QString>

namespace purlo {

// `path` when it is real SRT, else its converted copy.
QString ensure_subtitle_file_is_srt(const QString &path);
// The converted copy, converting unless a finished entry exists. Throws
// TextFileError for a missing source, std::runtime_error "Failed to convert
// subtitle to SRT:\n<output>", the tool-lookup error, ProcessTimeoutError and
// SubprocessCancellationRequested; a failed run leaves no entry behind.
QString convert_subtitle_to_srt(const QString &path);
QString _subtitle_conversion_cache_path(const QString &path);

bool _subtitle_file_looks_like_webvtt(const QString &path);
bool _subtitle_text_looks_like_webvtt(const QString &text);
// Throws std::invalid_argument "No WebVTT cues were found.".
QString _webvtt_text_to_srt_text(const QString &text);
// Throws std::invalid_argument "Invalid WebVTT time: <t>".
double _webvtt_time_to_seconds(const QString &t);

} // namespace purlo
