#pragma once

// The Python scripts Purlo carries for the managed runtime, with the model
// name put in: as a quoted literal where the code names it, plainly inside
// message texts.

#include "model/processing_defaults.h"

#include <QString>

namespace purlo {

QString _fw_probe_script_text(const QString &model_name = FASTER_WHISPER_MODEL_NAME);
QString _fw_lang_probe_script_text(const QString &model_name = FASTER_WHISPER_MODEL_NAME);

// The settings of the subtitle script, put in as Python literals.
struct SubtitleScriptSettings
{
    bool vad_filter = true;
    int beam_size = 3;                // 0 counts as 1; at least 1
    int best_of = 3;                  // likewise
    double no_speech_threshold = 0.6; // clamped to 0..1, three decimals
};
QString _fw_lang_subs_script_text(const SubtitleScriptSettings &settings = {},
                                  const QString &model_name = FASTER_WHISPER_MODEL_NAME);

// A Python string literal in single quotes.
QString _python_single_quoted(const QString &text);

// Writes `text` as UTF-8 to `path`; throws std::runtime_error on failure.
void _write_script_file(const QString &path, const QString &text);

} // namespace purlo
