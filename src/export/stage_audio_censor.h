#pragma once

// The last stage of a censoring export: the censored subtitles, then one
// FFmpeg pass that silences (and in beep mode bleeps) the censor ranges while
// copying the video, or the uncensored finish; every route performs the audio
// work the cut left pending before the media reaches out_video.

#include "export/export_run_context.h"
#include "export/export_worker.h"
#include "export/stage_profanity_findings.h"

#include <QString>

#include <optional>
#include <vector>

namespace purlo {

// Stage 9 of the export.
void run_censored_output(ExportWorker &w, ExportRunContext &ctx, const ProfanityFindings &f);

// Pending hybrid rebuild and timestamp fix, then the copy to out_video.
void run_uncensored_finish(ExportWorker &w, ExportRunContext &ctx);

// The audio censoring pass over the working file, then the copy to out_video.
void run_audio_censor_pass(ExportWorker &w, ExportRunContext &ctx, const ProfanityFindings &f);

// The hybrid cut's postponed audio rebuilt from the source's kept ranges (and
// censored when ranges are given), muxed with `input_video` and validated.
QString _run_deferred_hybrid_audio_render(ExportWorker &w, ExportRunContext &ctx,
                                          const QString &input_video,
                                          const std::vector<Range> &keep_ranges,
                                          const std::optional<std::vector<Range>> &mute_ranges,
                                          const std::optional<std::vector<Range>> &beep_ranges,
                                          const QString &output_stem,
                                          const QString &progress_message);

} // namespace purlo
