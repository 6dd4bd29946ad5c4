#pragma once

// The nudity selective stage: short effect windows around the detections are
// rendered by the full pass, the stretches between them re-encoded plainly in
// the source's stream parameters, all parts checked and joined by stream
// copy, and the audio muxed back beside them.

#include "export/export_run_context.h"
#include "export/export_worker.h"
#include "export/mask_part_commands.h"
#include "model/range.h"

#include <QString>

#include <vector>

namespace purlo {

// Returns input_video when there is nothing to render, else the path of
// "auto_nudity_selective" + out_suffix in the workspace. Throws
// std::runtime_error (the caller then takes the full pass), or the job's
// cancellation.
QString _run_auto_nudity_selective_video_effect(ExportWorker &w, ExportRunContext &ctx,
                                                const QString &input_video,
                                                const std::vector<Range> &effect_ranges);

// The cut of seg_seconds from seg_start of the input, re-encoded plainly.
PartCommands _selective_segment_cmds(const EffectPartEncoding &enc, const QString &part_path,
                                     double seg_start, double seg_seconds);

// How far after `window_start_s` the first frame of a cut made there lies,
// for a constant rate and the first frame at `video_origin_s`; 0 without a rate.
double window_frame_phase(double window_start_s, double fps, double video_origin_s = 0.0);

} // namespace purlo
