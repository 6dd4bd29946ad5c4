/*
 * Builds FFmpeg filter text out of lists of time ranges, with no state kept between calls. Each
 * graph builder first refuses an empty list, then cuts one labelled piece per range (or, for
 * variable frame rates, picks the frames in one chain), joins the sound with concat and returns
 * the text with the labels to map. The sound pieces come from one helper, whose "[aN]" numbering
 * the join has to repeat. Mute ranges are merged, widened to whole milliseconds and split into
 * enable expressions, which become volume filters placed after the join, because their times count
 * on the joined timeline.
 */
#include "media/filter_graphs.h"

#include "model/python_semantics.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace purlo {

namespace {

const char *const kNothingToKeep =
    "Nothing to keep after cuts (your cut ranges removed everything).";

// The builders call this before anything else; the later audio.front() and the concat counts rely
// on at least one range.
void require_keeps(const std::vector<Range> &keeps)
{
    if (keeps.empty())
        throw std::invalid_argument(kNothingToKeep);
}

// Trim bounds and time stamp offsets are printed by the same function, so a start that appears in
// both has the same text in both.
QString bound(double seconds)
{
    return py::repr_float(seconds);
}

QString trim_args(const Range &r)
{
    return QStringLiteral("start=") + bound(r.start_s()) + QStringLiteral(":end=") +
           bound(r.end_s());
}

// A piece that begins before the sound's first sample keeps that gap (the
// resampler after the join fills it), so the sound starts where it did
// against the picture.
QString audio_piece(const QString &input_label, const Range &r, size_t i, double audio_start_s)
{
    // With the first sample at 0.5, a piece from 0.2 subtracts 0.2, so its sound begins at 0.3 and
    // the gap stays; a piece from 1.5 starts at its own first sample, thus at 0. Differences up to
    // 0.1 ms do not count as a gap.
    const QString start = r.start_s() < audio_start_s - 1e-4 && r.start_s() >= 0.0
                              ? QStringLiteral("PTS-") + bound(r.start_s()) + QStringLiteral("/TB")
                              : QStringLiteral("PTS-STARTPTS");
    return input_label + QStringLiteral("atrim=") + trim_args(r) + QStringLiteral(",asetpts=") +
           start + QStringLiteral("[a") + QString::number(i) + u']';
}

// The numbers must match those audio_piece() writes: n = 2 gives "[a0][a1]".
QString audio_join_labels(size_t n)
{
    QString labels;
    for (size_t i = 0; i < n; ++i)
        labels += QStringLiteral("[a") + QString::number(i) + u']';
    return labels;
}

} // namespace

QStringList steady_picture_input_args()
{
    return {QStringLiteral("-reinit_filter"), QStringLiteral("0")};
}

namespace {

// The scale that follows a change of the frames' format, in the first
// frames' range: the encoder takes its range from the first frame it gets.
QString steady_scale(const QString &pix_fmt, const QString &color_range)
{
    // The "yuvj" formats are full range by definition, so the prefix decides even when
    // `color_range` is empty or says otherwise.
    const bool full = color_range == u"pc" || pix_fmt.startsWith(u"yuvj");
    // The comma at the end lets the text stand directly before another filter, so a filter has to
    // follow it.
    return full ? QStringLiteral("scale=out_range=pc,") : QStringLiteral("scale=out_range=tv,");
}

} // namespace

QString with_steady_picture_format(const QString &graph, const QString &pix_fmt,
                                   const QString &color_range)
{
    // replace() edits in place, hence the copy. It changes every "[0:v]", so a graph that trims
    // three ranges gets three scales, and it does not search the inserted text again, though that
    // holds "[0:v]" too.
    QString g = graph;
    return g.replace(QStringLiteral("[0:v]"),
                     QStringLiteral("[0:v]") + steady_scale(pix_fmt, color_range));
}

QString steady_picture_filters(const QString &filters, const QString &pix_fmt,
                               const QString &color_range)
{
    return steady_scale(pix_fmt, color_range) + filters;
}

namespace {

// The first picture's place after the sound that leads it.
QString lead_text(double picture_lead_s)
{
    // A lead of 0.5 gives "+0.5/TB". Up to 0.1 ms the text is empty, which build_filter_complex()
    // also takes as the sign that there is no lead.
    return picture_lead_s > 1e-4
               ? QStringLiteral("+") + bound(picture_lead_s) + QStringLiteral("/TB")
               : QString();
}

} // namespace

