#pragma once

// One embedded subtitle track to an SRT file in the per-run cache folder
// "embedded_subs", by a fixed sequence of stream selectors and strategies.

#include <QString>
#include <QStringList>

#include <optional>

namespace purlo {

// The cache file of one track (creates the folder only).
QString _embedded_subtitle_extract_cache_path(const QString &video, long long stream_index);
// The name marks a file written by the extraction (".embedded-track" ... ".srt").
bool _is_purlo_embedded_extracted_subtitle(const QString &path);
QString _subtitle_copy_output_extension(const QString &codec_name, const QString &codec_id = {});
// "0:<index>", "0:s:<ordinal>", "0:i:<id>", "0:i:<n>", "0:i:0x<n>", repeats left out.
QStringList _embedded_subtitle_map_specifiers(long long stream_index,
                                              std::optional<long long> subtitle_ordinal,
                                              const QString &stream_id);

// The path of a non-empty SRT file, or none. Each ffmpeg run has a time limit
// whose expiry ends the call with ProcessTimeoutError; the cache name only
// appears for a finished file.
std::optional<QString>
extract_embedded_subtitle_stream_to_srt(const QString &video, long long stream_index,
                                        std::optional<long long> subtitle_ordinal = std::nullopt,
                                        const QString &codec_name = {},
                                        const QString &stream_id = {});

} // namespace purlo
