/*
 * Exports with word-level censoring against a prepared recognition result and measures where the
 * sound is beeped, muted or left alone. A WordRun builds the whole setting and runs the export in
 * its constructor, so a test body just reads the log lines, the filter graphs and the output's
 * sound. Times come from the graphs through beeps_of and mutes_of, and the levels are then
 * measured inside those spans. The last test measures millisecond by millisecond to see that a
 * tone starts where the mute does.
 */
#include "e2e_world.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace purlo;
using namespace purlo::test;

namespace {

constexpr double kMargin = 0.03;
const double kSineLevelDb = 20.0 * std::log10(0.125 / std::sqrt(2.0));
// Three narrow band-passes: a 440 Hz tone passes at its level, the 1000 Hz
// beep falls far below.
const QString kBand440 = QStringLiteral("bandpass=f=440:width_type=h:w=100,"
                                        "bandpass=f=440:width_type=h:w=100,"
                                        "bandpass=f=440:width_type=h:w=100");

// Output cues after the 1-2 s cut: "damn it" at 2-3 s, "oh damn" at 3.5-4.5 s.
ExportOptions word_job(const TempDir &dir, const QString &mode)
{
    ExportOptions o = job_options(tone_video(), dir.file("out/final.mp4"), {Range(1.0, 2.0)});
    o.srt_path =
        dir.write("in.srt", srt_text({{3.0, 4.0, "damn it"}, {4.5, 5.5, "oh damn"}}).toUtf8());
    o.out_srt = dir.file("out/final.srt");
    o.do_censor = true;
    // The @lang line sets the language of the words after it and matches the "en" chosen below.
    o.words = dir.write("words.txt", "@lang:en\ndamn\n");
    o.word_level_enabled = true;
    o.word_language_mode = "specific";
    o.word_language_code = "en";
    o.word_timing_engine = "fast";
    o.word_level_mode = mode;
    // Far from the 440 Hz of the source, so that kBand440 can tell the beep from the sound it
    // replaces.
    o.word_level_freq = 1000.0;
    o.word_level_volume = 1.0;
    o.word_timing_margin_s = 0.05;
    o.word_timing_min_span_s = 0.2;
    return o;
}

// A recognition result with times on the output's time line, after the cut: " damn" at 2.1-2.4 s
// lies in the cue at 2-3 s. The second cue gets " oh" but never its "damn", so it has to fall back
// to the whole cue in either variant; without the target the first cue does too.
QJsonObject heard(bool with_target)
{
    QJsonArray words;
    if (with_target)
        words.append(
            QJsonObject{{"word", " damn"}, {"start", 2.1}, {"end", 2.4}, {"probability", 0.95}});
    words.append(QJsonObject{{"word", " it"}, {"start", 2.5}, {"end", 2.8}, {"probability", 0.95}});
    words.append(QJsonObject{{"word", " oh"}, {"start", 3.6}, {"end", 3.8}, {"probability", 0.95}});
    return QJsonObject{{"language", "en"},
                       {"language_probability", 0.99},
                       {"segments", QJsonArray{QJsonObject{{"language", "en"}, {"words", words}}}}};
}

struct Span
{
    double start;
    double end;
};

// Reads the tones out of a beep graph. adelay counts milliseconds, so
// "duration=0.4,volume=1,adelay=2050|" becomes 2.05-2.45 s. The pattern relies on these three
// filters standing in this order; if the graph is written differently the list comes back empty.
std::vector<Span> beeps_of(const QString &graph)
{
    std::vector<Span> out;
    static const QRegularExpression re(
        QStringLiteral("duration=([0-9.]+),volume=[0-9.]+,adelay=(\\d+)\\|"));
    for (auto it = re.globalMatch(graph); it.hasNext();) {
        const auto m = it.next();
        const double start = m.captured(2).toDouble() / 1000.0;
        out.push_back({start, start + m.captured(1).toDouble()});
    }
    return out;
}

// Reads the enable times of a graph: "between(t,3.499,4.500)" becomes 3.499-4.5 s, in the order
// written.
std::vector<Span> mutes_of(const QString &graph)
{
    std::vector<Span> out;
    static const QRegularExpression re(QStringLiteral("between\\(t,([0-9.]+),([0-9.]+)\\)"));
    for (auto it = re.globalMatch(graph); it.hasNext();) {
        const auto m = it.next();
        out.push_back({m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return out;
}

// Holds everything one export needs. Members are destroyed in reverse order, so the recorder goes
// before the worker it listens to, and both go before the folder with their files.
struct WordRun
{
    TempDir dir;
    PrivateTmp tmp{dir};
    FfmpegWrapper ffmpeg{dir.file("tools")};
    std::unique_ptr<SpeechStandins> speech;
    std::unique_ptr<ExportWorker> worker;
    std::unique_ptr<SignalRecorder> rec;

    WordRun(const QString &mode, const QJsonObject &fixture,
            const std::function<void(ExportOptions &)> &adjust = {})
    {
        speech = std::make_unique<SpeechStandins>(dir.file("speech"), fixture);
        ExportOptions o = word_job(dir, mode);
        if (adjust)
            adjust(o);
        worker = std::make_unique<ExportWorker>(o);
        rec = std::make_unique<SignalRecorder>(*worker);
        run_export(*worker, *rec);
    }
    const ExportOptions &options() const { return worker->options(); }
};

} // namespace

TEST(Export_E2EWordLevel, BeepsConfirmedWordsAndMutesFallbackCues)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    WordRun run("beep", heard(true));
    ASSERT_TRUE(run.rec->failures.isEmpty()) << run.rec->failures.join('\n').toStdString();
    EXPECT_TRUE(run.rec->has_line("Beep mode active: only confidence-validated word/phrase timings "
                                  "will beep; fallback cue spans are muted."));
    EXPECT_EQ(run.rec->count_lines_starting("Word-level diagnostics: "), 1);
    const QStringList graphs = run.ffmpeg.graphs("censor_beep_audio");
    ASSERT_EQ(graphs.size(), 1);
    const std::vector<Span> beeps = beeps_of(graphs[0]);
    // The loop below would pass without checking anything if no tone were found.
    ASSERT_FALSE(beeps.empty());
    const QString out = run.options().out_video;
    for (const Span &b : beeps) {
        // Guarantees at least 0.05 s to measure once a margin is taken off both ends.
        ASSERT_GT(b.end - b.start, 2 * kMargin + 0.05);
        EXPECT_NEAR(mean_volume_db(out, b.start + kMargin, b.end - kMargin), kSineLevelDb, 1.5);
        // The full-band check finds a tone at the right level; this one shows that it is the beep
        // and that the source's 440 Hz is gone beneath it.
        EXPECT_LT(mean_volume_db(out, b.start + kMargin, b.end - kMargin, kBand440),
                  kSineLevelDb - 40.0);
        // The word was heard at 2.1-2.4 s in a cue of 2-3 s: the tone may start somewhat early,
        // but must not run past the cue's end.
        EXPECT_GE(b.start, 1.6);
        EXPECT_LE(b.end, 3.0);
    }
    // The unrecognised "oh damn" cue is muted whole, without a tone.
    EXPECT_LT(mean_volume_db(out, 3.5 + kMargin, 4.5 - kMargin), kSineLevelDb - 50.0);
    EXPECT_NEAR(mean_volume_db(out, 4.6, 4.9), kSineLevelDb, 1.0);
    EXPECT_NEAR(mean_volume_db(out, 0.2, 0.9), kSineLevelDb, 1.0);
    // The control for the band check: on untouched sound the filter lets 440 Hz through at nearly
    // full level, so a low reading inside a beep is not the filter's doing.
    EXPECT_NEAR(mean_volume_db(out, 0.2, 0.9, kBand440), kSineLevelDb, 1.5);
}

TEST(Export_E2EWordLevel, MuteModeSilencesTheWordNotTheWholeCue)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    WordRun run("mute", heard(true));
    ASSERT_TRUE(run.rec->failures.isEmpty()) << run.rec->failures.join('\n').toStdString();
    const QStringList graphs = run.ffmpeg.graphs("censor_mute_audio");
    ASSERT_EQ(graphs.size(), 1);
    const std::vector<Span> mutes = mutes_of(graphs[0]);
    ASSERT_EQ(mutes.size(), 2u) << graphs[0].toStdString();
    // Well before the cue's end at 3.0 s, so the mute follows the word. It also leaves at least
    // 0.19 s for the check below that the rest of the cue is audible again.
    EXPECT_LT(mutes[0].end, 2.75);
    // From the audio frame that holds the cue's start.
    EXPECT_DOUBLE_EQ(mutes[1].start, 3.499);
    EXPECT_DOUBLE_EQ(mutes[1].end, 4.5);
    const QString out = run.options().out_video;
    EXPECT_LT(mean_volume_db(out, mutes[0].start + kMargin, mutes[0].end - kMargin),
              kSineLevelDb - 50.0);
    EXPECT_NEAR(mean_volume_db(out, mutes[0].end + kMargin, 2.97), kSineLevelDb, 1.0);
    EXPECT_TRUE(run.rec->has_line_starting("Per-word fallback active: adding 1 subtitle-derived"));
}

TEST(Export_E2EWordLevel, NoRecognisedTargetGivesTheStrictCueFallback)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    WordRun run("beep", heard(false));
    ASSERT_TRUE(run.rec->failures.isEmpty()) << run.rec->failures.join('\n').toStdString();
    EXPECT_TRUE(run.rec->has_line("Word-level ranges unavailable; using cue-level spans."));
    EXPECT_TRUE(run.rec->has_line("Strict cue fallback active: word-level timing found no usable "
                                  "matches; using cue-level subtitle matches."));
    EXPECT_TRUE(run.rec->has_line("Beep mode active: no confidence-validated word/phrase timings; "
                                  "fallback cue spans are muted without beep."));
    // Although beep mode was asked for, the mute graph is the one to look for: with no confirmed
    // word there is no tone to mix.
    const QStringList graphs = run.ffmpeg.graphs("censor_mute_audio");
    ASSERT_EQ(graphs.size(), 1);
    // Both cues in full, 2-3 s and 3.5-4.5 s, each opened 1 ms early.
    EXPECT_EQ(graphs[0].toStdString(), "[0:a]asetnsamples=n=22:p=0,volume=enable='between(t,1.999,"
                                       "3.000)+between(t,3.499,4.500)':volume=0[aout]");
    EXPECT_TRUE(run.rec->has_line_starting("Word-level diagnostics: mode=fast, backend_device="));
    EXPECT_TRUE(run.rec->lines.filter("reason=asr_no_word_ranges_strict_cue_fallback").size() == 1);
}