FilterGraph build_filter_complex(const std::vector<Range> &keeps, bool has_audio,
                                 const std::vector<Range> &audio_spans, double audio_start_s,
                                 double picture_lead_s)
{
    require_keeps(keeps);
    // Any other number of spans, the empty default included, falls back to the kept ranges, so
    // audio[i] exists for each i below.
    const std::vector<Range> &audio = audio_spans.size() == keeps.size() ? audio_spans : keeps;
    QStringList chains;
    for (size_t i = 0; i < keeps.size(); ++i) {
        // Each piece's time stamps go back to 0, since concat adds the length of the earlier
        // pieces itself.
        chains.append(QStringLiteral("[0:v]trim=") + trim_args(keeps[i]) +
                      QStringLiteral(",setpts=PTS-STARTPTS[v") + QString::number(i) + u']');
        if (has_audio)
            chains.append(audio_piece(QStringLiteral("[0:a]"), audio[i], i, audio_start_s));
    }
    const QString n = QString::number(keeps.size());
    // concat wants its inputs piece by piece, picture before sound: "[v0][a0][v1][a1]", not all
    // pictures first.
    QString join;
    for (size_t i = 0; i < keeps.size(); ++i) {
        join += QStringLiteral("[v") + QString::number(i) + u']';
        if (has_audio)
            join += QStringLiteral("[a") + QString::number(i) + u']';
    }
    if (has_audio) {
        // Asking the text rather than the number keeps this choice and the setpts shift below on
        // the same threshold.
        const bool lead = !lead_text(picture_lead_s).isEmpty();
        if (!lead) {
            chains.append(join + QStringLiteral("concat=n=") + n +
                          QStringLiteral(":v=1:a=1[vout][aout]"));
        } else {
            // The pieces join as they would without the lead; the sound before
            // the first picture goes before their sound, and the picture moves
            // by as much.
            const double to = audio.front().start_s();
            // With the first span at 0.75 and a lead of 0.5 this cuts 0.25 to 0.75; the lower
            // bound never goes below 0.
            chains.append(QStringLiteral("[0:a]atrim=start=") +
                          bound(std::max(0.0, to - picture_lead_s)) + QStringLiteral(":end=") +
                          bound(to) + QStringLiteral(",asetpts=PTS-STARTPTS[alead]"));
            chains.append(join + QStringLiteral("concat=n=") + n +
                          QStringLiteral(":v=1:a=1[vjoin][ajoin]"));
            chains.append(QStringLiteral("[vjoin]setpts=PTS") + lead_text(picture_lead_s) +
                          QStringLiteral("[vout]"));
            chains.append(QStringLiteral("[alead][ajoin]concat=n=2:v=0:a=1[aout]"));
        }
        // Both branches end in "[aout]", so this step serves either. It fills gaps in the time
        // stamps with silence, and first_pts=0 pads the start when the first sample comes later
        // than 0.
        chains.append(QStringLiteral("[aout]aresample=async=1:first_pts=0[aout2]"));
        return {chains.join(u';'), {QStringLiteral("[vout]"), QStringLiteral("[aout2]")}};
    }
    // Without sound there is nothing to lead the picture, so `picture_lead_s` has no effect here.
    chains.append(join + QStringLiteral("concat=n=") + n + QStringLiteral(":v=1:a=0[vout]"));
    return {chains.join(u';'), {QStringLiteral("[vout]")}};
}

FilterGraph build_frame_time_filter_complex(const std::vector<Range> &keeps, bool has_audio,
                                            const std::vector<Range> &frame_spans,
                                            double audio_start_s, double picture_lead_s)
{
    require_keeps(keeps);
    const std::vector<Range> &spans = frame_spans.size() == keeps.size() ? frame_spans : keeps;
    // Each term is 1 inside its range and the sum works as "or". The end is exclusive, so a frame
    // exactly where two ranges meet is counted once.
    QStringList picked;
    for (const Range &r : keeps)
        picked << QStringLiteral("gte(t,%1)*lt(t,%2)").arg(bound(r.start_s()), bound(r.end_s()));
    // Spans 1-3, 5-6 and 9-10 give a gap of 2 from T=5 and of 3 from T=9. The frame at 9 then
    // lands at 9 - 1 - 5 = 3, right after the 2 + 1 seconds kept before it. Overlapping spans
    // count as a gap of 0 rather than moving frames later.
    QStringList gaps;
    for (size_t i = 1; i < spans.size(); ++i)
        gaps << QStringLiteral("gte(T,%1)*%2")
                    .arg(bound(spans[i].start_s()),
                         bound(std::max(0.0, spans[i].start_s() - spans[i - 1].end_s())));
    // The quotes keep the commas inside the expressions from ending the filter. The lead is added
    // only with sound, as it makes room for the sound before the first picture.
    QString video = QStringLiteral("[0:v]select='") + picked.join(u'+') +
                    QStringLiteral("',setpts='PTS-STARTPTS") +
                    (has_audio ? lead_text(picture_lead_s) : QString());
    if (!gaps.isEmpty())
        video += QStringLiteral("-(") + gaps.join(u'+') + QStringLiteral(")/TB");
    video += QStringLiteral("'[vout]");
    if (!has_audio)
        return {video, {QStringLiteral("[vout]")}};
    // The sound is cut on the same spans the gaps were taken from; cutting it on `keeps` would let
    // it drift from the pictures.
    const FilterGraph audio =
        build_audio_filter_complex(spans, QStringLiteral("[0:a]"), audio_start_s);
    return {video + u';' + audio.first, {QStringLiteral("[vout]"), audio.second.value(0)}};
}

