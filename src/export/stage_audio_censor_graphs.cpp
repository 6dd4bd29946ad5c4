/*
 * Builds the FFmpeg filter graphs and the command that silence or bleep ranges of one audio
 * stream. Both graph builders read [0:a] and end in [aout], the label that the command maps. The
 * mute graph is a single chain; the beep graph mutes first, then mixes one delayed sine tone per
 * beep range over the result.
 */
#include "export/stage_audio_censor_graphs.h"

#include "media/filter_graphs.h"
#include "model/python_semantics.h"

#include <algorithm>

namespace purlo {

QString censor_audio_prefix(bool smart_cut_audio_sync_deferred)
{
    // The trailing comma joins the prefix to the filter that must follow it.
    return smart_cut_audio_sync_deferred ? QStringLiteral("aresample=async=1:first_pts=0,")
                                         : QString();
}

QString censor_mute_filters(const std::vector<Range> &mute_ranges)
{
    return framed_mute_filters(mute_ranges).join(QLatin1Char(','));
}

std::vector<Range> audible_beep_ranges(const std::vector<Range> &beep_ranges)
{
    std::vector<Range> out;
    for (const Range &r : beep_ranges) {
        // Tests the printed text, as the graph prints durations with three decimals too: 0.0004 s
        // gives 0.000 and is dropped, 0.0006 s gives 0.001 and stays. A reversed range counts as
        // 0.
        if (py::fixed(std::max(0.0, r.end_s() - r.start_s()), 3) != u"0.000")
            out.push_back(r);
    }
    return out;
}

QString build_censor_beep_graph(const std::vector<Range> &mute_ranges,
                                const std::vector<Range> &beep_ranges, double frequency,
                                double volume, bool smart_cut_audio_sync_deferred)
{
    const QString prefix = censor_audio_prefix(smart_cut_audio_sync_deferred);
    const QString mute = censor_mute_filters(mute_ranges);
    QStringList chains;
    // The shift to 0 comes after the mutes, whose ranges count on the time line before it.
    if (!mute.isEmpty())
        chains.append(QStringLiteral("[0:a]") + prefix + mute +
                      QStringLiteral(",asetpts=PTS-STARTPTS[a0]"));
    else
        chains.append(QStringLiteral("[0:a]") + prefix +
                      QStringLiteral("asetpts=PTS-STARTPTS[a0]"));

    QString mix = QStringLiteral("[a0]");
    for (size_t i = 0; i < beep_ranges.size(); ++i) {
        const BeepSpan span = beep_span(beep_ranges[i]);
        const QString delay = QString::number(span.delay_ms);
        const QString label = QStringLiteral("[b%1]").arg(i);
        chains.append(QStringLiteral("sine=frequency=") + py::fixed(frequency, 1) +
                      QStringLiteral(":duration=") + py::fixed(span.duration_s, 3) +
                      QStringLiteral(",volume=") + py::fixed(volume, 3) +
                      QStringLiteral(",adelay=") + delay + QLatin1Char('|') + delay + label);
        mix += label;
    }
    // The inputs are the muted sound plus the tones: two ranges give [a0][b0][b1]amix=inputs=3.
    // Without normalize=0, amix would scale the sound down as tones are added.
    chains.append(mix + QStringLiteral("amix=inputs=") + QString::number(beep_ranges.size() + 1) +
                  QStringLiteral(":normalize=0[aout]"));
    return chains.join(QLatin1Char(';'));
}

QString build_censor_mute_graph(const std::vector<Range> &mute_ranges,
                                bool smart_cut_audio_sync_deferred)
{
    const QString mute = censor_mute_filters(mute_ranges);
    QString filter;
    // With no mutes the resample stands alone, so it is written without the prefix's comma; with
    // nothing to do at all, anull passes the sound through, as the labels need a filter between
    // them.
    if (!mute.isEmpty())
        filter = censor_audio_prefix(smart_cut_audio_sync_deferred) + mute;
    else if (smart_cut_audio_sync_deferred)
        filter = QStringLiteral("aresample=async=1:first_pts=0");
    else
        filter = QStringLiteral("anull");
    return QStringLiteral("[0:a]") + filter + QStringLiteral("[aout]");
}

QStringList censor_pass_command(const QString &ffmpeg, const QString &input, const QString &script,
                                bool has_video, const QStringList &audio_encode_args,
                                const QString &output, const QStringList &input_args)
{
    QStringList cmd{ffmpeg, QStringLiteral("-y")};
    // FFmpeg applies input options to the next -i, so input_args must come before it.
    cmd << input_args << QStringLiteral("-i") << input << QStringLiteral("-filter_complex_script")
        << script;
    if (has_video)
        cmd << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map")
            << QStringLiteral("[aout]") << QStringLiteral("-map_metadata") << QStringLiteral("-1")
            << QStringLiteral("-map_chapters") << QStringLiteral("-1") << QStringLiteral("-c:v")
            << QStringLiteral("copy");
    else
        cmd << QStringLiteral("-map") << QStringLiteral("[aout]") << QStringLiteral("-map_metadata")
            << QStringLiteral("-1") << QStringLiteral("-map_chapters") << QStringLiteral("-1")
            << QStringLiteral("-vn");
    // The output path stays last: run_audio_censor_pass inserts further output options just before
    // the final word.
    cmd << audio_encode_args << output;
    return cmd;
}

} // namespace purlo
