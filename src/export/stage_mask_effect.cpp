#include "export/stage_mask_effect.h"

#include "export/standalone_mask_effect.h"
#include "model/range_mapping.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace purlo {

void run_mask_effect_stage(ExportWorker &w, ExportRunContext &ctx)
{
    if (!ctx.has_video || !ctx.blur_stage_enabled)
        return;
    std::vector<MaskedRange> pairs;
    if (!ctx.requested_blur_ranges.empty()) {
        if (ctx.has_cuts)
            emit w.progress(QStringLiteral("Standalone blur: cuts applied first; remapping mask "
                                           "ranges to the cut timeline..."));
        QVariantList masks;
        for (const QVariantMap &m : ctx.requested_blur_masks)
            masks.append(m);
        pairs = resolve_blur_ranges_for_cut_output(
            ctx.requested_blur_ranges, masks, ctx.has_cuts ? ctx.removed_m : std::vector<Range>{},
            ctx.dur);
        // On the cut file's own time line, where its first picture may lie
        // later than the re-timed ranges put it (the AAC priming in Matroska).
        if (ctx.has_cuts && std::fabs(ctx.subtitle_offset_s) > 0.0005) {
            std::vector<MaskedRange> moved;
            for (const MaskedRange &pair : pairs) {
                const double a = std::max(0.0, pair.range.start_s() + ctx.subtitle_offset_s);
                const double b = pair.range.end_s() + ctx.subtitle_offset_s;
                // A piece that would lie before the file's start has no picture.
                if (b > a + 1e-6)
                    moved.push_back({Range(a, b), pair.payload});
            }
            pairs = std::move(moved);
        }
    }
    // Every mask range inside a cut, too short or without strokes: nothing to do.
    if (pairs.empty())
        return;
    emit w.progress(QStringLiteral("Standalone blur: applying selective ROI blur to %1 range(s)...")
                        .arg(pairs.size()));
    ctx.working_video = _run_standalone_blur_segments(w, ctx, ctx.working_video, pairs);
    emit w.progress(QStringLiteral("Standalone blur stage completed."));
}

} // namespace purlo
