#pragma once

// The stages of ExportWorker::run in their order. Each takes the worker (for
// its options, signals, runner and cancel test) and the run's context, and
// raises an ordinary error with a ready message when it fails.

#include "export/export_run_context.h"
#include "export/export_worker.h"

#include <utility>

namespace purlo {

// 1. Source facts and cut plan; sets the progress window.
void _prepare_source_and_cut_plan(ExportWorker &w, ExportRunContext &ctx);
// The bar's share of the audio censoring pass, as (offset, span): all of it
// when no cut, nudity or mask stage works before it, else what they leave.
std::pair<int, int> _audio_censor_progress_window(const ExportRunContext &ctx);
// The packet scan for bitrates the metadata lacks, with its status lines;
// the plan leaves it for later (packet_bitrate_scan_deferred) on a road that
// takes no bitrate, and a fallback to a re-encode runs it then. The video
// rate is then raised to the floor that holds the picture.
void _scan_packet_bitrates(ExportWorker &w, ExportRunContext &ctx);
// 2. The cut (stream copy, hybrid or precise), or the source as it is.
void _run_cut_stage(ExportWorker &w, ExportRunContext &ctx);
// 3. Nudity effect over the working file (video source, mode "normal").
void _run_auto_nudity_effect_stage(ExportWorker &w, ExportRunContext &ctx);
// 4. Mask effect over the ranges moved onto the cut timeline.
void _run_mask_effect_stage(ExportWorker &w, ExportRunContext &ctx);
// 6. Subtitles re-timed (or copied) into cut_srt.
void _run_subtitle_stage(ExportWorker &w, ExportRunContext &ctx);
// 7. Final copies without censoring.
void _run_uncensored_output_stage(ExportWorker &w, ExportRunContext &ctx);
// 8. Profanity: words, languages, cue and word-level ranges, the review.
void _run_profanity_stage(ExportWorker &w, ExportRunContext &ctx);
// 9. Censored subtitles, the audio pass and the final copies.
void _run_censored_output_stage(ExportWorker &w, ExportRunContext &ctx);

} // namespace purlo
