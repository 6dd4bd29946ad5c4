/*
 * Finds the languages spoken in a media file by sampling chunks of its audio. The plan spreads
 * chunk starts over the duration; each chunk is cut out with ffmpeg and handed to a probe script
 * and, where the tool is found, to WhisperX. The probe gathers probabilities per language and
 * WhisperX gathers counts, both across chunks. After the last chunk the probabilities decide if
 * there are any, otherwise the counts do. A chunk that cannot be cut or a probe that fails is
 * passed over, while cancellation ends the scan with an exception.
 */
#include "speech/language_scan.h"

#include "censor/loose_value.h"
#include "media/media_duration.h"
#include "media/tool_bindings.h"
#include "media/tool_lookup.h"
#include "model/loose_number.h"
#include "model/python_semantics.h"
#include "runtime/path_identity.h"
#include "runtime/speech_env.h"
#include "runtime/speech_runtime_folders.h"
#include "runtime/whisper_model_cache.h"
#include "services/json_values.h"
#include "speech/carried_scripts.h"
#include "speech/child_output_lines.h"
#include "speech/child_protocol.h"
#include "speech/speech_child.h"
#include "speech/speech_work_dir.h"
#include "speech/whisperx_command.h"
#include "subtitles/asr_languages.h"
#include "subtitles/language_codes.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

// An empty set means no restriction, not that nothing is supported.
bool accepts(const QSet<QString> &supported, const QString &code)
{
    return supported.isEmpty() || supported.contains(code);
}

// Finds the list for a code or appends a new one, which keeps codes in the order first seen. Use
// the reference at once: a later call that adds a code may move the entries.
std::vector<double> &scores_of(LanguageScores &scores, const QString &code)
{
    for (auto &[key, values] : scores) {
        if (key == code)
            return values;
    }
    scores.emplace_back(code, std::vector<double>());
    return scores.back().second;
}

void count(LanguageCounts &counts, const QString &code)
{
    for (auto &[key, n] : counts) {
        if (key == code) {
            ++n;
            return;
        }
    }
    counts.emplace_back(code, 1);
}

// Python's float(value or 0.0): none when the value cannot be read.
std::optional<double> probability_of(const QVariant &value)
{
    if (!_loose_truthy(value))
        return 0.0;
    return variant_number_or_text_to_double(value);
}

QString two(double v)
{
    return py::fixed(v, 2);
}

QSet<QString> supported_languages()
{
    QSet<QString> supported;
    try {
        for (const auto &[code, name] :
             _word_level_asr_language_choices(QStringLiteral("accurate"))) {
            const QString c = _normalize_language_code(code);
            if (!c.isEmpty() && c != MIXED_LANGUAGE_CODE)
                supported.insert(c);
        }
    } catch (const std::exception &) {
        // A half-filled set would turn away valid languages, so a failure partway empties it, and
        // accepts() then lets each code through.
        supported.clear();
    }
    return supported;
}

// Without a timeout the limit from speech_child_options stays as it is.
StartOptions captured_run(const QProcessEnvironment &env, std::optional<double> timeout_s)
{
    StartOptions o = speech_child_options(env);
    if (timeout_s)
        o.timeout = Timeout::of(*timeout_s);
    return o;
}

void probe_chunk(const QString &python, const QString &script, const QString &chunk,
                 const QProcessEnvironment &env, double timeout_s, const QSet<QString> &supported,
                 LanguageScores &fw_scores)
{
    try {
        // The exit code is not looked at; a marked payload on standard output is enough for the
        // chunk to count.
        const ProcessResult r = _run({python, script, chunk}, captured_run(env, timeout_s));
        if (const auto payload = _find_marker_payload(r.stdout_.as_text()))
            _add_language_probe_payload(*payload, supported, fw_scores);
    } catch (const std::exception &) {
        // A failed probe adds nothing beyond what it added before failing.
    }
}

