// The precise cut: every kept range trimmed and joined in one filter graph
// and re-encoded, hardware first with one software retry.

#include "export/cut_operations.h"
#include "export/cut_plan.h"
#include "export/mpegts_times.h"
#include "export/stream_timeline.h"
#include "media/filter_graphs.h"
#include "model/python_semantics.h"

#include <algorithm>
#include <stdexcept>

namespace purlo {

QStringList _place_joined_start(FilterGraph &graph, qsizetype audio_output,
                                const ExportRunContext &ctx, double picture_s)
{
    // The joined pieces start at 0. Opus in Matroska goes in one pre-skip
    // later, so no packet lands before 0 (the writer would move the picture
    // alone); then the whole file goes where the picture belongs, Matroska's
    // AAC priming taken into account.
    // An MPEG-TS file keeps the source's own time stamps, from its start.
    const bool own_ts_times = !mpegts_source_times_args(ctx.source_path, ctx.out_suffix).isEmpty();
    const JoinedStart place =
        joined_start(picture_s, ctx.has_audio ? ctx.acodec_out : QString(),
                     ctx.has_audio ? stream_starts(ctx.source_path).sample_rate : 0, ctx.out_suffix,
                     own_ts_times);
    QString audio_tail;
    if (place.drop_samples > 0)
        audio_tail = QStringLiteral("atrim=start_sample=%1").arg(place.drop_samples);
    if (place.audio_lead_s > 0.0)
        audio_tail = QStringLiteral("asetpts=PTS+(%1)/TB").arg(py::fixed(place.audio_lead_s, 6));
    if (!audio_tail.isEmpty() && audio_output < graph.second.size()) {
        graph.first += QStringLiteral(";") + graph.second[audio_output] + audio_tail +
                       QStringLiteral("[aout_lead]");
        graph.second[audio_output] = QStringLiteral("[aout_lead]");
    }
    QStringList output_offset;
    if (own_ts_times)
        output_offset << "-mpegts_copyts"
                      << "1"
                      << "-output_ts_offset"
                      << py::fixed(stream_starts(ctx.source_path).origin_s + place.output_offset_s,
                                   6);
    else if (place.output_offset_s > 0.0)
        output_offset << "-output_ts_offset" << py::fixed(place.output_offset_s, 6);
    return output_offset;
}

void _run_precise_cut(ExportWorker &w, ExportRunContext &ctx, const std::vector<Range> &keep_ranges)
{
    const ExportOptions &o = w.options();
    QStringList cmd_primary;
    std::optional<QStringList> cmd_fallback;
    // What the cut really keeps, for the later stages; none without video or
    // without a look at its frames, which leaves the requested ranges.
    std::optional<std::vector<Range>> kept;
    double lead_in_s = 0.0;
    if (ctx.has_video) {
        // The graph trims on FFmpeg's time line of the source, which starts at
        // its earliest stream; the ranges count from the file's own zero, a
        // start under a second before it.
        const StreamStarts starts = stream_starts(ctx.source_path);
        lead_in_s = std::max(0.0, starts.ranges_shift_s());
        const double input_end_s = ctx.dur - lead_in_s;
        std::vector<Range> input_keeps;
        for (const Range &r : keep_ranges) {
            const double a = std::max(0.0, r.start_s() - lead_in_s);
            const double b = std::min(input_end_s, r.end_s() - lead_in_s);
            if (b > a + 1e-6)
                input_keeps.emplace_back(a, b);
        }
        if (input_keeps.empty())
            throw std::invalid_argument(
                "Nothing to keep after cuts (your cut ranges removed everything).");
        const std::vector<double> frame_times = _frame_times_near_bounds(ctx, input_keeps);
        // A range between two frames holds no picture: its sound alone
        // would move every later sound away from its picture.
        std::vector<Range> trims;
        for (const Range &r : input_keeps)
            if (_holds_a_frame(r, frame_times))
                trims.push_back(r);
        if (trims.empty())
            trims = input_keeps;
        // A variable frame rate keeps each frame's own time.
        const bool own_times = o.vfr && !frame_times.empty();
        if (!frame_times.empty()) {
            kept = _frame_bound_keeps(trims, frame_times, input_end_s);
            if (own_times)
                kept = _with_cut_lengths(trims, *kept);
        }
        if (kept && kept->empty())
            kept.reset();
        // The sound of each range is cut on the span of the frames it keeps,
        // not on a bound between two frames; a first range that begins before
        // the first picture keeps the sound there, as the stream copy does.
        std::vector<Range> audio_spans;
        double audio_start_s = 0.0;
        double picture_lead_s = 0.0;
        if (ctx.has_audio) {
            audio_spans = own_times
                              ? _with_cut_lengths(trims, _kept_frame_spans(trims, frame_times))
                              : _kept_frame_spans(trims, frame_times);
            audio_start_s = _source_audio_start_s(ctx);
            const double picture_at = starts.picture_offset_s();
            // Opus's first packet starts one pre-skip before its first sample.
            const double first_sample =
                std::max(0.0, starts.audio_sample_s().value_or(starts.origin_s) - starts.origin_s);
            const double sound_from = std::max(trims.front().start_s(), first_sample);
            if (!audio_spans.empty() && sound_from < picture_at - 1e-4 &&
                audio_spans.front().start_s() >= picture_at - 1e-4) {
                picture_lead_s = audio_spans.front().start_s() - sound_from;
                // One chain of sound: it starts where the lead does.
                if (own_times)
                    audio_spans.front() = Range(sound_from, audio_spans.front().end_s());
            }
        }
        FilterGraph graph =
            own_times ? build_frame_time_filter_complex(
                            trims, ctx.has_audio,
                            ctx.has_audio
                                ? audio_spans
                                : _with_cut_lengths(trims, _kept_frame_spans(trims, frame_times)),
                            audio_start_s, picture_lead_s)
                      : build_filter_complex(trims, ctx.has_audio, audio_spans, audio_start_s,
                                             picture_lead_s);
        // The joined file's 0 goes where its first sound or picture belongs
        // on the ranges' time line.
        const QStringList output_offset =
            _place_joined_start(graph, 1, ctx, starts.picture_s() - picture_lead_s);
        const QString filt_script = ExportWorker::_write_filter_complex_script(
            ctx.td, QStringLiteral("precise_cut"),
            with_steady_picture_format(graph.first, w._source_pix_fmt, w._source_color_range));
        QStringList base{ctx.ffmpeg, "-y"};
        base << steady_picture_input_args();
        base << QStringList{"-i",        ctx.source_path, "-filter_complex_script",
                            filt_script, "-map",          graph.second.value(0)};
        if (ctx.has_audio)
            base << "-map" << graph.second.value(1);
        base << "-map_metadata"
             << "-1"
             << "-map_chapters"
             << "-1";

        const VideoEncoderChoice choice =
            w._preferred_video_encoder_args(ctx.ffmpeg, o.vcodec, o.preset, o.crf, ctx.v_bps);
        w._emit_encoder_choice_notice(QStringLiteral("Precise cut"), o.vcodec, choice.selected);

        QStringList tail;
        if (!ctx.has_audio) {
            tail << "-an";
        } else {
            // "-b:a" here even for PCM, unlike the audio-only branch.
            tail << _audio_encode_args(ctx, ctx.acodec_out);
            if (ctx.a_bps && *ctx.a_bps != 0)
                tail << "-b:a" << QString::number(*ctx.a_bps);
        }
        if (o.vfr)
            tail << "-fps_mode"
                 << "vfr";
        tail << output_offset;
        cmd_primary = base + choice.primary + tail + QStringList{ctx.cut_video};
        if (choice.fallback && !choice.fallback->isEmpty())
            cmd_fallback = base + *choice.fallback + tail + QStringList{ctx.cut_video};
    } else {
        const FilterGraph graph = build_audio_filter_complex(keep_ranges);
        const QString filt_script = ExportWorker::_write_filter_complex_script(
            ctx.td, QStringLiteral("precise_cut_audio"), graph.first);
        cmd_primary = _audio_graph_command(ctx, filt_script, graph.second.value(0));
        cmd_primary << _audio_encode_args(ctx, ctx.acodec_out);
        static const QStringList pcm{"pcm_s16le", "pcm_s24le", "pcm_s32le"};
        if (ctx.a_bps && *ctx.a_bps != 0 && !pcm.contains(ctx.acodec_out))
            cmd_primary << "-b:a" << QString::number(*ctx.a_bps);
        cmd_primary << ctx.cut_video;
    }

    emit w.progress(QStringLiteral("Cutting video with ffmpeg..."));
    int rc = w._run_stream(cmd_primary);
    if (rc != 0 && cmd_fallback) {
        emit w.progress(
            QStringLiteral("Hardware encoding failed; retrying with software encoder..."));
        rc = w._run_stream(*cmd_fallback);
    }
    if (rc != 0)
        throw std::runtime_error(
            ("ffmpeg failed (exit " + QString::number(rc) + "). See log above.").toStdString());
    // The masks, the subtitles and the mutes move by what the trims removed,
    // on the ranges' time line.
    if (kept) {
        std::vector<Range> on_ranges;
        for (const Range &r : *kept)
            on_ranges.emplace_back(r.start_s() + lead_in_s, r.end_s() + lead_in_s);
        // A range kept from FFmpeg's 0 keeps what lay before it too.
        if (!on_ranges.empty() && (*kept).front().start_s() <= 1e-6 && !keep_ranges.empty())
            on_ranges.front() =
                Range(std::min(keep_ranges.front().start_s(), on_ranges.front().start_s()),
                      on_ranges.front().end_s());
        ctx.keeps = on_ranges;
        ctx.removed_m = invert_ranges(on_ranges, ctx.dur);
    }
}

} // namespace purlo
