#pragma once

// The export's checks of its sources before any work: the media is still
// the file the window loaded.

#include "export/export_options.h"

namespace purlo {

// Throws ExpectedExportFailure when the source media's size or modification
// time differ from those it had when it was loaded
// (another file moved onto its name, an edit): the ranges and cues were set
// on the file as it was.
void ensure_source_unchanged(const ExportOptions &o);

} // namespace purlo