// Runs WhisperX on chunks and adds the languages it names to wx_counts. It holds references only,
// so the strings, sets and counts it is built from must outlive it.
struct WhisperxScan
{
    const QString &tool;
    const QString &work_dir;
    const QProcessEnvironment &env;
    const QSet<QString> &supported;
    const LanguageScanOptions &options;
    LanguageCounts &wx_counts;

    void add(const QString &raw_code)
    {
        const QString code = _normalize_language_code(raw_code);
        // With an empty supported set an empty code can pass this test;
        // _select_languages_from_whisperx_counts drops it later.
        if (code != MIXED_LANGUAGE_CODE && accepts(supported, code))
            count(wx_counts, code);
    }

    // True when the run counts as successful.
    bool run(int chunk_index, const QString &chunk, int model_index, const QString &model,
             const QString &device)
    {
        // One folder per attempt, so that JSON left by a failed attempt is not taken for the
        // result of the next. Chunk 3 with the second model on cpu gets scan_03_1_cpu.
        const QString out_dir =
            QDir(work_dir).filePath(QStringLiteral("scan_%1_%2_%3")
                                        .arg(chunk_index, 2, 10, QLatin1Char('0'))
                                        .arg(model_index)
                                        .arg(device));
        if (!QDir().mkpath(out_dir))
            throw std::runtime_error("Could not create " + out_dir.toStdString());
        const ChildProcessPtr child = _popen(_whisperx_command(tool, chunk, out_dir, model, device),
                                             speech_child_options(env, out_dir));
        int exit_code = 0;
        {
            ActiveChildScope active(child, options.set_active_process);
            ChildOutputLines reader(child);
            bool reader_done = false;
            for (;;) {
                if (asks_to_cancel(options.should_cancel)) {
                    // The whole tree: a tool's own children must not outlive the scan.
                    _end_subprocess_group(child);
                    throw LanguageDetectionCancelled();
                }
                // Once the output has ended, the loop waits for the exit in short steps so that
                // the cancel check above still runs.
                if (reader_done) {
                    if (wait_briefly(child, 0.05))
                        break;
                    continue;
                }
                QString line;
                const auto next = reader.next(line, 0.1);
                if (next == ChildOutputLines::Next::End) {
                    reader_done = true;
                    continue;
                }
                if (next != ChildOutputLines::Next::Line)
                    continue;
                line = py::strip(line);
                if (line.isEmpty())
                    continue;
                // Counted as the lines arrive, so codes from an attempt that later fails stay
                // counted. A language named in the log and again in the JSON file counts for each
                // mention.
                for (const QString &code : _extract_languages_from_whisperx_log_line(line))
                    add(code);
            }
            exit_code = child->poll().value_or(0);
        }
        // QDir::Time sorts the newest first, so first() below is the file written last.
        const QFileInfoList results =
            QDir(out_dir).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time);
        // A bad exit code alone is no failure as long as a JSON file was written. An exit code of
        // 0 without a file counts as success too, and the log lines are then the sole source.
        if (exit_code != 0 && results.isEmpty())
            return false;
        if (!results.isEmpty()) {
            try {
                QFile file(results.first().filePath());
                if (!file.open(QIODevice::ReadOnly))
                    throw std::runtime_error("unreadable");
                const QString text = decode_utf8_dropping_invalid(file.readAll());
                QVariant doc;
                if (!text.isEmpty())
                    doc = variant_from_json(nlohmann::ordered_json::parse(text.toStdString()));
                // Empty text leaves the document invalid and a list has no fields to look up; both
                // go on as an empty map.
                if (doc.metaType().id() != QMetaType::QVariantMap)
                    doc = QVariantMap();
                for (const QString &code : _whisperx_detected_languages(doc))
                    add(code);
            } catch (const std::exception &) {
            }
        }
        // Reached also when the JSON could not be read or parsed, so such a run is not tried
        // again.
        return true;
    }

    // Tries the devices in turn for one model before moving to the next model, and stops at the
    // first run that succeeds. Two models and two devices give at most four runs, in the order
    // 0/0, 0/1, 1/0, 1/1.
    void scan_chunk(int chunk_index, const QString &chunk)
    {
        const QStringList models = _whisperx_model_attempts();
        const QStringList devices = _whisperx_device_attempts();
        for (qsizetype mi = 0; mi < models.size(); ++mi) {
            for (qsizetype di = 0; di < devices.size(); ++di) {
                if (run(chunk_index, chunk, int(mi), models[mi], devices[di]))
                    return;
                // Announces a retry only if another device is left; a change of model has its own
                // message below.
                if (di + 1 < devices.size())
                    report(options.progress_cb,
                           QStringLiteral("Language scan retry: WhisperX on '") + devices[di] +
                               QStringLiteral("' failed; trying '") + devices[di + 1] +
                               QStringLiteral("'."));
            }
            if (mi + 1 < models.size())
                report(options.progress_cb,
                       QStringLiteral("Language scan retry: WhisperX model '") + models[mi] +
                           QStringLiteral("' failed; trying '") + models[mi + 1] +
                           QStringLiteral("'."));
        }
    }
};

} // namespace

