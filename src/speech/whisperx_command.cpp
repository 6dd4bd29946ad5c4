/*
 * Builds the WhisperX command line and reads languages and words out of the JSON document and log
 * lines the tool produces. The caller runs the command itself, loads the result with the file
 * reader, and hands the resulting variant to the word and language readers. Those readers check
 * the stored type at each level and skip what does not fit, so a partly malformed document still
 * gives its usable parts. The file reader is stricter and throws. The functions keep no changing
 * state, so they can be called in any order.
 */
#include "speech/whisperx_command.h"

#include "censor/loose_value.h"
#include "media/tool_lookup.h"
#include "model/python_semantics.h"
#include "services/json_values.h"
#include "subtitles/asr_languages.h"
#include "subtitles/language_codes.h"

#include <QFile>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace purlo {

namespace {

// The test is on the exact stored type, not on whether the value could be converted to a map.
bool holds_map(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantMap;
}

bool holds_list(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantList;
}

// Entries that are not maps are dropped here, so later code can treat each word item as a map.
void append_objects(QVariantList &items, const QVariant &list)
{
    for (const QVariant &item : list.toList()) {
        if (holds_map(item))
            items.append(item);
    }
}

// A list with a linear search is used instead of a set because callers rely on the order in which
// codes were found.
void add_code(QStringList &codes, const QString &code)
{
    if (!code.isEmpty() && code != MIXED_LANGUAGE_CODE && !codes.contains(code))
        codes.append(code);
}

} // namespace

// An empty path is treated like a missing tool, so a caller that gets a value has a non-empty
// program name.
std::optional<QString> _whisperx_tool_path()
{
    const std::optional<QString> tool = find_tool(QStringLiteral("whisperx"));
    if (!tool || tool->isEmpty())
        return std::nullopt;
    return tool;
}

// The tool is the first element, so the list can be started as it is. JSON output is required
// because the result reader parses nothing else, and --model_cache_only keeps the tool to models
// already on disk. Without --language, WhisperX detects the language itself.
QStringList _whisperx_command(const QString &tool, const QString &input_path,
                              const QString &output_dir, const QString &model,
                              const QString &device, const std::optional<QString> &language)
{
    QStringList args{tool,
                     input_path,
                     QStringLiteral("--output_dir"),
                     output_dir,
                     QStringLiteral("--output_format"),
                     QStringLiteral("json"),
                     QStringLiteral("--model"),
                     model,
                     QStringLiteral("--model_cache_only"),
                     QStringLiteral("True"),
                     QStringLiteral("--compute_type"),
                     QStringLiteral("int8"),
                     QStringLiteral("--vad_method"),
                     QStringLiteral("silero"),
                     QStringLiteral("--device"),
                     device};
    if (language)
        args << QStringLiteral("--language") << *language;
    return args;
}

// With models A, B and devices cuda, cpu the order is A/cuda, A/cpu, B/cuda, B/cpu: a model is
// tried on all devices before the next model. An empty list on either side gives no attempts.
std::vector<std::pair<QString, QString>> _whisperx_attempt_order(const QStringList &models,
                                                                 const QStringList &devices)
{
    std::vector<std::pair<QString, QString>> order;
    for (const QString &model : models) {
        for (const QString &device : devices)
            order.emplace_back(model, device);
    }
    return order;
}

// Top-level words come first, then those inside the segments in document order. Words present in
// both places are returned twice, since nothing here removes duplicates.
QVariantList _whisperx_word_items(const QVariant &data)
{
    QVariantList items;
    if (!holds_map(data))
        return items;
    const QVariantMap doc = data.toMap();
    const QVariant top = doc.value(QStringLiteral("word_segments"));
    if (holds_list(top))
        append_objects(items, top);
    const QVariant segments = doc.value(QStringLiteral("segments"));
    if (!holds_list(segments))
        return items;
    for (const QVariant &segment : segments.toList()) {
        if (!holds_map(segment))
            continue;
        const QVariantMap seg = segment.toMap();
        QVariant words = seg.value(QStringLiteral("words"));
        // A segment whose `words` is missing or otherwise not truthy falls back to its own
        // `word_segments`. A truthy value that is not a list gets no fallback and adds nothing.
        if (!_loose_truthy(words))
            words = seg.value(QStringLiteral("word_segments"));
        if (holds_list(words))
            append_objects(items, words);
    }
    return items;
}

QStringList _whisperx_detected_languages(const QVariant &data)
{
    QStringList codes;
    if (!holds_map(data))
        return codes;
    const QVariantMap doc = data.toMap();
    // An unreadable document language is ignored so that the segments can still supply codes. The
    // segment loop below has no such guard, and an exception there reaches the caller.
    try {
        add_code(codes,
                 _normalize_language_code(_loose_text(doc.value(QStringLiteral("language")))));
    } catch (const std::exception &) {
    }
    const QVariant segments = doc.value(QStringLiteral("segments"));
    if (!holds_list(segments))
        return codes;
    for (const QVariant &segment : segments.toList()) {
        if (!holds_map(segment))
            continue;
        add_code(codes, _normalize_language_code(
                            _loose_text(segment.toMap().value(QStringLiteral("language")))));
    }
    return codes;
}

// Short codes are tried first, and language names only if no code was found. For "Detected
// language: en" the first two words are too long for the pattern, so just "en" goes to the
// normaliser.
QStringList _extract_languages_from_whisperx_log_line(const QString &line)
{
    QStringList codes;
    const QString text = py::strip(line);
    if (text.isEmpty())
        return codes;
    const QString lower = py::lower(text);
    // Lines without "lang" are ignored, because ordinary log text is full of two and three letter
    // words that could pass for codes.
    if (!lower.contains(QStringLiteral("lang")))
        return codes;

    // With Unicode properties on, accented letters count as word characters, so the "en" in "éen"
    // is not taken as a separate word. The pattern has lower case letters alone, hence the match
    // on the lowered text.
    static const QRegularExpression word(QStringLiteral("\\b([a-z]{2,3})\\b"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = word.globalMatch(lower); it.hasNext();)
        add_code(codes, _normalize_language_code(it.next().captured(1)));
    if (!codes.isEmpty())
        return codes;

    // A vector keeps the map's order, which decides the order of the codes returned. If an
    // exception interrupts this step, the codes added so far are still returned.
    try {
        // Name to code in the map's order; a repeated name takes the later code.
        std::vector<std::pair<QString, QString>> by_name;
        for (const auto &[code_raw, name_raw] : _whisperx_language_map()) {
            const QString code = _normalize_language_code(code_raw);
            const QString name = py::lower(py::strip(name_raw));
            if (code.isEmpty() || name.isEmpty())
                continue;
            auto found = std::find_if(by_name.begin(), by_name.end(),
                                      [&](const auto &entry) { return entry.first == name; });
            if (found != by_name.end())
                found->second = code;
            else
                by_name.emplace_back(name, code);
        }
        for (const auto &[name, code] : by_name) {
            // This is a plain substring test, so a name also matches inside a longer word.
            if (lower.contains(name))
                add_code(codes, code);
        }
    } catch (const std::exception &) {
    }
    return codes;
}

QVariant _read_whisperx_result_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Could not read %1: %2").arg(path, file.errorString()).toStdString());
    // The JSON parser rejects ill-formed UTF-8, so dropping bad bytes first lets a document with a
    // damaged word still be read.
    const QString text = decode_utf8_dropping_invalid(file.readAll());
    return variant_from_json(nlohmann::ordered_json::parse(text.toStdString()));
}

} // namespace purlo
