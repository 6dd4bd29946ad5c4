#pragma once

// Source facts and the cut plan, and the small helpers the later stages
// share with them.

#include "export/export_run_context.h"
#include "export/export_worker.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace purlo {

// "-c:a <codec>", plus "-ac 2" for AAC from a source of more than two channels.
QStringList _audio_encode_args(const ExportRunContext &ctx, const QString &codec);
// The source's audio through the graph in `script` to its output `label`,
// without metadata or chapters; the encoder and the output follow.
QStringList _audio_graph_command(const ExportRunContext &ctx, const QString &script,
                                 const QString &label);
// "-thread_queue_size <n> -i <path>" for the pictures or the sound of a join
// of two inputs. Beside a second input FFmpeg reads each on a thread of its
// own, and a join that waits for every packet crawls on a busy machine: the
// queues let the readers run ahead, short for pictures, long for sound.
QStringList _join_video_input(const QString &path);
QStringList _join_audio_input(const QString &path);
// Output options of a Matroska working file that the next step reads once.
QStringList _working_matroska_args();
// "unknown", "<n> kbps" or "<x.xx> Mbps".
QString _fmt_bps(std::optional<long long> bps);
// Sum of the lengths, a negative length counting 0.
double _ranges_total(const std::vector<Range> &ranges);
// The extension with its point, as the last point of the file name gives it
// (a leading point does not start one); empty when there is none.
QString _path_extension(const QString &path);
// The audio-only codec an output suffix asks for.
QString _audio_only_codec_for_suffix(const QString &suffix);
// The time of the source's first audio sample on FFmpeg's time line of the
// source (from the file's start); 0 when unknown.
double _source_audio_start_s(const ExportRunContext &ctx);
// The span of the frames each of `keeps` holds, on the time line of
// `frame_times` (ascending): from the first frame at or after its start to
// the first frame at or after its end. A bound without such a frame stays as
// it is. The sound cut on these spans keeps its place against the pictures.
std::vector<Range> _kept_frame_spans(const std::vector<Range> &keeps,
                                     const std::vector<double> &frame_times);
// False when the first of `frame_times` at or after the start of `keep`
// lies at or after its end: the trim keeps no picture there.
bool _holds_a_frame(const Range &keep, const std::vector<double> &frame_times);
// What a cut on `frame_times` really keeps: every bound next to a cut moves
// to the first frame at or after it, since a cut removes the frames whose
// times lie in it and so the span those frames covered. The file's own start
// and end (`dur`) stay; touching ranges are joined. Every later time (masks,
// subtitles, mutes) moves by what these leave out.
std::vector<Range> _frame_bound_keeps(const std::vector<Range> &keeps,
                                      const std::vector<double> &frame_times, double dur);
// `frame_spans` (one per range of `keeps`, in order) with every bound between
// two of them put back on the cut's own: on a variable frame rate no frame
// grid spans a cut, so a cut takes out its own length (the frames whose times
// lie in it go), as one a whole number of frames long does on a constant
// rate. The first start and the last end stay on their frames. Spans of
// another count come back as they are.
std::vector<Range> _with_cut_lengths(const std::vector<Range> &keeps,
                                     std::vector<Range> frame_spans);
// The source's frame times near the bounds of `keeps` (a quick look at the
// packets there), on FFmpeg's time line of the source; empty when the look
// fails.
std::vector<double> _frame_times_near_bounds(const ExportRunContext &ctx,
                                             const std::vector<Range> &keeps);
// The frame times of `media` from `back_s` before to `ahead_s` after each of
// `at`, on FFmpeg's time line of it; empty when the look fails.
std::vector<double> _frame_times_near(const QString &media, const std::vector<double> &at,
                                      double back_s, double ahead_s);
// The keyframes a stream copy snaps to: 0 and the duration added, sorted,
// without duplicates.
std::vector<double> _keyframes_with_bounds(std::vector<double> keyframes, double dur);

} // namespace purlo
