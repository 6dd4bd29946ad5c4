#pragma once

// The nudity full pass: one FFmpeg run over a whole video that lays an
// effect copy of the picture over the base while a time expression built
// from the ranges is true, re-encoded in the source's stream parameters.

#include "export/export_run_context.h"
#include "export/export_worker.h"
#include "export/mask_part_commands.h"
#include "media/video_stream_info.h"
#include "model/range.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace purlo {

struct AutoNudityFullPassOptions
{
    // Output file name without suffix; empty counts as the default.
    QString output_stem = QStringLiteral("auto_nudity");
    // "copy", "encode" or "none"; any other word counts as "copy".
    QString audio_mode = QStringLiteral("copy");
    // Encoder instead of the job's vcodec; none or empty keeps the job's.
    std::optional<QString> forced_vcodec;
    // Suffix of the output file; none keeps the export's out_suffix. Pieces
    // that only feed a stream-copy join pass ".mkv".
    std::optional<QString> container_suffix;
};

// Returns input_video when no range is left inside it, else the rendered
// file in the workspace. Throws std::runtime_error with the stage's message,
// or the job's cancellation.
QString _run_auto_nudity_full_video_effect(ExportWorker &w, ExportRunContext &ctx,
                                           const QString &input_video,
                                           const std::vector<Range> &effect_ranges,
                                           const AutoNudityFullPassOptions &options = {});

// The (start, end) ratios of the nudity renders inside the job's progress window.
std::pair<double, double> auto_nudity_render_ratios(bool do_censor, bool blur_enabled);

// "between(t,a,b)+..." over the ranges held inside [0, input_dur], or "0".
QString _range_enable_expr(const std::vector<Range> &ranges_in, double auto_input_dur);

// The picture restarts at 0, or at `picture_start_s` when that is above 0.
QString auto_nudity_full_pass_graph(const MaskEffectParams &params,
                                    const std::optional<QString> &source_pix_fmt,
                                    const QString &enable_expr, double picture_start_s = 0.0);

// Trimmed and lower-cased; empty and unknown words give "copy".
QString resolve_auto_nudity_audio_mode(const QString &audio_mode);

// What the full pass's command is made of.
struct FullPassCommandPlan
{
    QString input_video;
    QString graph_path;
    QString output;
    QString encode_target;
    VideoStreamInfo source_sig;
    std::optional<QString> source_pix_fmt;
    std::optional<QString> source_profile;
    // Set: the audio is read from a second input of the same file shifted by
    // this much, and re-encoded.
    std::optional<double> audio_shift_s;
    // Where the graph puts the first picture (0: the graph restarts it at 0).
    double picture_start_s = 0.0;
};

QStringList _cmd_for_video_args(const ExportRunContext &ctx, const FullPassCommandPlan &plan,
                                const QStringList &video_args, const QString &encoder_name,
                                const QString &audio_mode_local);

} // namespace purlo
