/*
 * Runs three late export steps on the worker and the shared run context. The profanity step leaves
 * its findings in the context and the censored output step takes them out, so detection must come
 * first.
 */
#include "export/stage_pipeline_steps.h"

#include "export/stage_audio_censor.h"
#include "export/stage_outputs.h"
#include "export/stage_profanity.h"

#include <memory>
#include <stdexcept>

namespace purlo {

void run_uncensored_output_stage_step(ExportWorker &w, ExportRunContext &ctx)
{
    ensure_final_paths_spare_inputs(w);
    write_output_video(w, ctx.working_video, &ctx);
    write_plain_subtitle_output(w, ctx);
}

void run_profanity_stage_step(ExportWorker &w, ExportRunContext &ctx)
{
    ctx.profanity_findings = std::make_shared<ProfanityFindings>(run_profanity_detection(w, ctx));
}

void run_censored_output_stage_step(ExportWorker &w, ExportRunContext &ctx)
{
    if (!ctx.profanity_findings)
        throw std::logic_error("censored output without profanity findings");
    // The move empties the context's pointer, so another censored step needs a fresh detection.
    const std::shared_ptr<ProfanityFindings> findings = std::move(ctx.profanity_findings);
    run_censored_output(w, ctx, *findings);
}

} // namespace purlo
