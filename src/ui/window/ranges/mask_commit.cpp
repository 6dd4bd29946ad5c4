// Commands A, B and C, and committing a drawn mask to a mask range: the one
// upsert every commit ends in, and the choice of the range a drawn mask joins.

#include "ui/window/ranges/range_editing.h"

#include "model/python_semantics.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/ranges_internal.h"
#include "ui/window/shell/preview_player.h"

#include <QListWidget>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>

namespace purlo {

using namespace ranges_detail;

// Routes the three marker commands to cut or mask editing, depending on _mask_marker_mode_active.
// For masks, the add command looks for a target range in a fixed order: pending markers, selected
// mask range, timeline selection, selected cut, then playhead. Each successful route ends in
// _upsert_blur_range_with_mask, which changes the ranges and their masks together, stores them and
// resets the pending markers.
void RangeEditing::_on_marker_start_triggered()
{
    if (_mask_marker_mode_active())
        mark_blur_start();
    else
        mark_selection_start();
}

void RangeEditing::_on_marker_end_triggered()
{
    if (_mask_marker_mode_active())
        mark_blur_end();
    else
        mark_selection_end();
}

bool RangeEditing::_has_pending_mask_marker_range()
{
    const WindowState &s = w_.state();
    if (!s._blur_mark_start_s || !s._blur_mark_end_s)
        return false;
    return std::abs(*s._blur_mark_start_s - *s._blur_mark_end_s) > 0.001;
}

// Merges the mask into a range with the same bounds, or inserts a new range in time order. Returns
// false, after a warning and with nothing changed, if the span is too short or the mask has no
// strokes. status_text is shown only for a new range; a merge reports its own message.
bool RangeEditing::_upsert_blur_range_with_mask(double start_s, double end_s,
                                                const QVariant &mask_payload,
                                                const QString &status_text)
{
    WindowState &s = w_.state();
    const double start = std::min(start_s, end_s);
    const double end = std::max(start_s, end_s);
    if (end - start <= 0.001) {
        w_.dialogs().warning(&w_, QStringLiteral("Mask range"),
                             QStringLiteral("Mask range end must be greater than start."));
        return false;
    }
    const QVariantMap payload = normalized_blur_mask_payload(mask_payload);
    if (!blur_mask_payload_has_strokes(payload)) {
        w_.dialogs().warning(&w_, QStringLiteral("Mask range"),
                             QStringLiteral("Draw a mask first, then add the range."));
        return false;
    }
    int found = -1;
    for (size_t i = 0; i < s.blur_ranges.size(); ++i)
        if (same_bounds(s.blur_ranges[i], start, end)) {
            found = int(i);
            break;
        }
    QListWidget *list = w_.ui().list_blur_ranges;
    // The handler is called directly as well, because setCurrentRow sends no change signal when
    // the row is already current. Storing comes last, after the refresh.
    const auto select_and_store = [&](int idx) {
        refresh_blur_range_list(idx);
        if (list)
            list->setCurrentRow(idx);
        _on_blur_range_selection_changed(idx);
        _store_current_blur_state();
    };

    if (found >= 0) {
        // Works on a list built for the current number of ranges, since the write to masks[found]
        // needs an entry at that index.
        QList<QVariantMap> masks = payload_list(s.blur_range_masks, int(s.blur_ranges.size()));
        const QVariantMap existing = found < masks.size() ? masks.at(found) : QVariantMap();
        const QVariantMap merged = merge_blur_mask_payloads(existing, payload);
        // An empty merge result falls back to the new payload, so the drawn mask is not lost.
        masks[found] = merged.isEmpty() ? payload : merged;
        s.blur_range_masks = masks;
        select_and_store(found);
        s._blur_clear_on_next_draw = false;
        _finish_blur_range_commit();
        status(QStringLiteral("Mask merged into selected range."), 1700);
        return true;
    }

    // Each entry's payload as _mask_payload_for_blur_range_index gives it, the list normalised
    // once.
    const QList<QVariantMap> current = payload_list(s.blur_range_masks, int(s.blur_ranges.size()));
    // Each range travels with its mask through the sort. Sorting the two lists separately would
    // attach masks to the wrong ranges.
    std::vector<std::pair<Range, QVariantMap>> entries;
    for (size_t i = 0; i < s.blur_ranges.size(); ++i)
        entries.emplace_back(s.blur_ranges[i], current.value(int(i)));
    const Range added(start, end);
    entries.emplace_back(added, payload);
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        return std::make_tuple(a.first.start_s(), a.first.end_s()) <
               std::make_tuple(b.first.start_s(), b.first.end_s());
    });
    s.blur_ranges.clear();
    s.blur_range_masks.clear();
    for (const auto &[range, mask] : entries) {
        s.blur_ranges.push_back(range);
        s.blur_range_masks.append(mask);
    }
    // The sort may have moved the new range, so its index is looked up again. Adding 3 to 4
    // between 0 to 2 and 5 to 8 gives index 1. No older entry can match, because the search above
    // found none.
    int new_idx = int(entries.size()) - 1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (same_bounds(entries[i].first, start, end)) {
            new_idx = int(i);
            break;
        }
    new_idx = std::clamp(new_idx, 0, int(entries.size()) - 1);
    select_and_store(new_idx);
    // A new range sets this flag, while the merge branch clears it.
    s._blur_clear_on_next_draw = true;
    _finish_blur_range_commit();

    // The middle of the range, in milliseconds: 2.0 to 5.0 s gives 3500. Seeking there puts the
    // playhead where the new mask applies.
    const long long preview_ms = py::round_to_int((start + end) * 0.5 * 1000.0);
    try {
        // Playback is paused before the seek, or it would run on from the middle of the range.
        if (PreviewPlayer *player = s.player)
            if (player->playbackState() == QMediaPlayer::PlayingState)
                player->pause();
    } catch (const std::exception &) {
    }
    try {
        w_.playback()._seek_now(preview_ms);
    } catch (const std::exception &) {
        // When the seek fails, the mask preview is still updated for the intended time.
        _update_blur_preview_visibility_for_ms(int(preview_ms));
    }
    status(status_text, 1700);
    return true;
}

