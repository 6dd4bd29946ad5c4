/*
 * Runs the subtitle script as a child process and turns its output into progress, a subtitle path
 * and a list of language codes. The pass writes the script into its folder, starts Python on it,
 * then reads merged lines in one loop: step lines move the progress bar, and the result line is
 * kept as text until the child has exited. The payload is then parsed by helpers that tolerate
 * partial data. Nothing is kept between calls; cancellation, progress and the published child go
 * through the callbacks in the run structure. An unusable runtime or script comes back as an exit
 * code with a text, while a folder that cannot be made throws.
 */
#include "speech/subtitle_transcription_pass.h"

#include "model/python_semantics.h"
#include "runtime/managed_runtime.h"
#include "services/json_values.h"
#include "speech/child_output_lines.h"
#include "speech/child_protocol.h"
#include "speech/speech_child.h"
#include "subtitles/asr_languages.h"
#include "subtitles/language_codes.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace purlo {

namespace {

const QString STEP_MARKER = QStringLiteral("__PURLO_STEP__");

// Both the empty code and the "mixed" placeholder are dropped here, which is what lets the result
// promise a list without them.
void add_code(QSet<QString> &set, const QString &raw)
{
    const QString code = _normalize_language_code(raw);
    if (!code.isEmpty() && code != MIXED_LANGUAGE_CODE)
        set.insert(code);
}

// Python's int() of a JSON value: numbers truncated, integer texts read.
int json_int(const nlohmann::ordered_json &v)
{
    if (v.is_null())
        return 0;
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer())
        return int(v.get<long long>());
    // Truncation is toward zero, so 3.9 gives 3 and -3.9 gives -3. NaN and infinity are rejected
    // first because converting them to int is undefined in C++.
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d))
            throw std::runtime_error("bad cue count");
        return int(std::trunc(d));
    }
    if (v.is_string()) {
        if (const auto n = py::parse_int(QString::fromStdString(v.get<std::string>())))
            return int(*n);
    }
    throw std::runtime_error("bad cue count");
}