FilterGraph build_audio_filter_complex(const std::vector<Range> &keeps, const QString &input_label,
                                       double audio_start_s)
{
    require_keeps(keeps);
    QStringList chains;
    for (size_t i = 0; i < keeps.size(); ++i)
        chains.append(audio_piece(input_label, keeps[i], i, audio_start_s));
    chains.append(audio_join_labels(keeps.size()) + QStringLiteral("concat=n=") +
                  QString::number(keeps.size()) + QStringLiteral(":v=0:a=1[aout]"));
    chains.append(QStringLiteral("[aout]aresample=async=1:first_pts=0[aout2]"));
    return {chains.join(u';'), {QStringLiteral("[aout2]")}};
}

// The order matters: cut, join, resample, mute, then mix. Muting comes before the mix so that a
// beep laid over a muted range is still heard. The result is labelled "[aout]" here, not
// "[aout2]".
FilterGraph build_censored_audio_filter_complex(const std::vector<Range> &keeps,
                                                const std::vector<Range> &mute_ranges,
                                                const QString &input_label,
                                                const std::vector<Range> &beep_ranges,
                                                double beep_frequency, double beep_volume,
                                                double audio_start_s)
{
    require_keeps(keeps);
    QStringList chains;
    for (size_t i = 0; i < keeps.size(); ++i)
        chains.append(audio_piece(input_label, keeps[i], i, audio_start_s));
    chains.append(audio_join_labels(keeps.size()) + QStringLiteral("concat=n=") +
                  QString::number(keeps.size()) + QStringLiteral(":v=0:a=1[acut]"));
    // Gaps are filled before the mutes, so that `t` in their expressions runs from 0 along the
    // joined sound.
    chains.append(QStringLiteral("[acut]aresample=async=1:first_pts=0[abase]"));

    const QString mutes = framed_mute_filters(mute_ranges).join(u',');

    // A beep whose length prints as 0.000 would be a tone without end, and
    // amix would then never finish: such beeps are left out.
    struct Beep
    {
        QString duration;
        long long delay_ms;
    };
    std::vector<Beep> beeps;
    for (const Range &b : beep_ranges) {
        // The test takes the range's own length, not the widened one: 0.4 ms prints as 0.000 and
        // is dropped, although beep_span() would make it at least 1 ms.
        const QString duration = py::fixed(std::max(0.0, b.end_s() - b.start_s()), 3);
        if (duration == u"0.000")
            continue;
        const BeepSpan span = beep_span(b);
        beeps.push_back({py::fixed(span.duration_s, 3), span.delay_ms});
    }

    if (beeps.empty()) {
        // A chain needs a filter between its labels, so anull passes the sound through unchanged
        // when there is nothing to mute.
        chains.append(mutes.isEmpty()
                          ? QStringLiteral("[abase]anull[aout]")
                          : QStringLiteral("[abase]") + mutes + QStringLiteral("[aout]"));
        return {chains.join(u';'), {QStringLiteral("[aout]")}};
    }

    // "[a0]" is defined again here: the first piece's link is already used by
    // the concat, and FFmpeg matches labels in order, so amix gets this one.
    chains.append(mutes.isEmpty() ? QStringLiteral("[abase]asetpts=PTS-STARTPTS[a0]")
                                  : QStringLiteral("[abase]") + mutes +
                                        QStringLiteral(",asetpts=PTS-STARTPTS[a0]"));
    QString mix_inputs = QStringLiteral("[a0]");
    for (size_t j = 0; j < beeps.size(); ++j) {
        const QString delay = QString::number(beeps[j].delay_ms);
        const QString label = QStringLiteral("[b") + QString::number(j) + u']';
        chains.append(QStringLiteral("sine=frequency=") + py::fixed(beep_frequency, 1) +
                      QStringLiteral(":duration=") + beeps[j].duration +
                      QStringLiteral(",volume=") + py::fixed(beep_volume, 3) +
                      QStringLiteral(",adelay=") + delay + u'|' + delay + label);
        mix_inputs += label;
    }
    // The count is the beeps plus the base sound and must equal the labels in `mix_inputs`.
    // normalize=0 adds the inputs at their own level; otherwise the speech would get quieter with
    // the number of beeps.
    chains.append(mix_inputs + QStringLiteral("amix=inputs=") + QString::number(beeps.size() + 1) +
                  QStringLiteral(":normalize=0[aout]"));
    return {chains.join(u';'), {QStringLiteral("[aout]")}};
}

