#pragma once

// Whether the faster-whisper package is installed in the managed speech
// runtime, from the files alone; an answer is reused for 5 seconds.

#include <QStringList>

#include <optional>

namespace purlo
{

// The site-packages folders looked at, in order: Lib/site-packages,
// lib/site-packages, then each lib/python3.*/site-packages.
QStringList _faster_whisper_package_folders();
// A `faster_whisper` entry or a `faster_whisper-*.dist-info` entry in one of
// those folders.
bool _has_faster_whisper_files();
// `now_s` is a monotonic clock reading in seconds (none: the steady clock);
// tests pass their own.
bool has_faster_whisper(bool refresh = false, std::optional<double> now_s = std::nullopt);

// For tests: forget the last answer.
void _reset_faster_whisper_cache();

} // namespace purlo
