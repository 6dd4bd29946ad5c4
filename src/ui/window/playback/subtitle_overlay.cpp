// The subtitle shown over the picture for a playhead position, with a small cache so that
// playback costs a comparison or two per report.

#include "ui/window/playback/playback.h"

#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"

#include <algorithm>
#include <limits>

namespace purlo {

// Turns a playhead time into the cue text drawn over the picture. _set_subtitle_for_ms converts
// milliseconds to seconds, and _subtitle_text_for_time tries the cached cue and its neighbours,
// then the cached gap, before it searches the start times. Both caches live in the window state,
// and filling one empties the other. The search relies on cues sorted by start time.
QString Playback::_subtitle_text_for_time(double t_s)
{
    WindowState &s = w_.state();
    const std::vector<SrtCue> &cues = s.srt_cues;
    if (cues.empty()) {
        s._subtitle_cache_idx.reset();
        s._subtitle_cache_gap.reset();
        return QString();
    }
    // A changed cue id means the cached index and gap may belong to another cue list, so both are
    // dropped before use.
    if (s._subtitle_cache_cues_id != cache_cues_id_seen_) {
        cache_cues_id_seen_ = s._subtitle_cache_cues_id;
        s._subtitle_cache_idx.reset();
        s._subtitle_cache_gap.reset();
    }
    const int count = int(cues.size());
    auto covers = [&](int j) {
        return j >= 0 && j < count && cues[size_t(j)].start <= t_s && t_s <= cues[size_t(j)].end;
    };
    auto take = [&](int j) {
        s._subtitle_cache_idx = j;
        s._subtitle_cache_gap.reset();
        return cues[size_t(j)].text;
    };

    if (s._subtitle_cache_idx && *s._subtitle_cache_idx >= 0 && *s._subtitle_cache_idx < count) {
        const int idx = *s._subtitle_cache_idx;
        const SrtCue &cue = cues[size_t(idx)];
        if (covers(idx))
            return cue.text;
        if (t_s >= cue.end && covers(idx + 1))
            return take(idx + 1);
        if (t_s <= cue.start && covers(idx - 1))
            return take(idx - 1);
    }
    if (s._subtitle_cache_gap) {
        const auto [gap_start, gap_end] = *s._subtitle_cache_gap;
        if (gap_start <= t_s && t_s <= gap_end)
            return QString();
    }

    std::vector<double> taken;
    const std::vector<double> *starts = &s._srt_starts;
    if (starts->empty()) {
        taken.reserve(cues.size());
        for (const SrtCue &cue : cues)
            taken.push_back(cue.start);
        starts = &taken;
    }
    // lower_bound finds the first start at or after t_s, so cue i can cover t_s only when it
    // starts exactly there; otherwise cue i - 1 is the candidate. With starts 1 and 4, time 2.5
    // gives i = 1 and cue 0 is the one that may match.
    const int i = std::min(
        count, int(std::lower_bound(starts->begin(), starts->end(), t_s) - starts->begin()));
    for (int j : {i, i - 1})
        if (covers(j))
            return take(j);
    // Before the first cue or after the last one the gap is open-ended, hence the infinities.
    const double inf = std::numeric_limits<double>::infinity();
    s._subtitle_cache_gap = std::make_pair(i > 0 ? cues[size_t(i - 1)].end : -inf,
                                           i < count ? cues[size_t(i)].start : inf);
    s._subtitle_cache_idx.reset();
    return QString();
}

void Playback::_set_subtitle_for_ms(qint64 pos_ms)
{
    WindowState &s = w_.state();
    QString text;
    if (!s.srt_cues.empty()) {
        text = _subtitle_text_for_time(double(pos_ms) / 1000.0);
    } else {
        s._subtitle_cache_idx.reset();
        s._subtitle_cache_gap.reset();
    }
    // The view is also given an empty text, which replaces a subtitle left from an earlier
    // position.
    if (s.video_view)
        s.video_view->setSubtitleText(text);
}

} // namespace purlo