QString mute_framing_filter()
{
    return QStringLiteral("asetnsamples=n=22:p=0");
}

namespace {

// The small addition absorbs floating-point error: a product a hair under 1001 still gives 1.001,
// not 1.000. ceil_ms() does the same the other way.
double floor_ms(double s)
{
    return std::floor(s * 1000.0 + 1e-6) / 1000.0;
}

double ceil_ms(double s)
{
    return std::ceil(s * 1000.0 - 1e-6) / 1000.0;
}

} // namespace

QStringList framed_mute_filters(const std::vector<Range> &ranges)
{
    // The expression sees each frame's start only: a range reaches back by
    // one frame (at most a millisecond) so the frame holding its start is
    // muted, and its printed bounds round outwards.
    std::vector<Range> framed;
    for (const Range &r : merge_ranges(ranges)) {
        // Empty ranges are dropped before the widening, which would otherwise turn them into
        // audible holes.
        if (r.end_s() - r.start_s() <= 1e-06)
            continue;
        // A range 2.0005-2.5 becomes 1.999-2.5: the start goes back to 1.9995 and is then rounded
        // down.
        framed.emplace_back(std::max(0.0, floor_ms(r.start_s() - 0.001)), ceil_ms(r.end_s()));
    }
    QStringList filters;
    // The filters run one after another, so sound silenced by one chunk stays silent through the
    // rest.
    for (const QString &chunk : ffmpeg_enable_expr_chunks_for_ranges(framed))
        filters.append(QStringLiteral("volume=enable='") + chunk + QStringLiteral("':volume=0"));
    // The framing goes in once, ahead of all volume filters. Without ranges the list stays empty,
    // which the caller tests to leave the mute step out.
    if (!filters.isEmpty())
        filters.prepend(mute_framing_filter());
    return filters;
}

BeepSpan beep_span(const Range &r)
{
    // Whole milliseconds around the range, so the tone sounds over all of it.
    const double start = floor_ms(r.start_s());
    const double end = std::max(start, ceil_ms(r.end_s()));
    // For 1.2345-1.5 this gives a delay of 1234 ms and a length of 0.266 s. The delay is rounded
    // because a whole number of milliseconds, held in seconds, may not multiply back exactly.
    return {std::max(0LL, py::round_to_int(start * 1000.0)), end - start};
}

QStringList ffmpeg_enable_expr_chunks_for_ranges(const std::vector<Range> &ranges,
                                                 int max_terms_per_chunk)
{
    QStringList terms;
    for (const Range &r : merge_ranges(ranges)) {
        if (r.end_s() - r.start_s() <= 1e-06)
            continue;
        terms.append(QStringLiteral("between(t,") + py::fixed(r.start_s(), 3) + u',' +
                     py::fixed(r.end_s(), 3) + u')');
    }
    if (terms.isEmpty())
        return {};
    // The minimum of 2 also keeps the loop below advancing when a negative limit is passed. Five
    // terms at a limit of 2 give chunks of 2, 2 and 1.
    const int size = std::max(2, max_terms_per_chunk == 0 ? _FFMPEG_MUTE_ENABLE_TERM_LIMIT
                                                          : max_terms_per_chunk);
    QStringList chunks;
    for (qsizetype i = 0; i < terms.size(); i += size)
        chunks.append(terms.mid(i, size).join(u'+'));
    return chunks;
}

QString ffconcat_file_line(const QString &path, PathRule rule)
{
    // A line break would end the entry and start a directive of its own.
    if (path.contains(u'\r') || path.contains(u'\n'))
        throw std::invalid_argument("A concat list path cannot hold a line break.");
    QString text = path;
    // This must come before the apostrophes are escaped, or the backslashes added there would turn
    // into slashes too.
    if (rule == PathRule::Windows)
        text.replace(u'\\', u'/');
    // Nothing can be escaped inside the quotes, so each apostrophe closes them, adds an escaped
    // one and opens them again: it's becomes it'\''s.
    text.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return QStringLiteral("file '") + text + u'\'';
}

} // namespace purlo
