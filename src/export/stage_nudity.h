#pragma once

// Nudity in the export: frames sampled with FFmpeg and scored by the
// detector into time ranges, and the two picture stages after the cut (the
// nudity effect, then the masked-region effect).

#include "export/export_run_context.h"
#include "export/export_worker.h"
#include "model/range.h"

#include <QString>

#include <optional>

#include <vector>

namespace purlo {

// The ranges in which nudity was seen, on `input_video`'s timeline; empty when
// the mode is off, the duration is not positive or no frame was sampled.
std::vector<Range> detect_auto_nudity_ranges(ExportWorker &w, const QString &ffmpeg,
                                             const QString &input_video, const QString &work_dir);

// The nudity effect stage (mode "normal"): detection on the working file, the
// selective patch render, and the full pass when that fails or refuses.
void run_auto_nudity_effect_stage(ExportWorker &w, ExportRunContext &ctx);

// "12.000" -> "12", "12.500" -> "12.5".
QString auto_nudity_fps_text(double sample_fps);

// The stage fraction a scorer message reports (0.35 to 1.0), none when the
// message names no count.
std::optional<double> auto_nudity_scan_fraction(const QString &message);

} // namespace purlo
