#pragma once

// The settings file config.json: read whole, written whole. Every reader
// loads afresh and supplies its own defaults for missing keys.

#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

namespace purlo {

// The whole settings map; empty when the file is missing or does not hold a
// JSON object. Never fails.
QVariantMap _load_config();
// Replaces the file with `data`. Keys that the file already had keep their
// place; new keys follow. A failure is logged and queued as a runtime warning;
// the result says whether the file now holds `data`.
bool _save_config(const QVariantMap &data);

// The same on an ordered JSON object, for callers that fix the key order.
nlohmann::ordered_json _load_config_json();
bool _save_config_json(const nlohmann::ordered_json &data);

// The same operations on an explicit settings file.
nlohmann::ordered_json _load_config_json(const QString &path);
bool _save_config(const QString &path, const QVariantMap &data);
bool _save_config_json(const QString &path, const nlohmann::ordered_json &data);

// The copies of unreadable settings files that saves kept (config.json.bad,
// then config.json.bad.1, ...) and then replaced with their data, oldest
// first, since the last call; taken out of the list, so each is told once.
QStringList _take_kept_settings_copies();

// Why saves failed (one line each, naming the file or folder and the
// system's reason), each cause once a run, since the last call.
QStringList _take_settings_save_problems();

// The file's text as the save writes it: two-space indent, ASCII escapes, no
// line end after the final brace.
QByteArray _config_json_text(const nlohmann::ordered_json &data);

} // namespace purlo