// Spreads up to max_chunks starts evenly from the beginning of the file to the last point where a
// full chunk still fits. For 100 s, chunks of 40 s and a limit of 3 or more, the starts are 0, 30
// and 60, so neighbours overlap by 10 s.
LanguageChunkPlan _language_scan_chunk_plan(double duration_s, int max_chunks, int chunk_seconds)
{
    const int bound = std::max(1, max_chunks == 0 ? 1 : max_chunks);
    // Zero asks for the default of 40 s, and other values are raised to at least 8, so 5 gives 8.
    const int length = std::max(8, chunk_seconds == 0 ? 40 : chunk_seconds);
    LanguageChunkPlan plan;
    plan.chunk_seconds = length;
    // Written as a negation so that NaN, like zero and negative durations, gives a single chunk at
    // the start.
    if (!(duration_s > 0.0)) {
        plan.starts = {0.0};
        return plan;
    }
    const double whole = std::floor(duration_s / double(length)) + 1.0;
    // The limit is applied while the value is still a double, so a huge duration cannot overflow
    // the conversion to int.
    const int n = int(std::max(1.0, std::min(double(bound), whole)));
    // A single chunk has to return here, because the step below divides by n - 1.
    if (n == 1) {
        plan.starts = {0.0};
        return plan;
    }
    const double last = std::max(0.0, duration_s - double(length));
    const double step = last / double(n - 1);
    // The clamp takes up rounding in the product, so the final start cannot pass the last valid
    // one. For 600 s, 40 s chunks and a limit of 4, the starts are about 0, 186.67, 373.33 and
    // 560.
    for (int i = 0; i < n; ++i)
        plan.starts.push_back(py::clamp(double(i) * step, 0.0, last));
    return plan;
}

