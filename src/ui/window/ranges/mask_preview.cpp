// The mask the video view shows for the playhead: covering ranges with a hit
// padding of one frame, the decision, pushes only on change, the mask list
// selection and the fresh-mask flag.

#include "ui/window/ranges/range_editing.h"

#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/ranges_internal.h"
#include "ui/window/shell/preview_player.h"

#include <QCheckBox>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <exception>

namespace purlo {

using namespace ranges_detail;

// Decides which mask the video view shows at the playhead. preview_decision finds the ranges
// covering the position, joins their masks and sends the result to one of two layers: the canvas,
// which takes the strokes, or the reference, which shows stored masks next to a new one.
// Normalised and joined payloads are kept until the ranges or masks change, and a push that would
// change nothing is skipped. Pending strokes on the canvas take priority over stored masks, so
// unsaved drawing is not overwritten. Selecting a range loads its mask and ends the cut selection.
double RangeEditing::hit_pad_s() const
{
    const double frame_s = std::max(0.0, double(w_.state()._frame_step_ms)) / 1000.0;
    // Keeps the padding between 12 and 50 ms. A 33 ms frame gives 0.033, a 5 ms frame 0.012, a 100
    // ms frame 0.05, and an unknown step of 0 falls back to 0.02.
    return std::max(0.012, std::min(0.05, frame_s > 0.0 ? frame_s : 0.02));
}

// Gives the indices in ascending order, with both padded ends included. With a padding of 0.02, a
// range from 2.0 to 3.0 covers positions from 1.98 to 3.02. A position that is not a number covers
// nothing.
std::vector<int> RangeEditing::_blur_range_indices_for_position(double pos_s)
{
    std::vector<int> out;
    if (std::isnan(pos_s))
        return out;
    const double pad = hit_pad_s();
    const std::vector<Range> &ranges = w_.state().blur_ranges;
    for (size_t i = 0; i < ranges.size(); ++i) {
        double a = ranges[i].start_s();
        double b = ranges[i].end_s();
        // Ends stored in reverse order are swapped in the local copies, so the range still matches
        // and the stored data stays as it is.
        if (b < a)
            std::swap(a, b);
        if (pos_s < a - pad)
            continue;
        if (pos_s <= b + pad)
            out.push_back(int(i));
    }
    return out;
}

std::optional<int> RangeEditing::_blur_range_index_for_position(double pos_s)
{
    const std::vector<int> indices = _blur_range_indices_for_position(pos_s);
    if (indices.empty())
        return std::nullopt;
    // Where ranges overlap, the one latest in the list wins.
    return indices.back();
}

void RangeEditing::validate_preview_cache()
{
    const WindowState &s = w_.state();
    // A list changed anywhere detaches from the copy held here, so comparing
    // the shared data is enough for the payloads; the ranges compare by value.
    if (cache_valid_ && cache_masks_.constData() == s.blur_range_masks.constData() &&
        cache_masks_.size() == s.blur_range_masks.size() && cache_ranges_ == s.blur_ranges)
        return;
    cache_ranges_ = s.blur_ranges;
    // Holding this copy is what makes the pointer test valid: while the data is shared, a write to
    // the state's list must move to new storage, and the old address cannot be reused.
    cache_masks_ = s.blur_range_masks;
    // An unset slot means not computed yet, while an empty map means computed and without strokes.
    // Slots are filled on first use by cached_payload.
    cache_payloads_.assign(s.blur_ranges.size(), std::nullopt);
    cache_combined_.clear();
    cache_valid_ = true;
}

QVariantMap RangeEditing::cached_payload(int idx)
{
    validate_preview_cache();
    if (idx < 0 || idx >= int(cache_payloads_.size()))
        return {};
    std::optional<QVariantMap> &slot = cache_payloads_[size_t(idx)];
    // Entry idx of the padded list, without normalising every other entry.
    if (!slot)
        slot = normalized_blur_mask_payload(w_.state().blur_range_masks.value(idx));
    return *slot;
}

// Results are kept by the exact set of indices, so playback inside the same ranges joins their
// masks once. An empty result is kept as well.
QVariantMap RangeEditing::cached_combined(const std::vector<int> &indices)
{
    validate_preview_cache();
    auto it = cache_combined_.find(indices);
    if (it != cache_combined_.end())
        return it->second;
    QVariantMap result;
    for (int idx : indices) {
        const QVariantMap payload = cached_payload(idx);
        // The first payload with content is taken as it is, and later ones are merged into it. For
        // indices 0 and 2 with a mask on 2 alone, the result is simply the payload of 2.
        if (!payload.isEmpty())
            result = result.isEmpty() ? payload : merge_blur_mask_payloads(result, payload);
    }
    return cache_combined_.emplace(indices, std::move(result)).first->second;
}

// The view's stored payload still shares its data with the copy taken after
// the last push exactly while it is unchanged (any change detaches it), so a
// repeated target skips the deep comparison.
void RangeEditing::push_canvas(const QVariantMap &target)
{
    // Needs a video view. preview_decision and the selection handler check for one before they
    // push.
    VideoGraphicsView *view = w_.state().video_view;
    if (view->_blur_mask_payload_norm.isSharedWith(canvas_memo_.view) &&
        target.isSharedWith(canvas_memo_.target))
        return;
    if (view->blurMaskPayloadNormalized() != target) {
        if (!target.isEmpty())
            view->setBlurMaskPayload(target);
        else
            view->clearBlurMask();
    }
    // Taken after the push, so the memo shares data with what the view now holds. It is also
    // renewed when the contents were equal, which makes the next call with the same target return
    // early.
    canvas_memo_ = {target, view->_blur_mask_payload_norm};
}

void RangeEditing::push_reference(const QVariantMap &target)
{
    VideoGraphicsView *view = w_.state().video_view;
    if (view->_blur_reference_mask_payload_norm.isSharedWith(reference_memo_.view) &&
        target.isSharedWith(reference_memo_.target))
        return;
    if (view->blurReferenceMaskPayloadNormalized() != target) {
        if (!target.isEmpty())
            view->setBlurReferenceMaskPayload(target);
        else
            view->clearBlurReferenceMask();
    }
    reference_memo_ = {target, view->_blur_reference_mask_payload_norm};
}

void RangeEditing::_set_video_view_blur_mask_if_changed(const QVariant &payload)
{
    push_canvas(normalized_blur_mask_payload(payload));
}

void RangeEditing::_set_video_view_blur_reference_mask_if_changed(const QVariant &payload)
{
    push_reference(normalized_blur_mask_payload(payload));
}

void RangeEditing::_update_blur_preview_visibility_for_ms(std::optional<int> pos_ms)
{
    // Callers go on to store state or refresh controls, so a failed preview must not stop them.
    try {
        preview_decision(pos_ms);
    } catch (const std::exception &) {
    }
}

void RangeEditing::preview_decision(std::optional<int> pos_ms)
{
    WindowState &s = w_.state();
    WindowControls &c = w_.ui();
    VideoGraphicsView *view = s.video_view;
    if (!view || !c.chk_blur_standalone)
        return;
    const int row = c.list_blur_ranges ? c.list_blur_ranges->currentRow() : -1;
    const bool drawing = view->blurDrawEnabled();
    // A canvas is idle when nobody draws on it, no strokes are pending and no row is selected. Its
    // content is then just a leftover of an earlier preview and may be cleared.
    const bool should_clear_idle_canvas = !drawing && !s._pending_blur_mask_context && row < 0;

    if (!c.chk_blur_standalone->isChecked()) {
        push_reference({});
        view->setBlurOverlayPreviewVisible(false);
        view->cancelActiveBlurStroke();
        if (should_clear_idle_canvas)
            view->clearBlurMask();
        return;
    }
    const bool has_ranges = _has_requested_blur_ranges(s.blur_ranges);
    long long pos = 0;
    // An explicit position wins, then the player, then the timeline. Without these the position is
    // 0, and negative values are raised to 0 below.
    if (pos_ms) {
        pos = *pos_ms;
    } else if (s.player) {
        pos = s.player->position();
    } else if (c.timeline) {
        pos = c.timeline->position_ms;
    }
    const double pos_s = std::max(0.0, double(pos)) / 1000.0;
    const double pad = hit_pad_s();
    // Indexes the range list directly, so the callers below check the row against its size first.
    const auto in_padded = [&](int idx) {
        const Range &r = s.blur_ranges[size_t(idx)];
        return r.start_s() - pad <= pos_s && pos_s <= r.end_s() + pad;
    };
    const bool pending_canvas = s._pending_blur_mask_context && view->hasBlurMask();
    // Kept as a lambda so the range scan runs just in the branches that need it.
    const auto covering = [&] { return _blur_range_indices_for_position(pos_s); };

    // A new mask is being drawn. Stored masks at the playhead go to the reference layer, which
    // keeps them visible without mixing them into the new strokes.
    if (drawing && row < 0) {
        push_reference(has_ranges ? cached_combined(covering()) : QVariantMap());
        if (!has_ranges) {
            view->setBlurOverlayPreviewVisible(view->hasBlurMask() || view->hasActiveBlurStroke());
            return;
        }
        if (view->hasActiveBlurStroke() || view->hasBlurReferenceMask() || pending_canvas) {
            view->setBlurOverlayPreviewVisible(true);
            return;
        }
        if (_has_pending_mask_marker_range()) {
            const double m1 = s._blur_mark_start_s.value_or(0.0);
            const double m2 = s._blur_mark_end_s.value_or(0.0);
            const double a = std::min(m1, m2);
            const double b = std::max(m1, m2);
            // The marks may have been set in either order. Marks at 5.0 and 3.0 with a padding of
            // 0.02 show the canvas from 2.98 to 5.02.
            view->setBlurOverlayPreviewVisible(a - pad <= pos_s && pos_s <= b + pad &&
                                               view->hasBlurMask());
            return;
        }
        view->setBlurOverlayPreviewVisible(false);
        return;
    }
    if (drawing) {
        push_reference({});
        if (!has_ranges) {
            view->setBlurOverlayPreviewVisible(view->hasBlurMask() || view->hasActiveBlurStroke());
            return;
        }
        if (row >= int(s.blur_ranges.size()))
            return;
        const bool in_selected = in_padded(row);
        // Pending strokes are tested before the stored mask, because pushing the stored payload
        // would replace them on the canvas.
        if (in_selected && pending_canvas) {
            view->setBlurOverlayPreviewVisible(true);
            return;
        }
        if (in_selected) {
            const QVariantMap payload = cached_payload(row);
            if (!payload.isEmpty()) {
                push_canvas(payload);
                view->setBlurOverlayPreviewVisible(true);
                return;
            }
        }
        // Reached outside the selected range or when it has no stored mask. A stroke in progress
        // is cancelled along with the overlay.
        view->setBlurOverlayPreviewVisible(false);
        view->cancelActiveBlurStroke();
        return;
    }
    // Drawing has stopped but the strokes are still unsaved. The canvas stays untouched and stored
    // masks go to the reference; with a row selected, the overlay shows inside that range alone.
    if (pending_canvas) {
        push_reference(cached_combined(covering()));
        if (row >= 0 && row < int(s.blur_ranges.size()))
            view->setBlurOverlayPreviewVisible(in_padded(row));
        else
            view->setBlurOverlayPreviewVisible(true);
        return;
    }
    // Plain viewing: the canvas shows the joined masks of the covering ranges, so a second copy in
    // the reference layer is not wanted.
    push_reference({});
    const std::vector<int> indices = has_ranges ? covering() : std::vector<int>();
    if (indices.empty()) {
        view->setBlurOverlayPreviewVisible(false);
        view->cancelActiveBlurStroke();
        if (should_clear_idle_canvas)
            view->clearBlurMask();
        return;
    }
    // Cached payloads are normalised: empty exactly when they hold no stroke.
    const QVariantMap combined = cached_combined(indices);
    if (!combined.isEmpty()) {
        push_canvas(combined);
        view->setBlurOverlayPreviewVisible(true);
    } else {
        view->setBlurOverlayPreviewVisible(false);
        view->cancelActiveBlurStroke();
    }
}

// Returns true only when the stored masks were changed. It needs pending strokes, a valid selected
// row and a canvas with strokes; otherwise nothing is written.
bool RangeEditing::_merge_pending_canvas_mask_into_selected_blur_range()
{
    WindowState &s = w_.state();
    if (!s._pending_blur_mask_context)
        return false;
    const int row = w_.ui().list_blur_ranges ? w_.ui().list_blur_ranges->currentRow() : -1;
    if (row < 0 || row >= int(s.blur_ranges.size()))
        return false;
    const QVariantMap payload = s.video_view
                                    ? normalized_blur_mask_payload(s.video_view->blurMaskPayload())
                                    : QVariantMap();
    if (!blur_mask_payload_has_strokes(payload))
        return false;
    QList<QVariantMap> masks = payload_list(s.blur_range_masks, int(s.blur_ranges.size()));
    const QVariantMap existing = masks.value(row);
    const QVariantMap merged = merge_blur_mask_payloads(existing, payload);
    // An empty merge result falls back to the canvas payload, so the drawn strokes are still
    // stored.
    masks[row] = merged.isEmpty() ? payload : merged;
    // The write above gave this list its own storage, which validate_preview_cache notices, so the
    // old payloads are dropped at the next lookup.
    s.blur_range_masks = masks;
    return true;
}

void RangeEditing::_on_blur_range_selection_changed(int row)
{
    WindowState &s = w_.state();
    CutTimeline *t = w_.ui().timeline;
    try {
        if (t)
            t->setSelectedBlurIndex(row);
    } catch (const std::exception &) {
    }
    // Mask and cut selections exclude each other, so choosing a mask range clears the cut on the
    // timeline and in its list.
    if (row >= 0) {
        try {
            if (t)
                t->_clear_normal_selection(true);
        } catch (const std::exception &) {
        }
        QListWidget *cuts = w_.ui().list_ranges;
        if (cuts && cuts->currentRow() != -1)
            quiet_row(cuts, -1);
        try {
            if (t)
                t->setSelectedCutIndex(-1);
        } catch (const std::exception &) {
        }
        // The selected range's own mask is about to be loaded. A leftover clear request would wipe
        // it at the next stroke, and a leftover pending flag would make the preview treat it as
        // unsaved drawing.
        s._blur_clear_on_next_draw = false;
        s._pending_blur_mask_context = false;
    } else {
        if (s.video_view && !s.video_view->blurDrawEnabled() && !s._pending_blur_mask_context)
            s.video_view->clearBlurMask();
        _update_blur_preview_visibility_for_ms();
        return;
    }
    if (row >= int(s.blur_ranges.size()))
        return;
    const QVariantMap payload = cached_payload(row);
    // Loads the mask before the preview runs, even with the playhead outside the range; the
    // preview then decides what is visible.
    if (!payload.isEmpty() && s.video_view)
        push_canvas(payload);
    _update_blur_preview_visibility_for_ms();
}

void RangeEditing::_on_blur_range_item_clicked()
{
    // Clicking the row that is already current changes no selection, so the handler above does not
    // run and the clear request has to be cancelled here.
    w_.state()._blur_clear_on_next_draw = false;
}

bool RangeEditing::_consume_pending_new_blur_mask_clear()
{
    WindowState &s = w_.state();
    // Reading also resets the request, so one new mask clears the canvas at most once.
    const bool value = s._blur_clear_on_next_draw;
    s._blur_clear_on_next_draw = false;
    return value;
}

} // namespace purlo
