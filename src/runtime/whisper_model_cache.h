#pragma once

// Whether a speech model is already in a local cache, decided from the file
// system alone, and which model the WhisperX engine is asked for.

#include <QString>
#include <QStringList>

#include <optional>

namespace purlo
{

// One name: the configured WhisperX model, letter case kept.
QStringList _whisperx_model_attempts();
// The same for a given configured model text.
QStringList _whisperx_model_attempts(const QString &configured);

// Folder of single-file ".pt" models. Throws std::runtime_error when the
// rule reached needs a home folder and none can be determined.
QString _whisper_cache_dir();

QStringList _whisper_model_cache_candidates(const std::optional<QString> &model_name);
bool _has_whisperx_model_cached(const std::optional<QString> &model_name);

// A hub repository folder whose "snapshots" holds at least one folder.
bool _has_hf_snapshot(const QString &repo_dir);

} // namespace purlo