// Adds one chunk's probe result to the scores: the list of probabilities if it yields something,
// otherwise the single language. Malformed JSON and an unreadable single probability throw, and
// probe_chunk catches that.
void _add_language_probe_payload(const QString &payload, const QSet<QString> &supported,
                                 LanguageScores &fw_scores)
{
    QVariant doc = QVariantMap();
    if (!payload.isEmpty())
        doc = variant_from_json(nlohmann::ordered_json::parse(payload.toStdString()));
    const QVariantMap obj = doc.toMap();

    QSet<QString> used;
    const QVariant all_probs = obj.value(QStringLiteral("all_probs"));
    if (all_probs.metaType().id() == QMetaType::QVariantList) {
        const QVariantList entries = all_probs.toList();
        // Looks at the first 16 entries at most, counting those it then skips.
        for (qsizetype i = 0; i < std::min<qsizetype>(16, entries.size()); ++i) {
            const QVariant &entry = entries[i];
            if (entry.metaType().id() != QMetaType::QVariantList || entry.toList().size() < 2)
                continue;
            const QVariantList pair = entry.toList();
            const QString code = _normalize_language_code(_loose_text(pair[0]));
            const std::optional<double> p = probability_of(pair[1]);
            // The test on used comes after normalising, so two spellings of one language add a
            // single value per chunk, the first one listed. An unreadable probability costs just
            // its own entry here.
            if (!p || code.isEmpty() || code == MIXED_LANGUAGE_CODE || used.contains(code) ||
                !accepts(supported, code) || *p <= 0.0)
                continue;
            scores_of(fw_scores, code).push_back(py::clamp(*p, 0.0, 1.0));
            used.insert(code);
        }
    }
    if (!used.isEmpty())
        return;
    const QString code =
        _normalize_language_code(_loose_text(obj.value(QStringLiteral("language"))));
    const std::optional<double> p = probability_of(obj.value(QStringLiteral("probability")));
    if (!p)
        throw std::runtime_error("could not convert the probability to float");
    // Unlike in the list above, a probability of 0 is accepted, so the code then enters the scores
    // with 0.0.
    if (code != MIXED_LANGUAGE_CODE && accepts(supported, code))
        scores_of(fw_scores, code).push_back(py::clamp(*p, 0.0, 1.0));
}

// Ranks the languages by summed probability and keeps those strong enough. The result is empty
// only if there are no scores.
QStringList _select_languages_from_probe_scores(const LanguageScores &fw_scores, int planned_chunks,
                                                const ProgressCallback &progress_cb)
{
    struct Row
    {
        QString code;
        double total;
        double avg_chunks;
        double mx;
        int cnt;
    };
    std::vector<Row> rows;
    for (const auto &[code, values] : fw_scores) {
        double total = 0.0;
        double mx = 0.0;
        for (double v : values) {
            total += v;
            mx = std::max(mx, v);
        }
        // The average divides by the planned chunks and not by those where the language was heard,
        // which weighs down a language that shows up once. Scores of 0.6 and 0.3 over 6 planned
        // chunks give a total of 0.9 and an average of 0.15.
        rows.push_back(
            {code, total, total / double(std::max(1, planned_chunks)), mx, int(values.size())});
    }
    if (rows.empty())
        return {};
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) {
        if (a.total != b.total)
            return a.total > b.total;
        if (a.avg_chunks != b.avg_chunks)
            return a.avg_chunks > b.avg_chunks;
        if (a.mx != b.mx)
            return a.mx > b.mx;
        if (a.cnt != b.cnt)
            return a.cnt > b.cnt;
        // Codes are unique among the rows, so this last key settles ties without regard to the
        // order of discovery.
        return a.code < b.code;
    });
    const double top = rows.front().total;
    QStringList selected;
    for (const Row &row : rows) {
        const double rel = top > 0.0 ? row.total / top : 0.0;
        // Either the average is high by itself, or a weaker language stands close enough to the
        // top one and was clear in at least one chunk. With 8 chunks and a top total of 1.0, a
        // language heard once at 0.48 has an average of 0.06, a ratio of 0.48 and a maximum of
        // 0.48, and passes by the second rule.
        if (row.avg_chunks >= 0.12 || (rel >= 0.3 && row.avg_chunks >= 0.05 && row.mx >= 0.14))
            selected << row.code;
        // Rows are sorted, so stopping at five keeps the strongest.
        if (selected.size() >= 5)
            break;
    }
    // When no row reaches the thresholds, the best guess is still returned.
    if (selected.isEmpty())
        selected << rows.front().code;
    if (progress_cb) {
        QStringList shown;
        // Shows the top four rows whether or not they were selected, so the message can name a
        // language that the result leaves out.
        for (std::size_t i = 0; i < std::min<std::size_t>(4, rows.size()); ++i) {
            const Row &r = rows[i];
            shown << QStringLiteral("%1 (sum=%2, avg/chunk=%3, max=%4, n=%5)")
                         .arg(r.code, two(r.total), two(r.avg_chunks), two(r.mx))
                         .arg(r.cnt);
        }
        progress_cb(QStringLiteral("Language confidence: ") + shown.join(QStringLiteral(", ")));
        progress_cb(QStringLiteral("Detected audio language(s): ") +
                    selected.join(QStringLiteral(", ")));
    }
    return selected;
}

