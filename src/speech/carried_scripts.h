#pragma once

// The Python scripts Purlo carries for the managed runtime, with the model
// name put in: as a quoted literal where the code names it, plainly inside
// message texts.

#include "model/processing_defaults.h"

#include <QString>

namespace purlo {

QString _fw_probe_script_text(const QString &model_name = FASTER_WHISPER_MODEL_NAME);
QString _fw_lang_probe_script_text(const QString &model_name = FASTER_WHISPER_MODEL_NAME);

// A Python string literal in single quotes.
QString _python_single_quoted(const QString &text);

// Writes `text` as UTF-8 to `path`; throws std::runtime_error on failure.
void _write_script_file(const QString &path, const QString &text);

} // namespace purlo
