#pragma once

// The second half of the profanity stage: word-level recognition (once, or
// twice in mixed-language mode), phrase chains, start-word pre-rolls and
// subtitle fallbacks turned into the final censor ranges.

#include "export/export_run_context.h"
#include "export/export_worker.h"
#include "export/stage_profanity.h"

#include <QStringList>

namespace purlo {

// Fills word_ranges, asr_meta, word_level_reason, the range lists and
// no_profanity, and emits the diagnostics line.
void settle_word_level_ranges(ExportWorker &w, const ExportRunContext &ctx, ProfanityFindings &f,
                              const SpeechServices &speech);

// One progress line per entry for the first `limit` entries, then one line
// naming how many more were left out.
void emit_decision_log(ExportWorker &w, const QStringList &log, const QString &prefix, int limit);

} // namespace purlo