QStringList _select_languages_from_whisperx_counts(const LanguageCounts &wx_counts,
                                                   const ProgressCallback &progress_cb)
{
    LanguageCounts sorted = wx_counts;
    // Higher counts come first and ties go by code, so the four kept do not depend on the order of
    // the log lines.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;
    });
    QStringList codes;
    for (const auto &[code, n] : sorted) {
        if (!code.isEmpty() && code != MIXED_LANGUAGE_CODE)
            codes << code;
    }
    // Cut after the filter above, so an empty or mixed code does not use up one of the four
    // places.
    codes = codes.mid(0, 4);
    if (!codes.isEmpty())
        report(progress_cb,
               QStringLiteral("Detected audio language(s): ") + codes.join(QStringLiteral(", ")));
    return codes;
}

// Builds the environment for the scan's child processes, with the ffmpeg folders placed at the
// front of PATH. The ffmpeg argument must hold a value, which
// detect_audio_languages_whisperx_mixed checks before it calls.
QProcessEnvironment _language_scan_environment(const std::optional<QProcessEnvironment> &run_env,
                                               const std::optional<QString> &ffmpeg,
                                               const std::optional<QString> &ffprobe)
{
    QProcessEnvironment env =
        run_env && !run_env->isEmpty() ? *run_env : _wordlevel_subprocess_env();
    try {
        // Paths are resolved before env is changed, so a failure in resolving leaves the inherited
        // environment as it was.
        const QString ffmpeg_exe = _resolve_path(*ffmpeg);
        const QString ffmpeg_dir = QFileInfo(ffmpeg_exe).absolutePath();
        const QString ffprobe_dir =
            ffprobe ? QFileInfo(_resolve_path(*ffprobe)).absolutePath() : QString();
        // The child reads the list in the platform's form: ";" between
        // Windows folders, whose drive letters hold a ":".
        const QChar separator = QDir::listSeparator();
        QStringList items;
        for (const QString &item :
             {QDir::toNativeSeparators(ffmpeg_dir), QDir::toNativeSeparators(ffprobe_dir),
              env.value(QStringLiteral("PATH"))}) {
            // Leaving out empty parts, such as a missing ffprobe folder, avoids doubled
            // separators; on POSIX systems an empty PATH entry means the current folder.
            if (!item.isEmpty())
                items << item;
        }
        QString path = items.join(separator);
        // The inherited PATH may itself begin or end with a separator, so both ends are trimmed
        // after joining.
        while (path.startsWith(separator))
            path.remove(0, 1);
        while (path.endsWith(separator))
            path.chop(1);
        if (!path.isEmpty())
            env.insert(QStringLiteral("PATH"), path);
        // Programs that take ffmpeg from a variable instead of searching PATH, as imageio-ffmpeg
        // does with IMAGEIO_FFMPEG_EXE, get the same binary.
        env.insert(QStringLiteral("FFMPEG_BINARY"), QDir::toNativeSeparators(ffmpeg_exe));
        env.insert(QStringLiteral("IMAGEIO_FFMPEG_EXE"), QDir::toNativeSeparators(ffmpeg_exe));
    } catch (const std::exception &) {
    }
    return env;
}

