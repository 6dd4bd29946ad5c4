#pragma once

// Spoken test audio made with espeak-ng, and a reader for the 16-bit PCM WAV
// files the stitching writes.

#include <QString>

#include <vector>

namespace purlo::test {

// A 120 s, 16 kHz mono WAV: silence with the phrase "hello world" starting at
// 2.0 s and "good morning" starting at 7.0 s. Made once and cached.
QString spoken_fixture();
inline constexpr double kSpokenFirstAt = 2.0;
inline constexpr double kSpokenSecondAt = 7.0;

struct PcmWave
{
    int sample_rate = 0;
    int channels = 0;
    int bits = 0;
    int format = 0; // 1 = PCM
    std::vector<qint16> samples;

    double duration_s() const;
    // Root mean square of the samples in [from_s, to_s), 0..1.
    double rms(double from_s, double to_s) const;
};
PcmWave read_pcm_wave(const QString &path);

} // namespace purlo::test
