// Mute and beep bounds on the decoded samples of the censor graphs.

#include "export/stage_audio_censor_graphs.h"
#include "media/filter_graphs.h"
#include "media_fixtures.h"
#include "temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace purlo {
namespace {

QString tone_wav(int rate)
{
    return test::media_fixture(
        {{"-f", "lavfi", "-i",
          QStringLiteral("sine=frequency=1000:sample_rate=%1:duration=3").arg(rate), "-c:a",
          "pcm_s16le"},
         ".wav"});
}

// Mono 16-bit samples of `graph` over `input`, at the input's rate.
std::vector<qint16> run_graph(const test::TempDir &tmp, const QString &input, const QString &graph,
                              int rate)
{
    const QString script = tmp.write("graph.txt", graph.toUtf8());
    const QString raw = tmp.file("out.raw");
    EXPECT_EQ(
        test::run_program(test::ffmpeg_path(),
                          {"-nostdin", "-y", "-v", "error", "-i", input, "-filter_complex_script",
                           script, "-map", "[aout]", "-ac", "1", "-ar", QString::number(rate),
                           "-c:a", "pcm_s16le", "-f", "s16le", raw}),
        0);
    QFile f(raw);
    std::vector<qint16> samples;
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.readAll();
        samples.resize(size_t(bytes.size() / 2));
        memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    }
    return samples;
}

struct Bounds
{
    size_t changed_first = SIZE_MAX; // first sample that differs from the source
    size_t changed_last = 0;
};

Bounds changed_span(const std::vector<qint16> &out, const std::vector<qint16> &src, int tolerance)
{
    Bounds b;
    for (size_t i = 0; i < std::min(out.size(), src.size()); ++i) {
        if (std::abs(int(out[i]) - int(src[i])) > tolerance) {
            b.changed_first = std::min(b.changed_first, i);
            b.changed_last = i;
        }
    }
    return b;
}

class Export_MuteBounds : public ::testing::TestWithParam<int>
{
};

TEST_P(Export_MuteBounds, MuteAndBeepStartAndEndWithinTwoMilliseconds)
{
    const int rate = GetParam();
    test::TempDir tmp;
    const QString tone = tone_wav(rate);
    const std::vector<qint16> src = run_graph(tmp, tone, "[0:a]anull[aout]", rate);
    ASSERT_NEAR(double(src.size()) / rate, 3.0, 0.01);
    auto at = [rate](double s) { return size_t(std::llround(s * rate)); };

    for (const bool sync_pending : {false, true}) {
        const std::vector<qint16> muted =
            run_graph(tmp, tone, build_censor_mute_graph({Range(1.0, 1.5)}, sync_pending), rate);
        ASSERT_EQ(muted.size(), src.size());
        for (size_t i = at(1.002); i < at(1.498); ++i)
            ASSERT_EQ(muted[i], 0) << rate << " Hz, sample " << i;
        const Bounds b = changed_span(muted, src, 0);
        EXPECT_GE(b.changed_first, at(0.998)) << rate;
        EXPECT_LE(b.changed_last, at(1.502)) << rate;
    }

    // The joined-timeline graph of the deferred routes frames its mutes too.
    const std::vector<qint16> cut_muted = run_graph(
        tmp, tone, build_censored_audio_filter_complex({Range(0.0, 3.0)}, {Range(1.0, 1.5)}).first,
        rate);
    for (size_t i = at(1.002); i < at(1.498); ++i)
        ASSERT_EQ(cut_muted[i], 0) << rate << " Hz, sample " << i;
    const Bounds cb = changed_span(cut_muted, src, 1);
    EXPECT_GE(cb.changed_first, at(0.998)) << rate;
    EXPECT_LE(cb.changed_last, at(1.502)) << rate;

    // A bleep: the source is silenced and the tone, at a quarter of the
    // source tone's level (both lavfi sines), sounds from within 2 ms of the start.
    const std::vector<qint16> beeped = run_graph(
        tmp, tone,
        build_censor_beep_graph({Range(1.0, 1.5)}, {Range(1.0, 1.5)}, 1000.0, 0.25, false), rate);
    ASSERT_GE(beeped.size(), at(2.0));
    auto peak = [&](const std::vector<qint16> &s, double from, double to) {
        int p = 0;
        for (size_t i = at(from); i < at(to); ++i)
            p = std::max(p, std::abs(int(s[i])));
        return p;
    };
    const int source_peak = peak(src, 0.5, 0.9);
    for (double t = 1.002; t + 0.002 <= 1.498; t += 0.002)
        ASSERT_NEAR(peak(beeped, t, t + 0.002), source_peak / 4.0, 0.05 * source_peak)
            << rate << " Hz at " << t;
    const Bounds bb = changed_span(beeped, src, 2);
    EXPECT_GE(bb.changed_first, at(0.998)) << rate;
    EXPECT_LE(bb.changed_last, at(1.502)) << rate;
}

INSTANTIATE_TEST_SUITE_P(Rates, Export_MuteBounds, ::testing::Values(22050, 44100, 48000));

} // namespace
} // namespace purlo
