#pragma once

// Subtitles of an export: the job's file turned into SRT and re-timed for the
// cuts into the workspace's cut.srt, and the censored copy written to out_srt.

#include "export/export_run_context.h"
#include "export/export_worker.h"
#include "export/stage_profanity_findings.h"

#include <QString>

namespace purlo {

// cut.srt from the job's subtitle file: converted when it is not SRT, re-timed
// when something is cut, else copied byte for byte.
void run_subtitle_stage(ExportWorker &w, ExportRunContext &ctx);

// The censored subtitle file, staged to go out with the media at out_srt;
// returns the writer's mode.
QString write_censored_subtitles(ExportWorker &w, ExportRunContext &ctx,
                                 const ProfanityFindings &f);

} // namespace purlo
