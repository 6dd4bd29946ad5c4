#include "media/filter_graphs.h"

#include "model/python_semantics.h"

#include <algorithm>
#include <stdexcept>

namespace purlo {

namespace {

const char *const kNothingToKeep =
    "Nothing to keep after cuts (your cut ranges removed everything).";

void require_keeps(const std::vector<Range> &keeps)
{
    if (keeps.empty())
        throw std::invalid_argument(kNothingToKeep);
}

QString bound(double seconds)
{
    return py::repr_float(seconds);
}

QString trim_args(const Range &r)
{
    return QStringLiteral("start=") + bound(r.start_s()) + QStringLiteral(":end=") +
           bound(r.end_s());
}

QString audio_piece(const QString &input_label, const Range &r, size_t i)
{
    return input_label + QStringLiteral("atrim=") + trim_args(r) +
           QStringLiteral(",asetpts=PTS-STARTPTS[a") + QString::number(i) + u']';
}

QString audio_join_labels(size_t n)
{
    QString labels;
    for (size_t i = 0; i < n; ++i)
        labels += QStringLiteral("[a") + QString::number(i) + u']';
    return labels;
}

} // namespace

FilterGraph build_filter_complex(const std::vector<Range> &keeps, bool has_audio)
{
    require_keeps(keeps);
    QStringList chains;
    for (size_t i = 0; i < keeps.size(); ++i) {
        chains.append(QStringLiteral("[0:v]trim=") + trim_args(keeps[i]) +
                      QStringLiteral(",setpts=PTS-STARTPTS[v") + QString::number(i) + u']');
        if (has_audio)
            chains.append(audio_piece(QStringLiteral("[0:a]"), keeps[i], i));
    }
    const QString n = QString::number(keeps.size());
    QString join;
    for (size_t i = 0; i < keeps.size(); ++i) {
        join += QStringLiteral("[v") + QString::number(i) + u']';
        if (has_audio)
            join += QStringLiteral("[a") + QString::number(i) + u']';
    }
    if (has_audio) {
        chains.append(join + QStringLiteral("concat=n=") + n +
                      QStringLiteral(":v=1:a=1[vout][aout]"));
        chains.append(QStringLiteral("[aout]aresample=async=1:first_pts=0[aout2]"));
        return {chains.join(u';'), {QStringLiteral("[vout]"), QStringLiteral("[aout2]")}};
    }
    chains.append(join + QStringLiteral("concat=n=") + n + QStringLiteral(":v=1:a=0[vout]"));
    return {chains.join(u';'), {QStringLiteral("[vout]")}};
}

FilterGraph build_audio_filter_complex(const std::vector<Range> &keeps, const QString &input_label)
{
    require_keeps(keeps);
    QStringList chains;
    for (size_t i = 0; i < keeps.size(); ++i)
        chains.append(audio_piece(input_label, keeps[i], i));
    chains.append(audio_join_labels(keeps.size()) + QStringLiteral("concat=n=") +
                  QString::number(keeps.size()) + QStringLiteral(":v=0:a=1[aout]"));
    chains.append(QStringLiteral("[aout]aresample=async=1:first_pts=0[aout2]"));
    return {chains.join(u';'), {QStringLiteral("[aout2]")}};
}

FilterGraph build_censored_audio_filter_complex(const std::vector<Range> &keeps,
                                                const std::vector<Range> &mute_ranges,
                                                const QString &input_label,
                                                const std::vector<Range> &beep_ranges,
                                                double beep_frequency, double beep_volume)
{
    require_keeps(keeps);
    QStringList chains;
    for (size_t i = 0; i < keeps.size(); ++i)
        chains.append(audio_piece(input_label, keeps[i], i));
    chains.append(audio_join_labels(keeps.size()) + QStringLiteral("concat=n=") +
                  QString::number(keeps.size()) + QStringLiteral(":v=0:a=1[acut]"));
    chains.append(QStringLiteral("[acut]aresample=async=1:first_pts=0[abase]"));

    QStringList mute_filters;
    for (const QString &chunk : ffmpeg_enable_expr_chunks_for_ranges(mute_ranges))
        mute_filters.append(QStringLiteral("volume=enable='") + chunk +
                            QStringLiteral("':volume=0"));
    if (!mute_filters.isEmpty())
        mute_filters.prepend(mute_framing_filter());
    const QString mutes = mute_filters.join(u',');

    // A beep whose length prints as 0.000 would be a tone without end, and
    // amix would then never finish: such beeps are left out.
    struct Beep
    {
        QString duration;
        long long delay_ms;
    };
    std::vector<Beep> beeps;
    for (const Range &b : beep_ranges) {
        const QString duration = py::fixed(std::max(0.0, b.end_s() - b.start_s()), 3);
        if (duration == u"0.000")
            continue;
        beeps.push_back({duration, std::max(0LL, py::round_to_int(b.start_s() * 1000.0))});
    }

    if (beeps.empty()) {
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
    chains.append(mix_inputs + QStringLiteral("amix=inputs=") + QString::number(beeps.size() + 1) +
                  QStringLiteral(":normalize=0[aout]"));
    return {chains.join(u';'), {QStringLiteral("[aout]")}};
}

QString mute_framing_filter()
{
    return QStringLiteral("asetnsamples=n=44:p=0");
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
    if (rule == PathRule::Windows)
        text.replace(u'\\', u'/');
    text.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return QStringLiteral("file '") + text + u'\'';
}

} // namespace purlo
