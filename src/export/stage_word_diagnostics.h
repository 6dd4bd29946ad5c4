#pragma once

// The one summary line of the word-level outcome that every censoring export
// writes to its log.

#include "export/export_options.h"
#include "export/stage_profanity_findings.h"

#include <QString>

namespace purlo {

// "Word-level diagnostics: mode=..., ..." with its 41 fields. Throws
// std::runtime_error when an asr_meta figure is no number.
QString word_level_diagnostics_line(const ExportOptions &options,
                                    const ProfanityFindings &findings);

} // namespace purlo
