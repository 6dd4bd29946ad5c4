/*
 * Builds an FFmpeg filter graph that cuts windows out of an audio stream and joins them, then runs
 * FFmpeg on it and watches the child until it ends. The graph goes to FFmpeg through a script file
 * beside the output, or on the command line when that file cannot be written. While FFmpeg runs,
 * one loop takes turns at checking for cancellation, draining the output and, once that has ended,
 * polling the exit code. A missing tool, no usable window, cancellation or a non-zero exit gives
 * false; an exception during the watch ends the child and passes on.
 */
#include "speech/stitched_audio.h"

#include "media/tool_lookup.h"
#include "model/python_semantics.h"
#include "speech/carried_scripts.h"
#include "speech/child_output_lines.h"
#include "speech/speech_child.h"

#include <QDir>
#include <QFileInfo>

#include <deque>

namespace purlo {

namespace {

QString six(double v)
{
    return py::fixed(v, 6);
}

} // namespace

QString _stitched_audio_filter_graph(const SpanList &windows, const std::vector<double> &gap_after)
{
    struct Valid
    {
        double start;
        double end;
        // Position in the input list, kept because skipped windows must not shift the lookup in
        // gap_after.
        std::size_t index;
    };
    std::vector<Valid> valid;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (const auto span = usable_window(windows[i]))
            valid.push_back({span->first, span->second, i});
    }
    if (valid.empty())
        return {};

    QStringList filters;
    QString inputs;
    int input_count = 0;
    for (std::size_t k = 0; k < valid.size(); ++k) {
        const QString label = QStringLiteral("s%1").arg(valid[k].index);
        // atrim keeps the source timestamps; asetpts moves each cut back to time zero, so that the
        // pieces join without the time between them.
        filters << QStringLiteral("[0:a]atrim=start=%1:end=%2,asetpts=PTS-STARTPTS[%3]")
                       .arg(six(valid[k].start), six(valid[k].end), label);
        inputs += u'[' + label + u']';
        ++input_count;
        const std::size_t i = valid[k].index;
        const double gap = i < gap_after.size() ? gap_after[i] : 0.0;
        // The gap after the last usable window is dropped. With three windows, the middle one
        // unusable, and gaps 0.5, 0.3 and 0.2, the graph joins [s0], 0.5 s of silence as [g0], and
        // [s2], so concat gets n=3.
        if (gap > 1e-06 && k + 1 < valid.size()) {
            const QString silence = QStringLiteral("g%1").arg(k);
            filters << QStringLiteral("anullsrc=r=16000:cl=mono:d=%1[%2]").arg(six(gap), silence);
            inputs += u'[' + silence + u']';
            ++input_count;
        }
    }
    // A single input needs no concat; anull passes it through under the [aout] name that -map
    // expects.
    if (input_count == 1)
        filters << inputs + QStringLiteral("anull[aout]");
    else
        filters << inputs + QStringLiteral("concat=n=%1:v=0:a=1[aout]").arg(input_count);
    return filters.join(u';');
}

bool _extract_stitched_audio_from_windows(const QString &media_path, const SpanList &windows,
                                          const QString &out_audio_path,
                                          const StitchOptions &options)
{
    const std::optional<QString> ffmpeg = find_tool(QStringLiteral("ffmpeg"));
    if (!ffmpeg || windows.empty())
        return false;
    const QString graph = _stitched_audio_filter_graph(windows, options.gap_after);
    if (graph.isEmpty())
        return false;

    const QString out_path = absolute_media_path(out_audio_path);
    const QString script_path = QDir(QFileInfo(out_path).absolutePath())
                                    .filePath(QStringLiteral("cue_segments_filter.txt"));
    bool have_script = true;
    try {
        _write_script_file(script_path, graph);
    } catch (const std::exception &) {
        have_script = false;
    }

    QStringList cmd{*ffmpeg,
                    QStringLiteral("-hide_banner"),
                    QStringLiteral("-loglevel"),
                    QStringLiteral("error"),
                    QStringLiteral("-nostdin"),
                    QStringLiteral("-y"),
                    QStringLiteral("-i"),
                    absolute_media_path(media_path)};
    if (have_script)
        cmd << QStringLiteral("-filter_complex_script") << script_path;
    else
        cmd << QStringLiteral("-filter_complex") << graph;
    cmd << QStringLiteral("-map") << QStringLiteral("[aout]") << QStringLiteral("-ac")
        << QStringLiteral("1") << QStringLiteral("-ar") << QStringLiteral("16000")
        << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << out_path;

    const ChildProcessPtr child = _popen(cmd, speech_child_options(std::nullopt));
    ActiveChildScope active(child, options.set_active_process);
    try {
        ChildOutputLines reader(child);
        // Holds the last eight non-empty lines; a failure message quotes up to three of them.
        std::deque<QString> tail;
        bool reader_done = false;
        for (;;) {
            if (asks_to_cancel(options.should_cancel)) {
                // Ended here because the scope guard withdraws the handle from the caller but does
                // not stop the child.
                _end_subprocess_group(child);
                return false;
            }
            if (!reader_done) {
                QString line;
                // The short wait brings control back to the cancel check even while FFmpeg prints
                // nothing.
                switch (reader.next(line, 0.1)) {
                case ChildOutputLines::Next::Line:
                    line = py::strip(line);
                    if (!line.isEmpty()) {
                        tail.push_back(line);
                        if (tail.size() > 8)
                            tail.pop_front();
                    }
                    continue;
                case ChildOutputLines::Next::Nothing:
                    continue;
                case ChildOutputLines::Next::End:
                    // The break below leaves the switch, not the loop: once output has ended, each
                    // turn checks for cancellation and then polls the exit code.
                    reader_done = true;
                    break;
                }
            }
            const std::optional<int> code = wait_briefly(child, 0.05);
            if (!code)
                continue;
            if (*code != 0) {
                QString message =
                    QStringLiteral("Subtitle-guided stitch failed (exit %1).").arg(*code);
                if (!tail.empty()) {
                    QStringList last(tail.begin(), tail.end());
                    message += QStringLiteral(" Tail: ") +
                               last.mid(last.size() - std::min<qsizetype>(3, last.size()))
                                   .join(QStringLiteral(" | "));
                }
                report(options.progress_cb, message);
                return false;
            }
            const QFileInfo out(out_path);
            return out.isFile() && out.size() > 0;
        }
    } catch (...) {
        // Whatever ended the watch, FFmpeg does not go on writing on its own.
        _end_subprocess_group(child);
        throw;
    }
}

} // namespace purlo
