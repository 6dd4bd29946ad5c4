/*
 * Lets an environment variable replace a built-in default; the model name is chosen at the first
 * call and then stays fixed.
 */
#include "model/processing_defaults.h"

#include "model/python_semantics.h"

namespace purlo {

QString _env_override_or_default(const std::optional<QString> &env_value,
                                 const QString &default_value)
{
    const QString chosen = (env_value && !env_value->isEmpty()) ? *env_value : default_value;
    const QString trimmed = py::strip(chosen);
    // White space alone passes the test for empty text but trims to nothing, so it too gives the
    // default.
    return trimmed.isEmpty() ? default_value : trimmed;
}

const QString &WHISPERX_TRANSCRIBE_MODEL()
{
    static const QString value = _env_override_or_default(
        qEnvironmentVariableIsSet("PURLO_WHISPERX_TRANSCRIBE_MODEL")
            ? std::optional<QString>(qEnvironmentVariable("PURLO_WHISPERX_TRANSCRIBE_MODEL"))
            : std::nullopt,
        WHISPER_MODEL_NAME);
    return value;
}

} // namespace purlo
