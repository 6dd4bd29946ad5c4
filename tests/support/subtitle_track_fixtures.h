#pragma once

// Media fixtures with embedded subtitle tracks, made by the real ffmpeg.

#include <QByteArray>
#include <QString>

namespace purlo::test {

// A source file in the fixture cache, named by its content so recipes that
// read it stay stable.
QString cached_fixture_source(const QByteArray &bytes, const QString &suffix);

// A 2 s MKV: video, srt eng, ass fre "French (SDH)", srt und "Commentary (Director)".
// Cues: eng "Hello there" 0.2-0.9 s and "Second line" 1.0-1.8 s; fre "Bonjour"
// 0.2-1.5 s; und "Director speaking" 0.3-1.5 s.
QString subtitle_tracks_mkv();

} // namespace purlo::test