TEST(Export_E2EWordLevel, MixedModeRunsTheLanguageFilterPass)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    // The recognition result stays the same as in the other tests; just the language settings
    // differ, so the reason in the diagnostics comes from the extra filter pass.
    WordRun run("mute", heard(true), [](ExportOptions &o) {
        o.word_language_mode = "mixed";
        o.word_language_code = "mixed";
    });
    ASSERT_TRUE(run.rec->failures.isEmpty()) << run.rec->failures.join('\n').toStdString();
    EXPECT_GE(run.rec->lines.count("Detected audio language(s): en"), 1);
    EXPECT_EQ(run.rec->count_lines_starting("Word-level diagnostics: "), 1);
    EXPECT_EQ(run.rec->lines.filter("reason=word_ranges_found_after_language_filter").size(), 1);
}

namespace {

// The peak level in dB of each millisecond of `media`'s sound, on the whole
// band, as (window start, level).
std::vector<std::pair<double, double>> millisecond_peaks(const QString &media)
{
    const TempDir dir;
    const QString printed = dir.file("peaks.txt");
    // At 48000 Hz a frame of 48 samples lasts 1 ms, and reset=1 starts the statistics afresh with
    // every frame, so each printed peak belongs to one millisecond.
    run_program(ffmpeg_path(), {"-v", "error", "-i", media, "-map", "0:a:0", "-af",
                                "aresample=48000,asetnsamples=n=48,astats=metadata=1:reset=1,"
                                "ametadata=mode=print:key=lavfi.astats.Overall.Peak_level:file=" +
                                    graph_path_value(printed),
                                "-f", "null", "-"});
    std::vector<std::pair<double, double>> out;
    static const QRegularExpression time_re("pts_time:([-0-9.e]+)");
    // The time is printed on a line of its own ahead of the value, so it is kept until the peak
    // line that belongs to it.
    double t = 0.0;
    for (const QByteArray &raw : read_bytes(printed).split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (const auto m = time_re.match(line); m.hasMatch())
            t = m.captured(1).toDouble();
        else if (line.startsWith("lavfi.astats.Overall.Peak_level="))
            out.emplace_back(t, line.section('=', 1).startsWith("-inf")
                                    ? -200.0
                                    : line.section('=', 1).toDouble());
    }
    return out;
}

} // namespace

