/*
 * Compares the time range of the loaded subtitle cues with the length of the loaded video and
 * warns once per video and subtitle pair when cues fall outside it. explicit_pair decides whether
 * the check applies and takes the length from _effective_video_duration_s; cue_span gives the
 * range. The query and the warning share a tolerance of two seconds at each end, but only the
 * warning changes state, through _warned_srt_timing.
 */
#include "ui/window/loading/media_loading.h"

#include "model/time_text.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"

#include <QDir>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

bool same_file(const QString &p, const QString &q)
{
    return MediaIntake::_normalized_path_for_compare(p) ==
           MediaIntake::_normalized_path_for_compare(q);
}

} // namespace

// The stored length counts only if it was recorded for the current video path, and the player's
// only if its source is that same file. The longer one wins: 60.0 stored and 61500 ms from the
// player give 61.5.
std::optional<double> MediaLoading::_effective_video_duration_s()
{
    const WindowState &s = w_.state();
    std::optional<double> best;
    if (s._video_duration_s && *s._video_duration_s > 0 && s.video_path && s._video_duration_for &&
        same_file(*s._video_duration_for, *s.video_path))
        best = *s._video_duration_s;
    if (s.video_path && s.player) {
        try {
            const QUrl source = s.player->source();
            if (source.isLocalFile() || source.scheme().toLower() == QStringLiteral("file")) {
                if (same_file(source.toLocalFile(), *s.video_path)) {
                    const qint64 ms = s.player->duration();
                    if (ms > 0) {
                        const double seconds = static_cast<double>(ms) / 1000.0;
                        if (!best || seconds > *best)
                            best = seconds;
                    }
                }
            }
        } catch (...) {
        }
    }
    return best;
}

namespace {

struct ExplicitPair
{
    QString current;
    double duration = 0.0;
};

} // namespace

static std::optional<ExplicitPair> explicit_pair(MediaLoading &loading, const WindowState &s)
{
    if (!s.video_path || s.video_path->isEmpty() || !s.srt_path || s.srt_path->isEmpty())
        return std::nullopt;
    if (s.srt_cues.empty())
        return std::nullopt;
    const QString mapped = s._explicit_srt_by_video.value(*s.video_path);
    if (mapped.isEmpty())
        return std::nullopt;
    // A set but empty _srt_source_path is not replaced by srt_path; it ends the check.
    const std::optional<QString> current = s._srt_source_path ? s._srt_source_path : s.srt_path;
    if (!current || current->isEmpty() || !same_file(*current, mapped))
        return std::nullopt;
    const std::optional<double> duration = loading._effective_video_duration_s();
    // The negated comparison refuses a NaN length as well.
    if (!duration || !(*duration > 0))
        return std::nullopt;
    return ExplicitPair{*current, *duration};
}

// Needs at least one cue, which explicit_pair has made sure of for both callers. Every cue is
// visited, as the last to start need not be the last to end.
static std::pair<double, double> cue_span(const std::vector<SrtCue> &cues)
{
    double min_start = cues.front().start;
    double max_end = cues.front().end;
    for (const SrtCue &cue : cues) {
        min_start = std::min(min_start, cue.start);
        max_end = std::max(max_end, cue.end);
    }
    return {min_start, max_end};
}

bool MediaLoading::_srt_outside_video()
{
    const WindowState &s = w_.state();
    const std::optional<ExplicitPair> pair = explicit_pair(*this, s);
    if (!pair)
        return false;
    const auto [min_start, max_end] = cue_span(s.srt_cues);
    // With a 60 s video an end of 62.0 still passes and 62.1 does not.
    return min_start < -2.0 || max_end > pair->duration + 2.0;
}

void MediaLoading::_maybe_warn_srt_outside_video()
{
    WindowState &s = w_.state();
    const std::optional<ExplicitPair> pair = explicit_pair(*this, s);
    if (!pair)
        return;
    const QPair<QString, QString> key{*s.video_path, pair->current};
    if (s._warned_srt_timing.contains(key))
        return;
    const auto [min_start, max_end] = cue_span(s.srt_cues);
    if (!(min_start < -2.0 || max_end > pair->duration + 2.0))
        return;
    // Marked before the box opens, so a call that arrives while it is up stays quiet.
    s._warned_srt_timing.insert(key);
    const QString media_length =
        ms_to_hms_ms(static_cast<long long>(std::trunc(pair->duration * 1000.0)));
    const QString text = QStringLiteral("Some subtitle timings fall outside the media duration.\n\n"
                                        "Media path:  ") +
                         *s.video_path + QStringLiteral("\nSRT path:    ") + pair->current +
                         QStringLiteral("\nMedia length: ") + media_length +
                         QStringLiteral("\nSRT range:    ") + seconds_to_hms_ms_signed(min_start) +
                         QStringLiteral(" -> ") + seconds_to_hms_ms_signed(max_end) +
                         QStringLiteral("\n\nPlease confirm you selected the correct SRT for this "
                                        "media.");
    w_.dialogs().warning(&w_, QStringLiteral("Subtitle timing"), text);
}

} // namespace purlo
