/*
 * Runs WhisperX on a media file and turns the words it times into ranges to censor. Models and
 * devices are tried in nested loops until a JSON file appears in a temporary work folder; that
 * file, not the exit code, decides success. The document is then loaded, the folder removed, and
 * the words matched against the single-word targets. Cancellation is checked before each attempt
 * and while the tool runs. Failures caught along the way are reported through the progress
 * callback and give an empty list, so an empty result can mean no match, a cancel or an error.
 */
#include "speech/word_pass.h"

#include "censor/profanity_matcher.h"
#include "media/tool_bindings.h"
#include "media/tool_lookup.h"
#include "model/app_constants.h"
#include "model/python_semantics.h"
#include "runtime/safe_names.h"
#include "runtime/speech_env.h"
#include "runtime/whisper_model_cache.h"
#include "speech/child_output_lines.h"
#include "speech/speech_child.h"
#include "speech/speech_work_dir.h"
#include "speech/whisperx_command.h"
#include "subtitles/language_codes.h"

#include <QDir>
#include <QFileInfo>

namespace purlo {

namespace {

// Python's Path.stem: the file name without its last extension.
QString file_stem(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place does not start an extension, so ".clip" stays whole, while
    // "show.part1.mkv" gives "show.part1".
    return dot > 0 ? name.left(dot) : name;
}

// The name derived from the input wins. Otherwise the most recently modified JSON is taken, since
// QDir::Time sorts newest first. An earlier attempt cannot have left one to be mistaken for this
// result, because any JSON found ends the attempts.
std::optional<QString> result_file_in(const QString &folder, const QString &input)
{
    const QString expected = QDir(folder).filePath(file_stem(input) + QStringLiteral(".json"));
    if (QFileInfo(expected).isFile())
        return expected;
    // Any name will do: tools have written their result under other names.
    const QFileInfoList found =
        QDir(folder).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Time);
    if (found.isEmpty())
        return std::nullopt;
    return found.first().filePath();
}

// A 16 kHz mono copy with a short name for a media file whose stem is too
// long for the tool; the media itself when the copy cannot be made.
QString tool_input(const QString &media_path, const SpeechWorkDir &work, double timeout_s)
{
    const QString input = absolute_media_path(media_path);
    // The length is counted in code points, not UTF-16 units, so a character outside the basic
    // plane counts once, as in Python.
    if (file_stem(media_path).toUcs4().size() <= SAFE_DERIVED_STEM_CHARS)
        return input;
    try {
        const QString ffmpeg = require_tool(QStringLiteral("ffmpeg"));
        const QString copy = work.file(
            _safe_stem_for_path(media_path, QStringLiteral("media"), 48) + QStringLiteral(".wav"));
        StartOptions o;
        // ffmpeg reads commands from standard input when it has one; the null device keeps it from
        // waiting there or taking input meant for the application.
        o.stdin_ = Redirect::DevNull;
        o.stdout_ = Redirect::Pipe;
        o.stderr_ = Redirect::Stdout;
        o.text = true;
        o.timeout = Timeout::of(timeout_s);
        const ProcessResult r =
            _run({ffmpeg, QStringLiteral("-y"), QStringLiteral("-i"), input, QStringLiteral("-vn"),
                  QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
                  QStringLiteral("16000"), copy},
                 o);
        // Both tests are needed: a zero exit code alone does not show that the copy is there. A
        // missing ffmpeg, a timeout or a failed conversion all end in the original path below.
        if (r.returncode == 0 && QFileInfo::exists(copy))
            return copy;
    } catch (const std::exception &) {
    }
    return input;
}

// Ended means the child has exited, not just that its output has closed, so the caller can ask for
// the exit code straight away.
enum class Drain { Ended, Cancelled };

// Reads and drops the tool's log until its output ends and it has exited.
Drain drain_output(const ChildProcessPtr &child, const CancelCallback &should_cancel)
{
    // The log has to be read even though it is thrown away: a child writing to a full pipe would
    // block and never finish.
    ChildOutputLines reader(child);
    bool reader_done = false;
    for (;;) {
        if (asks_to_cancel(should_cancel)) {
            _end_subprocess_group(child);
            return Drain::Cancelled;
        }
        if (reader_done) {
            // The test is whether an exit code is present, so a code of 0 counts as ended too. The
            // short wait keeps this loop from spinning and returns to the cancel check about
            // twenty times a second.
            if (wait_briefly(child, 0.05))
                return Drain::Ended;
            continue;
        }
        QString line;
        if (reader.next(line, 0.1) == ChildOutputLines::Next::End)
            reader_done = true;
    }
}

} // namespace

