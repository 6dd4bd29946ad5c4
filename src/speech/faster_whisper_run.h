#pragma once

// The word-timing run: the carried script fw_probe.py over one media file in
// the managed Python runtime, read back through the marked result line.

#include "speech/speech_callbacks.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace purlo {

struct FasterWhisperWordItems
{
    QVariantList word_items; // maps, exactly as the script wrote them
    QStringList languages;   // normalised, in order, duplicates kept
    QVariantMap backend;     // at most device, compute_type, device_index (texts)

    bool empty() const { return word_items.isEmpty() && languages.isEmpty() && backend.isEmpty(); }
};

struct FasterWhisperRunOptions
{
    std::optional<QString> language;
    ProgressCallback progress_cb;
    CancelCallback should_cancel;
    ActiveProcessCallback set_active_process;
    double timeout_s = 3600.0;
};

// Throws SubprocessCancellationRequested when cancelled; every other failure
// is reported through progress_cb and gives the empty result.
FasterWhisperWordItems
_word_items_from_faster_whisper_subprocess(const QString &media_path,
                                           const FasterWhisperRunOptions &options = {});

// The result document (object or list) read as the run reads it; none when
// the payload is not JSON or neither an object nor a list.
std::optional<FasterWhisperWordItems> _faster_whisper_items_from_payload(const QString &payload);

} // namespace purlo