// A value that is not a string is rendered as its JSON text, so a list entry 5 becomes "5" and is
// left to the code normaliser instead of ending the read.
QString json_text(const nlohmann::ordered_json &v)
{
    if (v.is_null())
        return {};
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

// QSet has no stable iteration order, so sorting is what makes the language list the same from run
// to run.
QStringList sorted(const QSet<QString> &set)
{
    QStringList out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// The bar jumps 8 points at step 0, then 5 per step, and stops 2 short of the slice's end. For the
// slice 10 to 90 the span is 80 and the cap 78: step 0 gives 18, step 3 gives 33, and from step 14
// on it stays at 88. A slice of 10 to 12 has its cap raised to 1 and gives 11. The sum is done in
// long long so that a large step count cannot overflow before the cap applies.
int _subtitle_pass_step_percent(int progress_start, int progress_end, int n)
{
    const int span = std::max(1, progress_end - progress_start);
    const int cap = std::max(1, span - 2);
    const long long bump = std::min<long long>(cap, 8LL + 5LL * std::max(0, n));
    return int(std::clamp<long long>(progress_start + bump, 0, 100));
}

// The codes passed in are kept and merged with the new ones, then the whole list is rewritten
// sorted and without duplicates. A payload that does not parse leaves the cue count as the caller
// set it.
void _read_subtitle_pass_payload(const QString &payload, int &cues, QStringList &languages)
{
    QSet<QString> set(languages.begin(), languages.end());
    try {
        const auto doc = nlohmann::ordered_json::parse(payload.toStdString());
        if (!doc.is_object())
            throw std::runtime_error("not an object");
        // The count is stored before the languages are looked at, so a malformed language list
        // does not lose it. A missing key means 0, whereas an unreadable count throws and leaves
        // the old value.
        cues = doc.contains("cues_written") ? json_int(doc["cues_written"]) : 0;
        if (doc.contains("languages") && !doc["languages"].is_null()) {
            const auto &list = doc["languages"];
            if (!list.is_array())
                throw std::runtime_error("languages is not a list");
            for (const auto &entry : list) {
                add_code(set, json_text(entry));
            }
        }
    } catch (const std::exception &) {
        // What was read before the error stands.
    }
    languages = sorted(set);
}

// The exit code tells the outcomes apart: 127 when Python is missing, 1 when the script cannot be
// written, SUBTITLE_PASS_CANCELLED after a cancel, otherwise the child's own code. A zero code
// does not promise a subtitle file, so callers must also look at the output path.
SubtitlePassResult _run_faster_whisper_language_pass(const SubtitlePassRun &run,
                                                     const QString &pass_dir,
                                                     const QString &lang_code, int progress_start,
                                                     int progress_end,
                                                     const SubtitleScriptSettings &options)
{
    SubtitlePassResult result;
    const QString python = _managed_python_exe();
    if (!QFileInfo(python).isFile()) {
        result.output_tail = {QStringLiteral("faster-whisper runtime not found")};
        result.exit_code = 127;
        return result;
    }
    if (!QDir().mkpath(pass_dir))
        throw std::runtime_error("Could not create the folder " + pass_dir.toStdString());
    const QString out_srt = QDir(pass_dir).filePath(run.safe_video_stem + QStringLiteral(".srt"));
    const QString script = QDir(pass_dir).filePath(QStringLiteral("fw_lang_subs.py"));
    try {
        _write_script_file(script, _fw_lang_subs_script_text(options));
    } catch (const std::exception &e) {
        result.output_tail = {QString::fromUtf8(e.what())};
        result.exit_code = 1;
        return result;
    }

    // An empty request counts as "mixed". The script receives the normalised code as its last
    // argument.
    const QString lang =
        _normalize_language_code(lang_code.isEmpty() ? MIXED_LANGUAGE_CODE : lang_code);
    const auto progress = [&](int pct, const QString &msg) {
        if (run.progress)
            run.progress(pct, msg);
    };
    progress(std::clamp(progress_start, 0, 100), QStringLiteral("Loading faster-whisper (") +
                                                     _language_display_name(lang) +
                                                     QStringLiteral(")..."));

    // The -u switch turns off Python's output buffering; without it, step lines written to a pipe
    // would arrive in large blocks and the bar would stand still.
    const ChildProcessPtr child = _popen(
        {python, QStringLiteral("-u"), script, absolute_media_path(run.video_path), out_srt, lang},
        speech_child_options(run.run_env, pass_dir));
    // The child is published before the first read so that a cancel from another thread can reach
    // it while this loop is waiting.
    if (run.set_proc)
        run.set_proc(child);

    QStringList tail;
    QSet<QString> languages;
    QString payload;
    int cues = 0;
    bool output_ended = false;
    {
        ChildOutputLines reader(child);
        for (bool last_look = false;;) {
            // Cancellation is tested at the top of each turn, ahead of the exit test. When a
            // cancel kills the child, the loop sees its output end and its exit, comes round once
            // more and reports a cancel instead of a failed run.
            if (run.cancelled && run.cancelled()) {
                // A failure to end the child is swallowed so that the cancelled signal and result
                // still go out.
                try {
                    if (!child->poll().has_value())
                        _end_subprocess_group(child);
                } catch (...) {
                }
                if (run.emit_cancelled)
                    run.emit_cancelled();
                result.output_tail = tail;
                result.exit_code = SUBTITLE_PASS_CANCELLED;
                return result;
            }
            // Reached with last_look set once the child is known to have exited and the cancel
            // test above has passed.
            if (last_look)
                break;
            if (output_ended) {
                // Nothing more to read: the waits go to the child's exit.
                // A cancel that killed the child is still seen once more.
                last_look = wait_briefly(child, 0.1).has_value();
                continue;
            }
            QString line;
            const auto next = reader.next(line, 0.1);
            if (next == ChildOutputLines::Next::End) {
                output_ended = true;
                // Output can end before the process does. If the child is still running, later
                // turns wait for it in tenths of a second, which keeps cancellation responsive.
                last_look = child->poll().has_value();
                continue;
            }
            if (next != ChildOutputLines::Next::Line)
                continue;
            line = py::strip(line);
            if (line.isEmpty())
                continue;
            // Marker lines enter the tail as well as ordinary ones. Dropping from the front keeps
            // the newest SUBTITLE_PASS_TAIL_LINES lines for an error report.
            tail.append(line);
            while (tail.size() > SUBTITLE_PASS_TAIL_LINES)
                tail.removeFirst();
            if (line.startsWith(STEP_MARKER)) {
                const QString count_text = py::strip(line.mid(STEP_MARKER.size()));
                int n = 0;
                if (!count_text.isEmpty()) {
                    const auto parsed = py::parse_int(count_text);
                    // A count that cannot be read, or whose size reaches one thousand million,
                    // becomes 0 and shows the "model loaded" text. The bound also keeps the cast
                    // to int in range.
                    n = parsed && std::abs(*parsed) < 1000000000LL ? int(*parsed) : 0;
                }
                const QString msg =
                    n <= 0 ? QStringLiteral("Speech model loaded. Starting transcription...")
                           : QStringLiteral("Transcribing audio... (%1 segments)").arg(n);
                progress(_subtitle_pass_step_percent(progress_start, progress_end, n), msg);
            } else if (line.startsWith(PURLO_JSON_MARKER)) {
                // A later result line replaces an earlier one; parsing waits until the child has
                // ended.
                payload = py::strip(line.mid(PURLO_JSON_MARKER.size()));
            }
        }
    }
    const int exit_code = child->wait();
    // The child has ended: the registry need not keep it.
    _unregister_subprocess(child);

    QStringList codes;
    if (!payload.isEmpty())
        _read_subtitle_pass_payload(payload, cues, codes);
    for (const QString &c : codes)
        languages.insert(c);
    // A language that was asked for is listed even if the payload does not name it. "mixed" is a
    // request for detection, so it adds nothing.
    if (lang != MIXED_LANGUAGE_CODE && !lang.isEmpty())
        languages.insert(lang);

    // A run that wrote no cues yields no path, even when the script left a file behind.
    if (cues > 0 && QFileInfo::exists(out_srt))
        result.output_path = out_srt;
    result.languages = sorted(languages);
    result.output_tail = tail;
    result.exit_code = exit_code;
    return result;
}

} // namespace purlo
