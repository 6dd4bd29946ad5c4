// Mute and beep bounds on the decoded samples of the censor graphs.

#include "export/stage_audio_censor_graphs.h"
#include "media/filter_graphs.h"
#include "media_fixtures.h"
#include "temp_dir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace purlo {
namespace {

// A three-second 1 kHz sine. PCM adds no encoder delay or loss, so sample i of the file stays at i
// / rate seconds and the bounds can be checked sample by sample.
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
    // EXPECT rather than ASSERT, because a gtest ASSERT can only return from a void function. A
    // failed run is recorded and the code goes on; if the raw file can't be opened, the result is
    // an empty vector.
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
        // The division drops an odd last byte, and the copy below takes its length from the
        // vector. The bytes are s16le copied as they are, so the values are right on a
        // little-endian host.
        samples.resize(size_t(bytes.size() / 2));
        memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    }
    return samples;
}

struct Bounds
{
    // Both defaults mean "nothing changed" and pass the checks below: SIZE_MAX is not before the
    // allowed start and 0 is not past the allowed end.
    size_t changed_first = SIZE_MAX; // first sample that differs from the source
    size_t changed_last = 0;
};

// Only the common length is compared, so a missing tail doesn't count as a change. The callers
// check the output's length first.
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

// The parameter is the sample rate in Hz.
class Export_MuteBounds : public ::testing::TestWithParam<int>
{
};

// A range, and the kept pieces it lies on when it is muted on a joined time
// line (none: the censor pass's own graphs on the whole input).
struct MuteCase
{
    const char *name;
    // In seconds of the line being censored: the input itself when `keeps` is empty, else the
    // joined line.
    Range range;
    std::vector<Range> keeps;
};

// The uneven bounds fall between samples as well: at 48000 Hz, 1.0007 s is sample 48033.6, so the
// first sample inside is 48034.
const MuteCase kMuteCases[] = {
    {"on whole milliseconds", Range(1.0, 1.5), {}},
    {"bounds inside a frame", Range(1.0007, 1.4993), {}},
    {"whole milliseconds, joined", Range(1.0, 1.5), {Range(0.0, 3.0)}},
    {"inside frames, joined", Range(1.0007, 1.4993), {Range(0.0, 3.0)}},
    // Across the join of [0, 1.2) and [1.8, 3): 1.2 s on the joined line.
    {"at a cut join", Range(1.1003, 1.3006), {Range(0.0, 1.2), Range(1.8, 3.0)}},
};