// Runs the whole scan and returns the language codes, strongest first. Throws
// LanguageDetectionCancelled when cancelled.
QStringList detect_audio_languages_whisperx_mixed(const QString &media_path,
                                                  const LanguageScanOptions &options)
{
    const auto [ffmpeg, ffprobe] = _preferred_ffmpeg_tools();
    const std::optional<QString> whisperx = _whisperx_tool_path();
    // Without ffmpeg no chunk can be cut, so the answer is empty. A missing WhisperX is no
    // obstacle here, as the probe can answer alone.
    if (!ffmpeg || ffmpeg->isEmpty() || !QFileInfo::exists(media_path))
        return {};
    const QString media = absolute_media_path(media_path);
    const QProcessEnvironment env = _language_scan_environment(options.run_env, ffmpeg, ffprobe);

    double duration = 0.0;
    try {
        duration = ffprobe_duration(media);
    } catch (const std::exception &) {
        // A duration of 0 makes the plan fall back to one chunk at the start of the file.
        duration = 0.0;
    }
    const LanguageChunkPlan plan =
        _language_scan_chunk_plan(duration, options.max_chunks, options.chunk_seconds);
    const QSet<QString> supported = supported_languages();

    LanguageScores fw_scores;
    LanguageCounts wx_counts;
    {
        SpeechWorkDir work(QStringLiteral("purlo_langscan_"));
        const QString python = _wordlevel_python_exe();
        const QString script = work.file(QStringLiteral("fw_lang_probe.py"));
        // Stays false if the Python runtime is missing or the script cannot be written; the chunks
        // then go to WhisperX alone.
        bool have_script = false;
        if (QFileInfo::exists(python)) {
            try {
                _write_script_file(script, _fw_lang_probe_script_text());
                have_script = true;
            } catch (const std::exception &) {
            }
        }
        // WhisperxScan keeps a reference to this string, so it needs a named local that lives
        // through the loop. It is empty if the tool was not found, and scan_chunk is not called
        // then.
        const QString tool = whisperx.value_or(QString());
        WhisperxScan wx{tool, work.path(), env, supported, options, wx_counts};
        const int n = int(plan.starts.size());
        for (int i = 0; i < n; ++i) {
            // The ffmpeg and probe calls below are not given the cancel callback, so a request
            // made during them takes effect at the next check, here or in the WhisperX loop.
            if (asks_to_cancel(options.should_cancel))
                throw LanguageDetectionCancelled();
            report(options.progress_cb,
                   QStringLiteral("Scanning audio for languages (%1/%2)...").arg(i + 1).arg(n));
            const QString chunk =
                work.file(QStringLiteral("chunk_%1.wav").arg(i, 2, 10, QLatin1Char('0')));
            bool extracted = false;
            try {
                // The seek and the length stand before -i, so ffmpeg jumps in the input and reads
                // just that stretch. The output is mono audio at 16 kHz without video.
                const ProcessResult r =
                    _run({*ffmpeg, QStringLiteral("-y"), QStringLiteral("-ss"),
                          py::fixed(plan.starts[i], 3), QStringLiteral("-t"),
                          py::fixed(double(plan.chunk_seconds), 3), QStringLiteral("-i"), media,
                          QStringLiteral("-vn"), QStringLiteral("-ac"), QStringLiteral("1"),
                          QStringLiteral("-ar"), QStringLiteral("16000"), chunk},
                         captured_run(env, std::nullopt));
                // Both tests are needed: a failed run can leave a partial file behind.
                extracted = r.returncode == 0 && QFileInfo::exists(chunk);
            } catch (const std::exception &) {
                extracted = false;
            }
            if (!extracted)
                continue;
            if (have_script && QFileInfo::exists(python))
                probe_chunk(python, script, chunk, env, options.probe_timeout_s, supported,
                            fw_scores);
            if (whisperx)
                wx.scan_chunk(i, chunk);
        }
        // A folder that cannot be removed is logged; the scan's answer stands.
        work.remove();
    }

    // Passes the planned number of chunks, including those that could not be cut, so each of these
    // lowers the averages.
    if (!fw_scores.empty())
        return _select_languages_from_probe_scores(fw_scores, int(plan.starts.size()),
                                                   options.progress_cb);
    // Reached only if the probe gave no score for any chunk; without WhisperX counts either, the
    // result is an empty list.
    return _select_languages_from_whisperx_counts(wx_counts, options.progress_cb);
}

} // namespace purlo
