// Mask ranges with their payloads: the mask list, the per-video mask store with
// its fallback mask, and the answers the export asks for.

#include "ui/window/ranges/range_editing.h"

#include "model/time_text.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/ranges_internal.h"
#include "ui/window/shell/preview_player.h"

#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <exception>

namespace purlo {

using namespace ranges_detail;

// Keeps mask ranges and their payloads as two lists matched by index, and saves and restores them
// per video. Storing normalises the pairs, merges pending canvas strokes into the selected range
// and records the first mask with strokes as the video's fallback. Loading brings these back,
// rebuilds the list and resets the canvas, marks and flags. Because loading replaces the lists in
// the window state, a video's masks have to be stored before another video is loaded. The lookups
// return an empty payload where no strokes are found.
QVariantMap RangeEditing::_mask_payload_for_blur_range_index(int idx)
{
    if (idx < 0)
        return {};
    try {
        const WindowState &s = w_.state();
        const QList<QVariantMap> masks =
            payload_list(s.blur_range_masks, int(s.blur_ranges.size()));
        if (idx >= masks.size())
            return {};
        return masks.at(idx);
    } catch (const std::exception &) {
        return {};
    }
}

// Works straight from the stored masks, without the preview cache. Indices out of range and masks
// without strokes are skipped, and if the list cannot be prepared the result is empty.
QVariantMap RangeEditing::_combined_blur_mask_payload_for_indices(const std::vector<int> &indices)
{
    const WindowState &s = w_.state();
    QList<QVariantMap> masks;
    try {
        masks = payload_list(s.blur_range_masks, int(s.blur_ranges.size()));
    } catch (const std::exception &) {
    }
    QVariantMap result;
    for (int idx : indices) {
        const QVariantMap payload = idx >= 0 ? masks.value(idx) : QVariantMap();
        if (!blur_mask_payload_has_strokes(payload))
            continue;
        result = merge_blur_mask_payloads(result, payload);
    }
    return blur_mask_payload_has_strokes(result) ? result : QVariantMap();
}

// Gives zero-based positions in the range list. With three ranges and strokes in the first mask
// alone, the result is 1 and 2.
std::vector<int> RangeEditing::_missing_blur_mask_indices(const std::vector<Range> &ranges,
                                                          const QList<QVariantMap> &masks)
{
    const QList<QVariantMap> list = payload_list(masks, int(ranges.size()));
    std::vector<int> missing;
    for (int i = 0; i < int(ranges.size()); ++i)
        if (i >= list.size() || !blur_mask_payload_has_strokes(list.at(i)))
            missing.push_back(i);
    return missing;
}

void RangeEditing::_store_current_blur_state()
{
    WindowState &s = w_.state();
    if (!s.video_path)
        return;
    // Ranges and masks pass through together so that an index keeps naming the same pair. This
    // comes before the merge, which writes to the selected row, and is repeated after it because
    // the masks may have changed.
    BlurRangesWithMasks pairs = normalized_pairs(s.blur_ranges, s.blur_range_masks);
    s.blur_ranges = std::move(pairs.ranges);
    s.blur_range_masks = std::move(pairs.masks);
    _merge_pending_canvas_mask_into_selected_blur_range();
    s.blur_range_masks = payload_list(s.blur_range_masks, int(s.blur_ranges.size()));
    pairs = normalized_pairs(s.blur_ranges, s.blur_range_masks);
    s.blur_ranges = std::move(pairs.ranges);
    s.blur_range_masks = std::move(pairs.masks);

    const QString key = _video_store_key(*s.video_path);
    s._blur_ranges_by_video.insert(key, s.blur_ranges);
    s._blur_range_masks_by_video.insert(key, s.blur_range_masks);
    // The first mask with strokes becomes the fallback. Without one the old entry is removed, or
    // deleted masks could come back at the next load.
    const auto first =
        std::find_if(s.blur_range_masks.cbegin(), s.blur_range_masks.cend(),
                     [](const QVariantMap &m) { return blur_mask_payload_has_strokes(m); });
    if (first != s.blur_range_masks.cend())
        s._blur_mask_by_video.insert(key, *first);
    else
        s._blur_mask_by_video.remove(key);
}

void RangeEditing::_load_blur_for_video(const QString &path)
{
    WindowState &s = w_.state();
    const QString key = _video_store_key(path);
    s.blur_ranges = s._blur_ranges_by_video.value(key);
    const QVariantMap fallback = s._blur_mask_by_video.value(key);
    // The video's fallback mask is handed over together with the per-range masks. A video with no
    // entry yields empty lists and an empty fallback.
    s.blur_range_masks =
        normalize_blur_mask_payload_list(as_variant(s._blur_range_masks_by_video.value(key)),
                                         int(s.blur_ranges.size()), QVariant(fallback));
    BlurRangesWithMasks pairs = normalized_pairs(s.blur_ranges, s.blur_range_masks);
    s.blur_ranges = std::move(pairs.ranges);
    s.blur_range_masks = std::move(pairs.masks);
    refresh_blur_range_list(-1);
    // refresh_blur_range_list spares the canvas while drawing is on or strokes are pending. Here
    // it is cleared regardless, since its strokes belong to the previous video.
    if (VideoGraphicsView *view = s.video_view)
        view->clearBlurMask();
    // Reset before the timeline sync and the preview update below, which would otherwise still
    // work with the previous video's marks and pending flag.
    s._blur_mark_start_s.reset();
    s._blur_mark_end_s.reset();
    s._blur_clear_on_next_draw = false;
    s._pending_blur_mask_context = false;
    _sync_blur_markers_on_timeline();
    _update_blur_preview_visibility_for_ms();
}

void RangeEditing::refresh_blur_range_list(std::optional<int> preferred_row)
{
    WindowState &s = w_.state();
    QListWidget *list = w_.ui().list_blur_ranges;
    if (!list)
        return;
    BlurRangesWithMasks pairs = normalized_pairs(s.blur_ranges, s.blur_range_masks);
    s.blur_ranges = std::move(pairs.ranges);
    s.blur_range_masks = std::move(pairs.masks);
    // Read before the list is emptied, because clearing it loses the current row.
    const int prev_row = list->currentRow();
    s.blur_range_masks = payload_list(s.blur_range_masks, int(s.blur_ranges.size()));
    list->clear();
    for (int i = 0; i < int(s.blur_ranges.size()); ++i) {
        const Range &r = s.blur_ranges[size_t(i)];
        // Labels count from one, so index 2 is shown as M3.
        QString text = QStringLiteral("M") + QString::number(i + 1) + QStringLiteral("  ") +
                       ms_to_hms_ms(truncated_ms(r.start_s())) + QStringLiteral("  ->  ") +
                       ms_to_hms_ms(truncated_ms(r.end_s()));
        if (!blur_mask_payload_has_strokes(s.blur_range_masks.value(i)))
            text += QStringLiteral("  [mask missing]");
        list->addItem(text);
    }
    const int target = _resolved_range_list_row(prev_row, list->count(), preferred_row);
    {
        // Restoring the row must not look like a user's choice, which would drop the cut selection
        // and the pending flag. The timeline is therefore told the row directly below.
        const QSignalBlocker blocker(list);
        list->setCurrentRow(target);
    }
    CutTimeline *t = w_.ui().timeline;
    if (t) {
        try {
            t->setBlurRanges(s.blur_ranges);
        } catch (const std::exception &) {
        }
        t->setSelectedBlurIndex(list->currentRow());
    }
    VideoGraphicsView *view = s.video_view;
    if (target == -1 && view && !view->blurDrawEnabled() && !s._pending_blur_mask_context)
        view->clearBlurMask();
    _sync_blur_markers_on_timeline();
    _update_blur_preview_visibility_for_ms();
}

// No value is returned without a timeline of positive length. The player's position is preferred
// to the timeline's; 2500 ms gives 2.5, and negative positions give 0.
std::optional<double> RangeEditing::_current_playback_seconds()
{
    CutTimeline *t = w_.ui().timeline;
    if (!t || t->duration_ms <= 0)
        return std::nullopt;
    double pos = 0.0;
    if (PreviewPlayer *player = w_.state().player)
        pos = double(player->position());
    else
        pos = double(t->position_ms);
    return std::max(0.0, pos / 1000.0);
}

// Takes the first source with strokes: the selected range's mask, the canvas, the stored masks in
// list order, then the video's fallback. A selected range without strokes does not stop the
// search.
QVariantMap RangeEditing::_effective_blur_mask_payload_for_current_video()
{
    WindowState &s = w_.state();
    const int row = w_.ui().list_blur_ranges ? w_.ui().list_blur_ranges->currentRow() : -1;
    if (row >= 0 && row < int(s.blur_ranges.size())) {
        const QVariantMap payload = _mask_payload_for_blur_range_index(row);
        if (blur_mask_payload_has_strokes(payload))
            return payload;
    }
    if (VideoGraphicsView *view = s.video_view) {
        const QVariantMap canvas = view->blurMaskPayload();
        if (blur_mask_payload_has_strokes(canvas))
            return normalized_blur_mask_payload(canvas);
    }
    // The const view matters: looping over the shared list directly would detach it, which copies
    // it and makes the preview cache rebuild for no change.
    for (const QVariantMap &m : std::as_const(s.blur_range_masks))
        if (blur_mask_payload_has_strokes(m))
            return normalized_blur_mask_payload(m);
    if (!s.video_path)
        return {};
    const QVariantMap fallback = s._blur_mask_by_video.value(_video_store_key(*s.video_path));
    return blur_mask_payload_has_strokes(fallback) ? fallback : QVariantMap();
}

} // namespace purlo
