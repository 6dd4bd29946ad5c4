#pragma once

// The WhisperX command-line tool: its argument list, the order in which
// models and devices are tried, and the readers of its result document and
// log lines.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <utility>
#include <vector>

namespace purlo {

// The managed runtime's tool, or none.
std::optional<QString> _whisperx_tool_path();

// `language` is appended only when given (the caller leaves out "mixed").
QStringList _whisperx_command(const QString &tool, const QString &input_path,
                              const QString &output_dir, const QString &model,
                              const QString &device,
                              const std::optional<QString> &language = std::nullopt);

// (model, device) pairs: models outside, devices inside, both in list order.
std::vector<std::pair<QString, QString>> _whisperx_attempt_order(const QStringList &models,
                                                                 const QStringList &devices);

// Word items of a result document; a document that is not a map gives none.
QVariantList _whisperx_word_items(const QVariant &data);
// Distinct language codes of a result document, in order of appearance.
QStringList _whisperx_detected_languages(const QVariant &data);
// Distinct language codes named on one log line, in order of discovery.
QStringList _extract_languages_from_whisperx_log_line(const QString &line);

// The result document read from a file: UTF-8 with undecodable bytes dropped.
// Throws on a read or parse failure (the parser's message).
QVariant _read_whisperx_result_file(const QString &path);

} // namespace purlo
