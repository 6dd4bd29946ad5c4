/*
 * Takes the detector's file name from PURLO_AUTO_NUDITY_DETECTOR_FILE at the first call and keeps
 * it for the run, with the default for an unset or blank variable.
 */
#include "model/processing_defaults.h"

namespace purlo {

const QString &AUTO_NUDITY_DETECTOR_ONNX_FILENAME()
{
    static const QString value = _env_override_or_default(
        qEnvironmentVariableIsSet("PURLO_AUTO_NUDITY_DETECTOR_FILE")
            ? std::optional<QString>(qEnvironmentVariable("PURLO_AUTO_NUDITY_DETECTOR_FILE"))
            : std::nullopt,
        AUTO_NUDITY_DETECTOR_ONNX_FILENAME_DEFAULT);
    return value;
}

} // namespace purlo
