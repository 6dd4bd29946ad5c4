// The stages that the censoring and effect work supplies, as run calls them.

#include "export/export_stages.h"
#include "export/stage_mask_effect.h"
#include "export/stage_nudity.h"
#include "export/stage_outputs.h"
#include "export/stage_pipeline_steps.h"
#include "export/stage_smart_review.h"
#include "export/stage_subtitles.h"

namespace purlo {

// Forwards each call to the function that does the work, with no checks, state or error handling
// in between, so whatever that function returns or throws reaches the caller as it is. The free
// functions hand on the worker and the run context by reference, so a stage's changes to the
// context land in the caller's own object. The worker's members pass *this instead, and no
// context.
void _run_auto_nudity_effect_stage(ExportWorker &w, ExportRunContext &ctx)
{
    run_auto_nudity_effect_stage(w, ctx);
}

void _run_mask_effect_stage(ExportWorker &w, ExportRunContext &ctx)
{
    run_mask_effect_stage(w, ctx);
}

void _run_subtitle_stage(ExportWorker &w, ExportRunContext &ctx)
{
    run_subtitle_stage(w, ctx);
}

void _run_uncensored_output_stage(ExportWorker &w, ExportRunContext &ctx)
{
    run_uncensored_output_stage_step(w, ctx);
}

void _run_profanity_stage(ExportWorker &w, ExportRunContext &ctx)
{
    run_profanity_stage_step(w, ctx);
}

void _run_censored_output_stage(ExportWorker &w, ExportRunContext &ctx)
{
    run_censored_output_stage_step(w, ctx);
}

void ExportWorker::_write_output_video(const QString &source_video)
{
    write_output_video(*this, source_video);
}

std::vector<Range> ExportWorker::_detect_auto_nudity_ranges(const QString &ffmpeg,
                                                            const QString &source,
                                                            const QString &td)
{
    return detect_auto_nudity_ranges(*this, ffmpeg, source, td);
}

// A missing term list and an empty one stay distinct here, and skipped travels beside them as its
// own flag.
void ExportWorker::submit_smart_review(const std::optional<QStringList> &approved_terms,
                                       bool skipped)
{
    submit_smart_review_answer(*this, approved_terms, skipped);
}

std::optional<QStringList>
ExportWorker::_await_smart_review(const QList<SmartReviewDetection> &detections)
{
    return await_smart_review(*this, detections);
}

} // namespace purlo
