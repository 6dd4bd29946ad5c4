#pragma once

// The final files of an export: the media copied to out_video, the working
// subtitles copied to out_srt, and the guard that no final copy replaces one
// of the job's own inputs.

#include "export/export_run_context.h"
#include "export/export_worker.h"

#include <QString>

namespace purlo {

// True when both paths name one existing file (the same path, a link to it, or
// a second name of it).
bool is_same_existing_file(const QString &a, const QString &b);

// Throws std::runtime_error before anything is written when out_video or
// out_srt names the source media or subtitle file.
void ensure_final_paths_spare_inputs(const ExportWorker &w);

// Copies `source_video` to out_video through a ".part" file and reports 100 %.
// With the run's context, a working file inside its workspace (never the
// source) on the output's file system is moved there through the ".part"
// name instead.
void write_output_video(ExportWorker &w, const QString &source_video,
                        const ExportRunContext *ctx = nullptr);

// "Finalizing subtitle output..." and the copy of cut.srt to out_srt.
void write_plain_subtitle_output(ExportWorker &w, const ExportRunContext &ctx);

} // namespace purlo
