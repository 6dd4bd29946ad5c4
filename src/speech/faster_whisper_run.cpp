/*
 * Runs a Python script over one media file in a child process and turns the marked payload in its
 * output into word items, languages and backend facts. The script is written to a work folder, the
 * child is polled until both its output and the process have ended, and the collected text then
 * goes to the payload parser. A readable payload wins over a bad exit code. Cancellation leaves as
 * an exception, while errors caught inside the run are reported and give an empty result.
 */
#include "speech/faster_whisper_run.h"

#include "media/tool_bindings.h"
#include "model/python_semantics.h"
#include "runtime/speech_runtime_folders.h"
#include "services/json_values.h"
#include "speech/carried_scripts.h"
#include "speech/child_output_lines.h"
#include "speech/child_protocol.h"
#include "speech/speech_child.h"
#include "speech/speech_work_dir.h"
#include "subtitles/language_codes.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>

#include <nlohmann/json.hpp>

namespace purlo {

namespace {

QString text_of(const QVariant &value)
{
    // Absent and null values both become empty text, which the callers below drop.
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType().id() == QMetaType::QString)
        return value.toString();
    // Numbers and booleans as the script's str() would write them.
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (value.metaType().id() == QMetaType::Double)
        return py::repr_float(value.toDouble());
    return value.toString();
}

// Keeps the maps of a list in their order and passes over other entries; a value that is not a
// list gives no items.
QVariantList object_items(const QVariant &list)
{
    QVariantList items;
    if (list.metaType().id() != QMetaType::QVariantList)
        return items;
    for (const QVariant &item : list.toList()) {
        if (item.metaType().id() == QMetaType::QVariantMap)
            items.append(item);
    }
    return items;
}

Timeout limit_of(double seconds)
{
    // A whole limit such as 3600.0 is passed on as an integer. The bound of 1e15 keeps the cast
    // within long long and sends infinity to the other branch.
    if (seconds == std::floor(seconds) && std::abs(seconds) < 1e15)
        return Timeout::whole((long long)seconds);
    return Timeout::of(seconds);
}

} // namespace

