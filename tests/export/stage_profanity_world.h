/*
 * Feeds canned language scans and recognition passes to the profanity stages and records what they
 * asked for. ProfanityWorld writes the input files when built; a test then changes options and
 * speech, and detect() or run() starts a worker from them and calls the stage. Options must be set
 * before that, since start() hands them to the worker it creates. The recorded lines in rec and
 * the passes in speech are read afterwards.
 */
#pragma once

// A profanity stage run against scripted speech services: a words file, a
// working subtitle file and a worker whose signals are recorded.

#include "export/stage_profanity.h"
#include "export_test_support.h"

#include <QDir>

#include <memory>

namespace purlo::test {

// Entries under "mixed" apply next to those of a chosen language: "de" gives "damn" and
// "scheisse".
inline const char *kWordsFile = "@lang:mixed\n"
                                "damn\n"
                                "@lang:en\n"
                                "hell\n"
                                "oh my god\n"
                                "@lang:de\n"
                                "scheisse\n"
                                "@lang:es\n"
                                "mierda\n"
                                "@lang:fr\n"
                                "sacre bleu\n";

// The callbacks from services() hold a pointer to this object, so it must stay in place and
// outlive them.
struct ScriptedSpeech
{
    QStringList scan_result;
    bool scan_cancels = false;
    int scans = 0;
    // Each pass: the words it got, the language, whether it saw the detected set.
    struct Pass
    {
        QStringList words;
        std::optional<QString> language;
        bool had_detected_set = false;
        bool cue_guided = false;
    };
    // Its size before a pass is that pass's index into results, heard_languages and metas.
    std::vector<Pass> passes;
    // What the n-th pass returns and adds.
    std::vector<std::vector<Range>> results;
    std::vector<QStringList> heard_languages;
    std::vector<QVariantMap> metas;

    SpeechServices services()
    {
        SpeechServices s;
        s.detect_languages = [this](const QString &, const LanguageScanOptions &) {
            // Counted before the throw, so a cancelled scan shows up in scans too.
            ++scans;
            if (scan_cancels)
                throw LanguageDetectionCancelled();
            return scan_result;
        };
        // Both recognisers share this body and so one numbering, whichever of them is called. A
        // pass beyond the scripted entries returns no ranges: with one entry in results, pass 0
        // gets it and pass 1 gets an empty list.
        auto pass = [this](const QStringList &words, const WordPassOptions &o, bool cue) {
            const size_t n = passes.size();
            passes.push_back({words, o.language, o.detected_languages != nullptr, cue});
            // Codes are added only if the caller passed a set, as a real recogniser could report
            // them nowhere else.
            if (o.detected_languages && n < heard_languages.size())
                for (const QString &code : heard_languages[n])
                    o.detected_languages->insert(code);
            if (o.run_meta && n < metas.size())
                for (auto it = metas[n].begin(); it != metas[n].end(); ++it)
                    o.run_meta->insert(it.key(), it.value());
            return n < results.size() ? results[n] : std::vector<Range>{};
        };
        s.recognize = [pass](const QString &, const QStringList &words, const WordPassOptions &o) {
            return pass(words, o, false);
        };
        s.recognize_cue_segments = [pass](const QString &, const QStringList &words,
                                          const std::vector<Range> &, const WordPassOptions &o) {
            return pass(words, o, true);
        };
        return s;
    }
};

// Members are destroyed in reverse order, so the recorder goes before the worker it listens to,
// and the directory goes last of all the members.
struct ProfanityWorld
{
    TempDir dir;
    ExportOptions options;
    std::unique_ptr<ExportWorker> worker;
    std::unique_ptr<SignalRecorder> rec;
    ExportRunContext ctx;
    ScriptedSpeech speech;

    explicit ProfanityWorld(const QByteArray &srt, const QByteArray &words = kWordsFile)
    {
        options = job_options(dir.write("in.mp4", "media"), dir.file("out.mp4"));
        options.do_censor = true;
        options.words = dir.write("words.txt", words);
        ctx.td = dir.path();
        ctx.cut_srt = dir.write("cut.srt", srt);
        ctx.working_video = options.video_path;
        ctx.source_path = options.video_path;
    }

    // Replaces worker and recorder, so the returned reference holds until the next call. Before
    // the first call rec is null and has no lines to read.
    ExportWorker &start()
    {
        worker = std::make_unique<ExportWorker>(options);
        rec = std::make_unique<SignalRecorder>(*worker);
        return *worker;
    }

    // Stops after the subtitle side: words, languages, cue matches and review.
    ProfanityFindings detect()
    {
        ExportWorker &w = start();
        return detect_profanity_in_subtitles(w, ctx, speech.services());
    }

    // Covers the whole detection, including the recognition passes, the reason and the final
    // ranges.
    ProfanityFindings run()
    {
        ExportWorker &w = start();
        return run_profanity_detection(w, ctx, speech.services());
    }
};

inline QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// A QSet has no fixed order, so it must be sorted before it can be compared with a list.
inline QStringList sorted(const QSet<QString> &s)
{
    return sorted(QStringList(s.begin(), s.end()));
}

} // namespace purlo::test