// The tone starts on its range's first millisecond where the word's sound is
// muted, at the sound's own rate. Measured on the whole band: a band-pass
// filter's rise alone reads a tone starting 4 ms late.
TEST(Export_E2EWordLevel, TheToneStartsWhereTheWordIsMuted)
{
    PURLO_NEEDS_STANDIN_PYTHON();
    for (const int rate : {44100, 22050}) {
        SCOPED_TRACE(rate);
        // The source peaks at 0.5, about -6 dB, and the beep at 0.125, about -18 dB. Source sound
        // left under the tone and silence before it would both miss the 3 dB tolerance used below.
        const QString src = media_fixture(
            {{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
              QStringLiteral("aevalsrc='0.5*sin(2*PI*440*t)':s=%1:d=2").arg(rate), "-c:v",
              "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"},
             ".mp4"});
        const QJsonObject word{
            {"word", " damn"}, {"start", 0.72}, {"end", 1.0}, {"probability", 0.95}};
        WordRun run("beep",
                    QJsonObject{{"language", "en"},
                                {"language_probability", 0.99},
                                {"segments", QJsonArray{QJsonObject{{"language", "en"},
                                                                    {"words", QJsonArray{word}}}}}},
                    [&](ExportOptions &o) {
                        o.video_path = src;
                        // With no cut, source and output share one time line. The subtitle file is
                        // then rewritten so that its single cue covers exactly the word, at
                        // 0.72-1.0 s.
                        o.cut_ranges.clear();
                        QFile srt(o.srt_path);
                        ASSERT_TRUE(srt.open(QIODevice::WriteOnly | QIODevice::Truncate));
                        srt.write(srt_text({{0.72, 1.0, "damn"}}).toUtf8());
                        // No margin, and a minimum span below the word's 0.28 s, so neither
                        // setting should move the range away from the word.
                        o.word_timing_margin_s = 0.0;
                        o.word_timing_min_span_s = 0.05;
                    });
        ASSERT_TRUE(run.rec->failures.isEmpty()) << run.rec->failures.join('\n').toStdString();
        const QStringList graphs = run.ffmpeg.graphs("censor_beep_audio");
        ASSERT_EQ(graphs.size(), 1);
        // The range's start, where the sound is muted from one millisecond
        // before it.
        const std::vector<Span> mutes = mutes_of(graphs[0]);
        ASSERT_EQ(mutes.size(), 1u) << graphs[0].toStdString();
        const double start = mutes[0].start + 0.001;
        EXPECT_LE(start, 0.72);
        // From there the tone at the sine's level in every millisecond.
        const double tone_db = 20.0 * std::log10(0.125);
        int windows = 0;
        for (const auto &[t, db] : millisecond_peaks(run.options().out_video)) {
            // Takes the ten windows from `start` on: 0.720 to 0.729 s for a start at 0.72. The
            // small allowance keeps the first one when the sum above lands a rounding error past
            // it.
            if (t < start - 1e-6 || t >= start + 0.010)
                continue;
            ++windows;
            // A 1000 Hz tone completes a whole period in 1 ms, so every window should reach the
            // sine's peak.
            EXPECT_NEAR(db, tone_db, 3.0) << "at " << t << " s, the tone from " << start << " s";
        }
        // Fails if windows are missing, for example when the start is off the millisecond grid or
        // the peaks could not be read; the level check alone would pass with nothing to look at.
        EXPECT_EQ(windows, 10);
    }
}