std::optional<FasterWhisperWordItems> _faster_whisper_items_from_payload(const QString &payload)
{
    QVariant doc;
    if (payload.isEmpty()) {
        // An empty payload counts as an empty list, so the caller gets a present but empty result
        // instead of the nullopt that stands for unreadable JSON.
        doc = QVariantList();
    } else {
        try {
            doc = variant_from_json(nlohmann::ordered_json::parse(payload.toStdString()));
        } catch (const nlohmann::json::exception &) {
            return std::nullopt;
        }
    }

    FasterWhisperWordItems result;
    if (doc.metaType().id() == QMetaType::QVariantList) {
        // A bare list carries word items alone; languages and backend stay empty.
        result.word_items = object_items(doc);
        return result;
    }
    if (doc.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;

    const QVariantMap obj = doc.toMap();
    result.word_items = object_items(obj.value(QStringLiteral("words")));
    const QVariant languages = obj.value(QStringLiteral("languages"));
    if (languages.metaType().id() == QMetaType::QVariantList) {
        for (const QVariant &lang : languages.toList()) {
            const QString code = _normalize_language_code(text_of(lang));
            // The mixed code names no single language, so it is left out together with codes that
            // normalise to nothing.
            if (!code.isEmpty() && code != MIXED_LANGUAGE_CODE)
                result.languages.append(code);
        }
    }
    const QVariant backend = obj.value(QStringLiteral("backend"));
    if (backend.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap facts = backend.toMap();
        for (const char *key : {"device", "compute_type", "device_index"}) {
            const QString value = py::strip(text_of(facts.value(QLatin1String(key))));
            // Tested as text, so a device_index of 0 is kept as a value while an absent key is
            // dropped.
            if (!value.isEmpty())
                result.backend.insert(QLatin1String(key), value);
        }
    }
    return result;
}

FasterWhisperWordItems
_word_items_from_faster_whisper_subprocess(const QString &media_path,
                                           const FasterWhisperRunOptions &options)
{
    const QString python = _wordlevel_python_exe();
    if (!QFileInfo::exists(python)) {
        report(options.progress_cb, QStringLiteral("faster-whisper runtime not found: ") + python);
        return {};
    }
    // A missing language and an empty one both become the mixed code, so the script is handed a
    // language argument in either case.
    const QString language = _normalize_language_code(
        options.language && !options.language->isEmpty() ? *options.language : MIXED_LANGUAGE_CODE);
    const QString script = _fw_probe_script_text();

    try {
        // Declared ahead of the child so that the folder and the script in it outlive the process
        // that reads them.
        SpeechWorkDir work(QStringLiteral("purlo_fw_"));
        const QString script_path = work.file(QStringLiteral("fw_probe.py"));
        _write_script_file(script_path, script);

        // This exception has to get past the handler at the end, which takes std::exception; the
        // promise to callers holds only while the type stays outside that hierarchy.
        if (asks_to_cancel(options.should_cancel))
            throw SubprocessCancellationRequested{};

        const QStringList cmd{python, script_path, absolute_media_path(media_path), language};
        const ChildProcessPtr child =
            _popen(cmd, speech_child_options(_wordlevel_subprocess_env()));
        QString output;
        int exit_code = 0;
        {
            ActiveChildScope active(child, options.set_active_process);
            ChildOutputLines reader(child);
            QElapsedTimer clock;
            clock.start();
            bool reader_done = false;
            // Each turn checks for cancellation, then for the time limit, and then waits 0.1 s at
            // most, so both are noticed even while the child prints nothing.
            for (;;) {
                if (asks_to_cancel(options.should_cancel)) {
                    // The child is ended before the throw, here and on timeout, so that it does
                    // not run on after this function has left.
                    _end_subprocess_group(child);
                    throw SubprocessCancellationRequested{};
                }
                if (double(clock.elapsed()) / 1000.0 >= options.timeout_s) {
                    _end_subprocess_group(child);
                    throw ProcessTimeoutError(child->args(), limit_of(options.timeout_s));
                }
                QString line;
                // The output can end before the process does. From then on the loop waits for the
                // exit alone, still under the cancel and time checks above.
                if (reader_done) {
                    if (wait_briefly(child, 0.1))
                        break;
                    continue;
                }
                switch (reader.next(line, 0.1)) {
                case ChildOutputLines::Next::Line:
                    output += line;
                    break;
                case ChildOutputLines::Next::End:
                    reader_done = true;
                    break;
                case ChildOutputLines::Next::Nothing:
                    break;
                }
                // Leaves at once when the child has already exited by the time its output ends,
                // without another wait.
                if (reader_done && child->poll())
                    break;
            }
            exit_code = child->poll().value_or(0);
        }

        std::optional<FasterWhisperWordItems> result;
        if (const auto payload = _find_marker_payload(output, /*anywhere=*/true))
            result = _faster_whisper_items_from_payload(*payload);
        if (result) {
            // A child can fail after it has printed its result, for instance while shutting down;
            // the exit code is then reported but the items are kept.
            if (exit_code != 0)
                report(options.progress_cb,
                       QStringLiteral("faster-whisper subprocess exited with code %1, but JSON "
                                      "payload was recovered.")
                           .arg(exit_code));
            return *result;
        }
        if (exit_code != 0) {
            QString message =
                QStringLiteral("faster-whisper subprocess failed with code %1.").arg(exit_code);
            const QString tail = _child_output_tail(output);
            if (!tail.isEmpty())
                message += QStringLiteral(" Output tail: ") + tail;
            report(options.progress_cb, message);
        }
        return {};
    } catch (const std::exception &e) {
        report(options.progress_cb,
               QStringLiteral("faster-whisper subprocess error: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

} // namespace purlo