TEST_P(Export_MuteBounds, MuteAndBeepCoverTheRangeWithinTwoMilliseconds)
{
    const int rate = GetParam();
    test::TempDir tmp;
    const QString tone = tone_wav(rate);
    const std::vector<qint16> src = run_graph(tmp, tone, "[0:a]anull[aout]", rate);
    // The source is the reference for all that follows, and `peak` reads it without a bounds
    // check, so a short decode has to stop the test here.
    ASSERT_NEAR(double(src.size()) / rate, 3.0, 0.01);
    auto at = [rate](double s) { return size_t(std::llround(s * rate)); };
    // The small allowance keeps floating-point noise from pushing a product that should be whole,
    // such as 48000.0000000001, up to the next sample.
    auto first_at_or_after = [rate](double s) { return size_t(std::ceil(s * rate - 1e-6)); };
    // Takes the half-open span [from, to) in seconds. It doesn't check the vector's length; the
    // callers make sure that the span fits.
    auto peak = [&](const std::vector<qint16> &s, double from, double to) {
        int p = 0;
        for (size_t i = at(from); i < at(to); ++i)
            p = std::max(p, std::abs(int(s[i])));
        return p;
    };
    // This stretch lies before all the ranges in the table, so it gives the tone's untouched
    // level.
    const int source_peak = peak(src, 0.5, 0.9);

    for (const MuteCase &c : kMuteCases) {
        const std::string what = std::to_string(rate) + " Hz, " + c.name;
        const Range &r = c.range;
        // Samples [inside_first, inside_end) lie inside the range; nothing may
        // change before `outside_before` or from `outside_after` on.
        const size_t inside_first = first_at_or_after(r.start_s());
        const size_t inside_end = first_at_or_after(r.end_s());
        const size_t outside_before = first_at_or_after(r.start_s() - 0.002);
        // For 1.0 to 1.5 s at 48000 Hz, samples 48000 to 71999 must be censored, and changes may
        // reach from 47904 up to 72096. The added 1 makes this an exclusive end.
        const size_t outside_after = at(r.end_s() + 0.002) + 1;

        std::vector<qint16> expected;
        std::vector<std::pair<QString, std::vector<qint16>>> muted;
        std::vector<std::pair<QString, std::vector<qint16>>> beeped;
        if (c.keeps.empty()) {
            expected = src;
            // The bounds have to hold with the flag either way.
            for (const bool sync_pending : {false, true}) {
                muted.emplace_back(
                    "censor pass",
                    run_graph(tmp, tone, build_censor_mute_graph({r}, sync_pending), rate));
                beeped.emplace_back(
                    "censor pass",
                    run_graph(tmp, tone,
                              build_censor_beep_graph({r}, {r}, 1000.0, 0.25, sync_pending), rate));
            }
        } else {
            // The reference for a joined line is cut from the source by hand. The end is clamped
            // because the decoded tone may be a few samples short of 3 s. The cuts at 1.2 and 1.8
            // s fall on whole cycles of the tone, so it runs on in phase over the join.
            for (const Range &k : c.keeps)
                expected.insert(expected.end(), src.begin() + long(at(k.start_s())),
                                src.begin() + long(std::min(src.size(), at(k.end_s()))));
            // The deferred routes' graph: cut, joined, then censored.
            muted.emplace_back(
                "joined", run_graph(tmp, tone,
                                    build_censored_audio_filter_complex(c.keeps, {r}).first, rate));
            beeped.emplace_back(
                "joined",
                run_graph(tmp, tone,
                          build_censored_audio_filter_complex(c.keeps, {r}, "[0:a]", {r}).first,
                          rate));
        }

        for (const auto &[graph, out] : muted) {
            // This also keeps the index below in range, since `inside_end` is less than
            // `outside_after`.
            ASSERT_GE(out.size(), outside_after) << what << " " << graph.toStdString();
            for (size_t i = inside_first; i < inside_end; ++i)
                ASSERT_EQ(out[i], 0) << what << " " << graph.toStdString() << ", sample " << i;
            // A difference of one step, as rounding can give, is not taken for a change.
            const Bounds b = changed_span(out, expected, 1);
            EXPECT_GE(b.changed_first, outside_before) << what << " " << graph.toStdString();
            EXPECT_LT(b.changed_last, outside_after) << what << " " << graph.toStdString();
        }
        // A bleep: the source is silenced and only the tone, at a quarter of
        // the source tone's level (both lavfi sines), sounds over the whole
        // range: never louder than the tone, never still for long.
        const int tone_peak = source_peak / 4;
        for (const auto &[graph, out] : beeped) {
            const std::string where = what + " " + graph.toStdString();
            ASSERT_GE(out.size(), outside_after) << where;
            int quiet_run = 0;
            for (size_t i = inside_first; i < inside_end; ++i) {
                ASSERT_LE(std::abs(int(out[i])), tone_peak * 1.05 + 2) << where << ", sample " << i;
                // Near a zero crossing the tone stays under a twentieth of its peak for about 0.1
                // radian, which is less than one sample even at 48000 Hz. Four quiet samples in a
                // row are therefore a gap in the beep.
                quiet_run = std::abs(int(out[i])) < tone_peak / 20 ? quiet_run + 1 : 0;
                ASSERT_LT(quiet_run, 4) << where << ", sample " << i;
            }
            // Two milliseconds hold two whole cycles, so each window should reach the full peak; a
            // fade or dip inside the range shows up here. The allowance is a twentieth of the
            // source's peak, a fifth of the beep's.
            for (double t = r.start_s(); t + 0.002 <= r.end_s(); t += 0.002)
                ASSERT_NEAR(peak(out, t, t + 0.002), tone_peak, 0.05 * source_peak)
                    << where << " at " << t;
            const Bounds b = changed_span(out, expected, 2);
            EXPECT_GE(b.changed_first, outside_before) << where;
            EXPECT_LT(b.changed_last, outside_after) << where;
        }
    }
}

// A millisecond is 48 samples at 48000 Hz but 22.05 and 44.1 at the other rates, so there even
// whole milliseconds can fall between samples.
INSTANTIATE_TEST_SUITE_P(Rates, Export_MuteBounds, ::testing::Values(22050, 44100, 48000));

} // namespace
} // namespace purlo
