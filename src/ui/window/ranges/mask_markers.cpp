// Mask markers A and B, their copy on the timeline, and the mask range
// commands (mark, add, remove, clear ranges, clear a mask).

#include "ui/window/ranges/range_editing.h"

#include "model/python_semantics.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/ranges_internal.h"

#include <QCheckBox>
#include <QListWidget>
#include <QSignalBlocker>

#include <algorithm>
#include <exception>
#include <functional>

namespace purlo {

using namespace ranges_detail;

// Holds the pending mask markers in the window state, in seconds, and copies them to the timeline
// in milliseconds after a change. Marking A starts a new pair, B completes it, and add_blur_range
// passes the pair with the drawn mask to the shared upsert. The upsert calls
// _finish_blur_range_commit, which drops the markers and selections. Removing and clearing keep
// s.blur_ranges and s.blur_range_masks in step by index, then store them and update the preview.
void RangeEditing::_sync_blur_markers_on_timeline()
{
    try {
        const WindowState &s = w_.state();
        CutTimeline *t = w_.ui().timeline;
        if (!t)
            return;
        std::optional<double> start_ms;
        std::optional<double> end_ms;
        // Rounded to whole milliseconds: 1.2346 s becomes 1235. A marker that is not set stays an
        // empty optional and is not sent as 0, which would be a valid position.
        if (s._blur_mark_start_s)
            start_ms = double(py::round_to_int(*s._blur_mark_start_s * 1000.0));
        if (s._blur_mark_end_s)
            end_ms = double(py::round_to_int(*s._blur_mark_end_s * 1000.0));
        t->setBlurMarkers(start_ms, end_ms);
        // One marker is enough for the mask style, even when the mask mode itself is off.
        const bool mask = start_ms || end_ms || _mask_marker_mode_active();
        t->setDraftRangeMode(mask ? QStringLiteral("mask") : QStringLiteral("cut"));
    } catch (const std::exception &) {
    }
}

// The state must be reset first, because the sync copies whatever it finds there.
void RangeEditing::_clear_pending_blur_markers()
{
    WindowState &s = w_.state();
    s._blur_mark_start_s.reset();
    s._blur_mark_end_s.reset();
    _sync_blur_markers_on_timeline();
}

// Ends a commit with no markers, no timeline selection and no selected mask row. Each widget step
// has its own try block, so a failure in one does not leave the others undone.
void RangeEditing::_finish_blur_range_commit()
{
    w_.state()._pending_blur_mask_context = false;
    _clear_pending_blur_markers();
    CutTimeline *t = w_.ui().timeline;
    try {
        if (t)
            t->clearSelection();
    } catch (const std::exception &) {
    }
    try {
        if (QListWidget *list = w_.ui().list_blur_ranges)
            list->setCurrentRow(-1);
    } catch (const std::exception &) {
    }
    try {
        if (t)
            t->setSelectedBlurIndex(-1);
    } catch (const std::exception &) {
    }
}

namespace {

// The guards and the playhead shared by the two mask marker commands.
std::optional<double> mask_marker_position(MainWindow &w, RangeEditing &r,
                                           const std::function<void(const QString &, int)> &say)
{
    WindowState &s = w.state();
    if (s._export_busy) {
        say(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return std::nullopt;
    }
    if (s._reset_in_progress)
        return std::nullopt;
    // Marking a mask turns the standalone mask option on, so the user need not tick it first. This
    // happens before the playhead is checked.
    if (QCheckBox *box = w.ui().chk_blur_standalone; box && !box->isChecked())
        box->setChecked(true);
    const std::optional<double> pos = r._current_playback_seconds();
    if (!pos)
        say(QStringLiteral("Load media first."), 1800);
    return pos;
}

} // namespace

// Starts a new mask range at the playhead. A selected mask row is released first, so that the next
// mask is not taken as an edit of that row.
void RangeEditing::mark_blur_start()
{
    const auto say = [this](const QString &t, int ms) { status(t, ms); };
    const std::optional<double> pos = mask_marker_position(w_, *this, say);
    if (!pos)
        return;
    WindowState &s = w_.state();
    CutTimeline *t = w_.ui().timeline;
    QListWidget *list = w_.ui().list_blur_ranges;
    const int row = list ? list->currentRow() : -1;
    if (row >= 0) {
        // The quiet change skips the list's handlers, so the timeline's index is cleared by hand.
        quiet_row(list, -1);
        try {
            if (t)
                t->setSelectedBlurIndex(-1);
        } catch (const std::exception &) {
        }
        if (s.video_view && s.video_view->blurDrawEnabled())
            s.video_view->clearBlurMask();
    }
    try {
        if (t)
            t->clearSelection();
    } catch (const std::exception &) {
    }
    s._blur_mark_start_s = *pos;
    // An end marker from an earlier pair would otherwise combine with the new start into a range
    // nobody marked.
    s._blur_mark_end_s.reset();
    s._blur_clear_on_next_draw = true;
    _sync_blur_markers_on_timeline();
    status(QStringLiteral("Mask start marked at ") + py::fixed(*pos, 3) + QStringLiteral("s."),
           1500);
}

// Leaves the start marker in place. The end may lie before the start, since add_blur_range puts
// the two in order.
void RangeEditing::mark_blur_end()
{
    const auto say = [this](const QString &t, int ms) { status(t, ms); };
    const std::optional<double> pos = mask_marker_position(w_, *this, say);
    if (!pos)
        return;
    WindowState &s = w_.state();
    try {
        if (CutTimeline *t = w_.ui().timeline)
            t->clearSelection();
    } catch (const std::exception &) {
    }
    s._blur_mark_end_s = *pos;
    s._blur_clear_on_next_draw = true;
    _sync_blur_markers_on_timeline();
    status(QStringLiteral("Mask end marked at ") + py::fixed(*pos, 3) + QStringLiteral("s."), 1500);
}

// Commits the marked range with the mask now drawn in the view. The markers survive a refusal, so
// the user can correct what is missing and add again.
void RangeEditing::add_blur_range()
{
    WindowState &s = w_.state();
    if (s._export_busy)
        return;
    if (QCheckBox *box = w_.ui().chk_blur_standalone; box && !box->isChecked())
        box->setChecked(true);
    if (!s._blur_mark_start_s || !s._blur_mark_end_s) {
        w_.dialogs().information(
            &w_, QStringLiteral("Mask range"),
            QStringLiteral("Mark mask start (A) and end (B) first, then Add (C)."));
        return;
    }
    // Marking A at 8.0 and B at 5.0 gives the range 5.0 to 8.0.
    const double start = std::min(*s._blur_mark_start_s, *s._blur_mark_end_s);
    const double end = std::max(*s._blur_mark_start_s, *s._blur_mark_end_s);
    // The same limit as in _has_pending_mask_marker_range: a span of 0.001 s or less is refused.
    if (end - start <= 0.001) {
        w_.dialogs().warning(&w_, QStringLiteral("Blur range"),
                             QStringLiteral("Blur range end must be greater than start."));
        return;
    }
    const QVariantMap payload = s.video_view
                                    ? normalized_blur_mask_payload(s.video_view->blurMaskPayload())
                                    : QVariantMap();
    if (!blur_mask_payload_has_strokes(payload)) {
        w_.dialogs().warning(&w_, QStringLiteral("Blur range"),
                             QStringLiteral("Draw a blur mask first, then add the range."));
        return;
    }
    // The result needs no check here: on refusal the upsert shows its own warning and leaves the
    // markers alone.
    _upsert_blur_range_with_mask(start, end, payload, QStringLiteral("Mask range added."));
}

// Deletes the selected range and its mask. An index outside the model is ignored, so a stale row
// cannot erase anything.
void RangeEditing::remove_selected_blur_range()
{
    WindowState &s = w_.state();
    if (s._export_busy)
        return;
    const int row = w_.ui().list_blur_ranges ? w_.ui().list_blur_ranges->currentRow() : -1;
    if (row < 0 || row >= int(s.blur_ranges.size()))
        return;
    s.blur_ranges.erase(s.blur_ranges.begin() + row);
    // The mask list may be shorter than the range list, so the index is checked again. Leaving the
    // mask behind would shift the later masks onto the wrong ranges.
    if (row < s.blur_range_masks.size())
        s.blur_range_masks.removeAt(row);
    // Later ranges have moved up by one, so no row is kept selected.
    refresh_blur_range_list(-1);
    if (s.video_view)
        s.video_view->clearBlurMask();
    s._pending_blur_mask_context = false;
    _store_current_blur_state();
    _update_blur_preview_visibility_for_ms();
}

// Removes every mask range and also forgets half-finished work: both markers, the pending mask
// context and the drawing in the view.
void RangeEditing::clear_blur_ranges()
{
    WindowState &s = w_.state();
    if (s._export_busy)
        return;
    s.blur_ranges.clear();
    s.blur_range_masks.clear();
    s._blur_clear_on_next_draw = false;
    s._blur_mark_start_s.reset();
    s._blur_mark_end_s.reset();
    s._pending_blur_mask_context = false;
    refresh_blur_range_list(-1);
    if (s.video_view)
        s.video_view->clearBlurMask();
    _store_current_blur_state();
    _update_blur_preview_visibility_for_ms();
}

// With a row selected, its stored mask is emptied and the range stays. Without one, only the
// drawing in the view is cleared and the stored masks are not touched.
void RangeEditing::clear_blur_mask()
{
    WindowState &s = w_.state();
    if (s._export_busy)
        return;
    QListWidget *list = w_.ui().list_blur_ranges;
    const int row = list ? list->currentRow() : -1;
    if (row >= 0 && row < int(s.blur_ranges.size())) {
        // Writing by row needs an entry for that range, so the list is first rebuilt for the
        // current number of ranges.
        s.blur_range_masks = payload_list(s.blur_range_masks, int(s.blur_ranges.size()));
        // An empty payload is written instead of removing the entry, which would move the
        // following masks to other ranges.
        s.blur_range_masks[row] = QVariantMap();
        if (s.video_view)
            s.video_view->clearBlurMask();
        refresh_blur_range_list(row);
        // The refresh may leave fewer rows than before; a row that no longer exists becomes no
        // selection.
        list->setCurrentRow(row < list->count() ? row : -1);
        status(QStringLiteral("Blur mask cleared for selected range."), 1700);
    } else {
        if (s.video_view)
            s.video_view->clearBlurMask();
        status(QStringLiteral("Current blur mask cleared."), 1500);
    }
    s._pending_blur_mask_context = false;
    _store_current_blur_state();
    _update_blur_preview_visibility_for_ms();
}

} // namespace purlo