std::vector<Range> word_level_censor_ranges_whisperx(const QString &media_path,
                                                     const QStringList &words_list,
                                                     const WordPassOptions &options)
{
    const std::optional<QString> tool = _whisperx_tool_path();
    if (!tool) {
        // The lookup never searches PATH; the message is the one users know.
        report(options.progress_cb, QStringLiteral("WhisperX not found in PATH."));
        return {};
    }
    const QSet<QString> targets = _single_word_profanity_tokens(words_list);
    // A list made up of phrases has no single word to look for, so the costly transcription is not
    // started.
    if (targets.isEmpty()) {
        report(options.progress_cb,
               QStringLiteral("Word-level ASR skipped: only phrase matches are configured."));
        return {};
    }
    QVariantMap *meta = options.run_meta;
    // Empty maps go in before any work, so that a cancel or error further down leaves them in
    // place of ranges from an earlier run.
    if (meta) {
        meta->insert(QStringLiteral("matched_token_ranges"), QVariantMap());
        meta->insert(QStringLiteral("all_token_ranges"), QVariantMap());
    }
    // A missing or empty language becomes "mixed", and "mixed" is later left off the command line
    // so that the tool detects the language.
    const QString language = _normalize_language_code(
        options.language && !options.language->isEmpty() ? *options.language : MIXED_LANGUAGE_CODE);
    const auto cancelled = [&] {
        report(options.progress_cb, QStringLiteral("Word-level ASR cancelled."));
        return std::vector<Range>{};
    };

    QVariant document;
    try {
        SpeechWorkDir work(QStringLiteral("whisperx_"));
        const QString input = tool_input(media_path, work, options.audio_copy_timeout_s);

        const QStringList models = _whisperx_model_attempts();
        const QStringList devices = _whisperx_device_attempts();
        // These outlive the loops because the steps after them need the winning attempt's file,
        // exit code and device.
        std::optional<QString> result_file;
        int exit_code = 1;
        QString used_device;
        bool first_attempt = true;
        // The inner break leaves just the device loop; the result_file test in this condition is
        // what stops further models. If cuda gives no JSON and cpu does, the first model ends
        // there and the second is never started.
        for (qsizetype mi = 0; mi < models.size() && !result_file; ++mi) {
            const QString &model = models[mi];
            if (asks_to_cancel(options.should_cancel))
                return cancelled();
            for (qsizetype di = 0; di < devices.size(); ++di) {
                const QString &device = devices[di];
                if (asks_to_cancel(options.should_cancel))
                    return cancelled();
                const QStringList cmd = _whisperx_command(*tool, input, work.path(), model, device,
                                                          language != MIXED_LANGUAGE_CODE
                                                              ? std::optional<QString>(language)
                                                              : std::nullopt);
                if (first_attempt)
                    report(options.progress_cb,
                           QStringLiteral("Running WhisperX for word-level timing..."));
                else
                    report(options.progress_cb, QStringLiteral("Retrying WhisperX (model '") +
                                                    model + QStringLiteral("', device '") + device +
                                                    QStringLiteral("') for word-level timing..."));
                first_attempt = false;

                const ChildProcessPtr child =
                    _popen(cmd, speech_child_options(_wordlevel_subprocess_env(), work.path()));
                {
                    // The inner block limits the active-child scope to the time the tool runs; the
                    // result is looked up after it has closed.
                    ActiveChildScope active(child, options.set_active_process);
                    if (drain_output(child, options.should_cancel) == Drain::Cancelled)
                        return cancelled();
                    // Each attempt overwrites this, so after the loops it belongs to the attempt
                    // that produced the JSON, or to the last one tried.
                    exit_code = child->poll().value_or(0);
                }
                // The exit code is not consulted here. A run that wrote its JSON and then failed
                // is accepted, with a note further down.
                result_file = result_file_in(work.path(), input);
                if (result_file) {
                    used_device = device;
                    break;
                }
                // The notice is given when another device remains; after the last one, the message
                // about the next model takes over.
                if (di + 1 < devices.size())
                    report(options.progress_cb, QStringLiteral("WhisperX on '") + device +
                                                    QStringLiteral("' produced no JSON; trying '") +
                                                    devices[di + 1] + QStringLiteral("'."));
            }
            if (!result_file && mi + 1 < models.size())
                report(options.progress_cb, QStringLiteral("WhisperX model '") + model +
                                                QStringLiteral("' produced no JSON; trying '") +
                                                models[mi + 1] + QStringLiteral("'."));
        }

        // An empty model or device list also ends here, since no attempt was made.
        if (!result_file || !QFileInfo::exists(*result_file)) {
            report(options.progress_cb,
                   QStringLiteral("WhisperX produced no JSON; falling back to cue-level mute."));
            return {};
        }
        if (exit_code != 0)
            report(options.progress_cb,
                   QStringLiteral("WhisperX returned non-zero code but JSON output was produced; "
                                  "continuing."));
        // This must come before the work folder is removed, as the file lies inside it. A read or
        // parse error goes to the handler below and gives an empty result.
        document = _read_whisperx_result_file(*result_file);

        // The device name is trimmed and lowered before it is compared, so "CUDA" is shown as
        // "gpu". Other names pass through as they are, and an empty one becomes "unknown". The
        // metadata keeps both the raw name and the label.
        const QString raw_device = py::lower(py::strip(used_device));
        QString label;
        if (raw_device == u"cuda")
            label = QStringLiteral("gpu");
        else if (raw_device == u"cpu")
            label = QStringLiteral("cpu");
        else
            label = raw_device.isEmpty() ? QStringLiteral("unknown") : raw_device;
        // Engine and device are recorded after the document has loaded, so a run that fails to
        // parse does not claim a backend.
        if (meta) {
            meta->insert(QStringLiteral("engine"), QStringLiteral("precise"));
            meta->insert(QStringLiteral("backend"), QStringLiteral("whisperx"));
            meta->insert(QStringLiteral("device_raw"),
                         raw_device.isEmpty() ? QStringLiteral("unknown") : raw_device);
            meta->insert(QStringLiteral("device"), label);
        }
        report(options.progress_cb, QStringLiteral("Precise backend: device=") + label);
        // A folder that cannot be removed is logged; the result stands.
        work.remove();
    } catch (const std::exception &e) {
        report(options.progress_cb,
               QStringLiteral("WhisperX error: ") + QString::fromUtf8(e.what()));
        return {};
    }

    // Valid JSON that is not an object is replaced by an empty map, which leads to no words and no
    // ranges instead of an error.
    if (document.metaType().id() != QMetaType::QVariantMap)
        document = QVariantMap();
    // Detected languages are an extra for the caller: if reading them throws, the word ranges are
    // still worked out.
    if (options.detected_languages) {
        try {
            for (const QString &code : _whisperx_detected_languages(document))
                options.detected_languages->insert(code);
        } catch (const std::exception &) {
        }
    }
    const QVariantList items = _whisperx_word_items(document);
    WordLoopOutcome loop = _collect_word_ranges(items, targets, options, true);
    // A cancel during matching discards the ranges found so far, and the metadata keeps the empty
    // maps set at the start.
    if (loop.cancelled)
        return {};
    if (meta) {
        meta->insert(QStringLiteral("matched_token_ranges"), loop.matched_token_ranges);
        meta->insert(QStringLiteral("all_token_ranges"), loop.all_token_ranges);
        // The cutoff is stored when one could be derived from the confidences; otherwise the key
        // is not written here.
        if (const auto cutoff = _runtime_confidence_cutoff(loop.confidences))
            meta->insert(QStringLiteral("word_confidence_runtime_cutoff"), *cutoff);
    }
    // The count reported is taken before merging, so it can be larger than the number of ranges
    // returned.
    report(options.progress_cb, QStringLiteral("WhisperX word ranges: %1").arg(loop.ranges.size()));
    return merge_ranges(loop.ranges);
}

} // namespace purlo
