#pragma once

// The mask effect stage of an export: blur, black or pixelate inside the
// painted regions during the masked ranges, by re-encoding the whole working
// video as consecutive parts that join by stream copy, then muxing the audio
// back beside the joined video.

#include "export/export_run_context.h"
#include "export/export_worker.h"
#include "model/masked_segments.h"

#include <QString>

#include <vector>

namespace purlo {

// Returns input_video when there is nothing to render, else the path of
// "standalone_blur" + out_suffix in the workspace. Throws std::runtime_error
// with the stage's message, or the job's cancellation.
QString _run_standalone_blur_segments(ExportWorker &w, ExportRunContext &ctx,
                                      const QString &input_video,
                                      const std::vector<MaskedRange> &masked_effect_ranges);

} // namespace purlo