// Picks the range for the drawn mask: the selected mask range, then the selected cut if allowed,
// then the mask range under the playhead, then the only mask range there is. False without a
// dialog means that no target was found.
bool RangeEditing::_apply_drawn_mask_to_selected_range(bool include_selected_cut)
{
    WindowState &s = w_.state();
    VideoGraphicsView *view = s.video_view;
    const QVariantMap payload =
        view ? normalized_blur_mask_payload(view->blurMaskPayload()) : QVariantMap();
    if (!blur_mask_payload_has_strokes(payload)) {
        w_.dialogs().warning(&w_, QStringLiteral("Mask range"),
                             QStringLiteral("Draw a mask first."));
        return false;
    }
    const int mask_count = int(s.blur_ranges.size());
    const int blur_idx = _selected_blur_range_index();
    if (blur_idx >= 0 && blur_idx < mask_count) {
        const Range r = s.blur_ranges[size_t(blur_idx)];
        // Passing the range's own bounds leads the upsert to its merge branch.
        return _upsert_blur_range_with_mask(r.start_s(), r.end_s(), payload);
    }
    if (include_selected_cut) {
        const int cut_idx = _selected_cut_range_index();
        if (cut_idx >= 0 && cut_idx < int(s.cut_ranges.size())) {
            const Range r = s.cut_ranges[size_t(cut_idx)];
            // Takes the bounds of the cut for a mask range; the cut itself stays as it is.
            return _upsert_blur_range_with_mask(
                r.start_s(), r.end_s(), payload,
                QStringLiteral("Mask range added from selected cut range."));
        }
    }
    std::optional<double> playhead;
    // An unreadable playhead only skips this choice; the single-range rule below can still apply.
    try {
        playhead = _current_playback_seconds();
    } catch (const std::exception &) {
    }
    if (playhead) {
        const std::optional<int> idx = _blur_range_index_for_position(*playhead);
        if (idx && *idx >= 0 && *idx < mask_count) {
            const Range r = s.blur_ranges[size_t(*idx)];
            return _upsert_blur_range_with_mask(r.start_s(), r.end_s(), payload);
        }
    }
    // With one mask range there is no doubt about the target, even if the playhead lies outside
    // it.
    if (mask_count == 1) {
        const Range r = s.blur_ranges.front();
        return _upsert_blur_range_with_mask(r.start_s(), r.end_s(), payload);
    }
    return false;
}

// False with no selection lets the caller try its next target.
bool RangeEditing::_add_mask_from_timeline_selection()
{
    CutTimeline *t = w_.ui().timeline;
    std::optional<CutTimeline::SecondsPair> sel;
    try {
        if (t)
            sel = t->selectionSeconds();
    } catch (const std::exception &) {
    }
    if (!sel)
        return false;
    VideoGraphicsView *view = w_.state().video_view;
    const QVariantMap payload =
        view ? normalized_blur_mask_payload(view->blurMaskPayload()) : QVariantMap();
    if (!blur_mask_payload_has_strokes(payload)) {
        w_.dialogs().warning(&w_, QStringLiteral("Mask range"),
                             QStringLiteral("Draw a mask first."));
        // Returns true although nothing was added: the user has been told, and the caller must not
        // go on to other targets.
        return true;
    }
    const bool ok =
        _upsert_blur_range_with_mask(sel->first, sel->second, payload,
                                     QStringLiteral("Mask range added from timeline selection."));
    // The selection is kept when the commit is refused, so the user can try again with it.
    if (ok) {
        try {
            t->clearSelection();
        } catch (const std::exception &) {
        }
    }
    return ok;
}

void RangeEditing::_on_marker_add_triggered()
{
    if (!_mask_marker_mode_active()) {
        add_selected_range();
        return;
    }
    // Explicit markers win over any selection, so a range just marked with A and B is not replaced
    // by a selected row.
    if (_has_pending_mask_marker_range()) {
        add_blur_range();
        return;
    }
    if (_selected_blur_range_index() >= 0) {
        _apply_drawn_mask_to_selected_range(false);
        return;
    }
    if (_add_mask_from_timeline_selection())
        return;
    if (_selected_cut_range_index() >= 0) {
        _apply_drawn_mask_to_selected_range(true);
        return;
    }
    if (_apply_drawn_mask_to_selected_range(false))
        return;
    // The marker check above failed, so add_blur_range has no range to commit here and can only
    // tell the user what is needed.
    add_blur_range();
}

} // namespace purlo
