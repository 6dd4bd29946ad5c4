#pragma once

// The cuts and the checks of their results, as operations over the worker
// and the run's context (the effect renderers use them too).

#include "export/export_run_context.h"
#include "export/export_worker.h"
#include "media/filter_graphs.h"

#include <QString>

#include <optional>
#include <vector>

namespace purlo {

// Trims and joins `keep_ranges` in one re-encode into ctx.cut_video, the
// hardware encoder first with one software retry. Throws std::runtime_error
// "ffmpeg failed (exit N). See log above." when FFmpeg fails.
void _run_precise_cut(ExportWorker &w, ExportRunContext &ctx,
                      const std::vector<Range> &keep_ranges);

// Copies the middle of each kept range and re-encodes only its edges (HEVC
// and VP9 sources), or leaves the audio to the final pass (the hand-over
// fields of ctx). Throws std::runtime_error on any failure.
void _run_hybrid_smart_cut(ExportWorker &w, ExportRunContext &ctx,
                           const std::vector<Range> &keep_ranges);

// Starts the hybrid's scan of the source's packets (which give its keyframes
// too) for the hybrid to read; it reads the source while the rest of the
// plan is made.
void _start_hybrid_source_scans(ExportWorker &w, ExportRunContext &ctx);
// Ends those scans when the plan took another road.
void _drop_hybrid_source_scans(ExportRunContext &ctx);

// The stream-copy result with its audio resynchronised; returns the new file.
QString _run_deferred_smart_cut_audio_sync_fix(ExportWorker &w, ExportRunContext &ctx,
                                               const QString &input_video);

// The first picture's time as players and FFmpeg show it (its start from the
// file's start); 0 when unknown.
double _first_picture_time_s(const QString &media);

// The "-itsoffset" of a cut's joined pictures, which start at 0, and of its
// sound encoded on its own: the first kept picture goes where it belongs on
// the source's time line, less what the cuts before it removed, and the
// sound with it.
struct CutJoinShifts
{
    QStringList video;
    QStringList audio;
};
CutJoinShifts _cut_join_shifts(const ExportRunContext &ctx);

// Where the first kept picture belongs in the cut file: its place on the
// source's time line, less what the cuts before it removed.
double _kept_picture_start_s(const ExportRunContext &ctx);

// Puts a cut's picture and sound rendered in one command, both from 0 (the
// sound at graph.second[audio_output]), where a picture at `picture_s` of the
// output's time line belongs (stream_timeline's joined_start): the sound's
// filters go at the end of its chain, and the output options are returned.
QStringList _place_joined_start(FilterGraph &graph, qsizetype audio_output,
                                const ExportRunContext &ctx, double picture_s);

// FFmpeg's error text when the stretch of the first video stream does not
// decode cleanly, none when it does; shows nothing.
std::optional<QString> _decode_check_failure(const QString &ffmpeg, const QString &path,
                                             double at_s, double span_s);
// True when FFmpeg decodes the stretch of the first video stream cleanly.
bool _quick_decode_check(ExportWorker &w, const ExportRunContext &ctx, const QString &path,
                         double at_s, double span_s = 1.5,
                         const QString &label = QStringLiteral("Segment"));

// Throws std::runtime_error at the first failed test of a joined hybrid result.
void _validate_hybrid_output(
    ExportWorker &w, const ExportRunContext &ctx, const QString &path, double expected_keep_s,
    const std::optional<std::vector<double>> &boundary_points_s = std::nullopt,
    bool deep_checks = true);

// Duration tolerance of a joined hybrid result.
double _hybrid_output_tolerance_s(double expected_keep_s);
// The boundary points that the deep check decodes around.
std::vector<double> _hybrid_boundary_probe_points(const std::vector<double> &boundary_points_s,
                                                  double actual_s);

// The one plain line that tells a user the hybrid's failure `error` made
// Smart Cut re-encode the whole file, and why.
QString _hybrid_fallback_line(const QString &error);
// One piece of the hybrid plan.
struct HybridPiece
{
    QString kind; // "copy" or "reencode"
    double start_s = 0.0;
    double end_s = 0.0;
    friend bool operator==(const HybridPiece &, const HybridPiece &) = default;
};

// The merged pieces for `keep_ranges` on keyframes that include 0 and the
// duration. Throws std::runtime_error when no piece is produced.
std::vector<HybridPiece> _plan_hybrid_pieces(const std::vector<Range> &keep_ranges,
                                             const std::vector<double> &keyframes);
// The same where a copy may start only at `copy_starts` and end only at
// `copy_ends` (both ascending): an open group's CRA starts a copy at its own
// time but ends one at its first leading picture.
std::vector<HybridPiece> _plan_hybrid_pieces(const std::vector<Range> &keep_ranges,
                                             const std::vector<double> &copy_starts,
                                             const std::vector<double> &copy_ends);
// `keep_ranges` on a video whose first key frame (its first frame) is at
// `first_keyframe_s`: ranges that end before it are dropped, a range from
// before it starts there.
std::vector<Range> _keeps_from_first_keyframe(const std::vector<Range> &keep_ranges,
                                              double first_keyframe_s);
// The "-t" of a re-encoded piece from `start_s` to `end_s` on a constant
// frame grid through `anchor_s` with frames `frame_s` apart: half a frame
// short of the frames that begin inside the piece, since FFmpeg measures the
// length from the first frame kept, not from the seek point. Without a grid
// (`frame_s` none) the planned length end_s - start_s.
double _reencode_piece_length_s(double start_s, double end_s, std::optional<double> anchor_s,
                                std::optional<double> frame_s);

// Allowed drift of one piece of planned length `seg_d`.
double _hybrid_piece_tolerance_s(double seg_d);

} // namespace purlo
