#pragma once

// The masked-region effect stage: the user's mask ranges carried over to the
// cut timeline and rendered into the working file.

#include "export/export_run_context.h"
#include "export/export_worker.h"

namespace purlo {

void run_mask_effect_stage(ExportWorker &w, ExportRunContext &ctx);

} // namespace purlo
