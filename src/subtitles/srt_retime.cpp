/*
 * Moves the cues of an SRT file onto the timeline that is left once ranges are cut out. The cues
 * are parsed, clamped to zero, mapped one at a time across the merged removed ranges, sorted again
 * and written as numbered blocks. Both loops poll for cancellation and the output is written only
 * after them, so a cancelled run leaves the output file untouched.
 */
#include "subtitles/srt_retime.h"

#include "model/python_semantics.h"
#include "model/range_mapping.h"
#include "runtime/subprocess.h"
#include "subtitles/code_points.h"
#include "subtitles/srt_parser.h"
#include "subtitles/text_file.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

// Polls at positions 0, 128, 256 and so on, so even a single cue gets one poll per loop.
void raise_if_cancelled(std::size_t position, const std::function<bool()> &should_cancel)
{
    if (position % 128 == 0 && should_cancel && should_cancel())
        throw SubprocessCancellationRequested{};
}

} // namespace

std::vector<SrtCue> rewrite_srt_for_cuts(const QString &in_srt, const QString &out_srt,
                                         const std::vector<Range> &removed,
                                         std::optional<double> source_duration_s,
                                         const std::function<bool()> &should_cancel)
{
    const std::vector<Range> removed_m = merge_ranges(removed);
    const std::vector<SrtCue> cues = parse_srt_file(in_srt);
    if (cues.empty()) {
        write_text_file(out_srt, read_text_keeping_bom(in_srt));
        return {};
    }
    double duration = source_duration_s.value_or(0.0);
    if (!std::isfinite(duration) || duration < 0.0)
        duration = 0.0;
    // The bound handed to the mapping is the latest time known: with a duration of 60, a cue
    // ending at 62.5 and a cut ending at 61 it is 62.5, so a short or absent duration does not cut
    // cues off.
    double max_source_s = duration;
    for (const SrtCue &cue : cues)
        max_source_s = std::max(max_source_s, std::max(0.0, cue.end));
    for (const Range &r : removed_m)
        max_source_s = std::max(max_source_s, std::max(0.0, r.end_s()));

    std::vector<SrtCue> remapped;
    for (std::size_t p = 0; p < cues.size(); ++p) {
        raise_if_cancelled(p, should_cancel);
        const SrtCue &cue = cues[p];
        const double start = std::max(0.0, cue.start);
        const double end = std::max(0.0, cue.end);
        // This also drops a cue that lies wholly before zero, since both of its ends clamp to 0.
        if (!(end > start))
            continue;
        const std::vector<Range> mapped =
            map_ranges_after_removed_ranges({Range(start, end)}, removed_m, max_source_s);
        for (const Range &r : mapped) {
            const double a = std::max(0.0, r.start_s());
            const double b = std::max(0.0, r.end_s());
            // Pieces of a microsecond or less are dropped; every piece kept carries the cue's full
            // text.
            if (b - a <= 1e-06)
                continue;
            remapped.push_back(SrtCue{a, b, cue.text});
        }
    }
    std::stable_sort(remapped.begin(), remapped.end(), [](const SrtCue &x, const SrtCue &y) {
        if (x.start != y.start)
            return x.start < y.start;
        if (x.end != y.end)
            return x.end < y.end;
        // Text is the last tie-break, so only identical cues still depend on input order.
        return codepoint_less(x.text, y.text);
    });
    QStringList blocks;
    for (std::size_t p = 0; p < remapped.size(); ++p) {
        raise_if_cancelled(p, should_cancel);
        blocks.append(QString::number(p + 1));
        blocks.append(srt_timing_line(remapped[p].start, remapped[p].end));
        blocks.append(remapped[p].text);
        blocks.append(QString());
    }
    // When no cue survives, the file becomes empty; joining an empty list would write a lone line
    // end.
    if (blocks.isEmpty()) {
        write_text_file(out_srt, QString());
        return {};
    }
    write_text_file(out_srt, join_lines_with_final_newline(blocks));
    return remapped;
}

} // namespace purlo
