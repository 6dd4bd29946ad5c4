#pragma once

// The final files of an export: the media copied to out_video, the working
// subtitles copied to out_srt, and the guard that no final copy replaces one
// of the job's own inputs.

#include "export/export_run_context.h"
#include "export/export_worker.h"

#include <QString>

#include <functional>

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
// name instead, and the job's subtitle goes out with it: the one staged by
// stage_subtitle_output, else cut.srt, takes out_srt's name right before the
// media takes out_video's, so a failure or cancel before that point leaves
// neither, and one after it only both.
void write_output_video(ExportWorker &w, const QString &source_video,
                        ExportRunContext *ctx = nullptr);

// Writes the folder's entries (a file just renamed into it) through to the
// disk; a failure is logged as a warning with its reason.
void sync_output_folder(const QString &dir);

// The media's move through its ".part" name, `before_rename` run between the
// two steps; false when `working` is not a workspace file on out's file system.
bool move_into_place(CreatedFilesRecord &record, const QString &working,
                     const ExportRunContext &ctx, const QString &out,
                     const std::function<void()> &before_rename = {});

// "Finalizing subtitle output..." and the copy of cut.srt to out_srt, unless
// it already went out with the media.
void write_plain_subtitle_output(ExportWorker &w, const ExportRunContext &ctx);

// Copies `subtitle` beside out_srt under a ".part" name, to go out with the media.
void stage_subtitle_output(ExportWorker &w, ExportRunContext &ctx, const QString &subtitle);

// The folders on the way to out_video and out_srt that do not exist yet,
// with `made_before` (made for them already), deepest first.
QStringList missing_output_folders(const ExportOptions &o, const QStringList &made_before = {});
// After a failure or cancel: those of them made for the run that are still empty go.
void remove_empty_output_folders(const QStringList &folders);

// After a failure or cancel: a staged subtitle is removed, and one already in
// place makes way for the file out_srt held before (or for nothing). False
// when something could not be undone.
bool discard_unfinished_outputs(ExportRunContext &ctx, const QString &out_srt);

} // namespace purlo
