#pragma once

// The export's stages 3 to 9 as the driver calls them, one function per step.

#include "export/export_run_context.h"
#include "export/export_worker.h"

namespace purlo {

// 7: the working file to out_video, then cut.srt to out_srt.
void run_uncensored_output_stage_step(ExportWorker &w, ExportRunContext &ctx);
// 8: the profanity findings, kept for step 9 of the same export.
void run_profanity_stage_step(ExportWorker &w, ExportRunContext &ctx);
// 9: the censored subtitles, the audio pass and the final copies.
void run_censored_output_stage_step(ExportWorker &w, ExportRunContext &ctx);

} // namespace purlo
