// The selected range as the lists and the timeline see it, the timeline's
// selection and marker slots, and the cancel bound to Escape.

#include "ui/window/ranges/range_editing.h"

#include "model/python_semantics.h"
#include "model/time_text.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/ranges_internal.h"

#include <QListWidget>
#include <QStatusBar>

#include <algorithm>
#include <exception>

namespace purlo {

using namespace ranges_detail;

// The list's current row wins; the timeline's index is asked only when the list is absent or its
// row falls outside cut_ranges. Both candidates are checked against the present count, so the
// result is a valid index or -1.
int RangeEditing::_selected_cut_range_index()
{
    const int count = int(w_.state().cut_ranges.size());
    const int row = w_.ui().list_ranges ? w_.ui().list_ranges->currentRow() : -1;
    if (row >= 0 && row < count)
        return row;
    const int idx = w_.ui().timeline ? w_.ui().timeline->_selected_cut_index : -1;
    return idx >= 0 && idx < count ? idx : -1;
}

// Same order as for cuts, against blur_ranges: list row first, then the timeline's index, else -1.
int RangeEditing::_selected_blur_range_index()
{
    const int count = int(w_.state().blur_ranges.size());
    const int row = w_.ui().list_blur_ranges ? w_.ui().list_blur_ranges->currentRow() : -1;
    if (row >= 0 && row < count)
        return row;
    const int idx = w_.ui().timeline ? w_.ui().timeline->_selected_blur_index : -1;
    return idx >= 0 && idx < count ? idx : -1;
}

void RangeEditing::_on_timeline_cut_range_selected(int row)
{
    quiet_row(w_.ui().list_ranges, row);
    _on_cut_range_selection_changed(row);
    // Choosing a cut drops the selected mask range. A row of -1 leaves the mask list alone, so
    // losing a cut selection does not also undo a mask selection.
    if (row >= 0) {
        quiet_row(w_.ui().list_blur_ranges, -1);
        _on_blur_range_selection_changed(-1);
    }
}

void RangeEditing::_on_timeline_blur_range_selected(int row)
{
    WindowState &s = w_.state();
    QListWidget *list = w_.ui().list_blur_ranges;
    // Read before quiet_row moves the row; afterwards the loss of a selection could no longer be
    // told from a repeated -1.
    const int prev = list ? list->currentRow() : -1;
    quiet_row(list, row);
    // Only the step from a selected row to none clears the drawn mask. A further -1 finds prev at
    // -1 and leaves alone what has been drawn since.
    if (row < 0 && prev >= 0 && s.video_view && s.video_view->blurDrawEnabled()) {
        s.video_view->clearBlurMask();
        s._blur_clear_on_next_draw = true;
    }
    _on_blur_range_selection_changed(row);
    if (row >= 0) {
        quiet_row(w_.ui().list_ranges, -1);
        _on_cut_range_selection_changed(-1);
        // The row comes from the timeline and may lie past the end of blur_ranges, so it is
        // checked before indexing. A start of 1.25 s is shown as 1250 ms.
        if (row < int(s.blur_ranges.size())) {
            const Range &r = s.blur_ranges[size_t(row)];
            status(_timeline_mask_range_status(py::round_to_int(r.start_s() * 1000.0),
                                               py::round_to_int(r.end_s() * 1000.0)),
                   1800);
        }
    }
}

QString RangeEditing::_timeline_mask_range_status(long long start_ms, long long end_ms)
{
    // The ends may come in either order: 5000 and 2000 read as A at 2 s, B at 5 s and a duration
    // of 3 s.
    const long long a = std::min(start_ms, end_ms);
    const long long b = std::max(start_ms, end_ms);
    return QStringLiteral("Mask range  A ") + ms_to_hms_ms(a) + QStringLiteral("  B ") +
           ms_to_hms_ms(b) + QStringLiteral("  Duration ") + ms_to_hms_ms(std::max(0LL, b - a));
}

void RangeEditing::_on_timeline_blur_markers_changed(const QVariant &start_ms,
                                                     const QVariant &end_ms)
{
    WindowState &s = w_.state();
    // During an export the stored marks stay as they are; the timeline is synced instead of the
    // new values being taken.
    if (s._export_busy) {
        _sync_blur_markers_on_timeline();
        return;
    }
    // An invalid or null variant means the marker is not set. Zero is a real mark at the start of
    // the video, so the value alone cannot tell the two apart.
    const bool has_a = start_ms.isValid() && !start_ms.isNull();
    const bool has_b = end_ms.isValid() && !end_ms.isNull();
    const long long a_ms = has_a ? start_ms.toLongLong() : 0;
    const long long b_ms = has_b ? end_ms.toLongLong() : 0;
    // Marks are stored in seconds and never below zero: 1500 ms becomes 1.5, -250 ms becomes 0.0.
    s._blur_mark_start_s =
        has_a ? std::optional<double>(std::max(0.0, double(a_ms) / 1000.0)) : std::nullopt;
    s._blur_mark_end_s =
        has_b ? std::optional<double>(std::max(0.0, double(b_ms) / 1000.0)) : std::nullopt;
    if (has_a || has_b) {
        s._blur_clear_on_next_draw = true;
        // An exception from the timeline is dropped here, so the status text and the preview
        // update below still happen.
        try {
            if (CutTimeline *t = w_.ui().timeline) {
                t->setDraftRangeMode(QStringLiteral("mask"));
                t->_clear_normal_selection(true);
            }
        } catch (const std::exception &) {
        }
    }
    if (has_a && has_b)
        status(_timeline_mask_range_status(a_ms, b_ms), 2200);
    else if (has_a)
        status(QStringLiteral("Mask start A ") + ms_to_hms_ms(a_ms) +
                   QStringLiteral("; drag A or set B."),
               1800);
    else if (has_b)
        status(QStringLiteral("Mask end B ") + ms_to_hms_ms(b_ms) +
                   QStringLiteral("; drag B or set A."),
               1800);
    else
        status(QStringLiteral("Pending mask range selection cleared."), 1500);
    _update_blur_preview_visibility_for_ms();
}

// Returns false, with nothing changed, when there is neither a draft nor a selection; true once
// something was cancelled.
bool RangeEditing::_cancel_timeline_range_selection()
{
    WindowState &s = w_.state();
    CutTimeline *t = w_.ui().timeline;
    VideoGraphicsView *view = s.video_view;
    bool stroke = false;
    try {
        stroke = view && view->hasActiveBlurStroke();
    } catch (const std::exception &) {
    }
    // One mark is enough for a draft, as is a pending context or a stroke still being drawn. This
    // is worked out before the marks are cleared below, which would hide it.
    const bool draft = s._pending_blur_mask_context || s._blur_mark_start_s.has_value() ||
                       s._blur_mark_end_s.has_value() || stroke;
    const bool selected = draft || (t && (t->_sel_a_ms || t->_sel_b_ms)) ||
                          _selected_cut_range_index() >= 0 || _selected_blur_range_index() >= 0;
    if (!selected)
        return false;
    // The view's mask is wiped only for a draft; cancelling a mere selection leaves it to the
    // preview update further down.
    if (draft) {
        s._pending_blur_mask_context = false;
        s._blur_clear_on_next_draw = false;
        try {
            if (view) {
                view->cancelActiveBlurStroke();
                view->clearBlurMask();
            }
        } catch (const std::exception &) {
        }
    }
    _clear_pending_blur_markers();
    try {
        if (t) {
            t->clearSelection();
            t->setSelectedCutIndex(-1);
            t->setSelectedBlurIndex(-1);
        }
    } catch (const std::exception &) {
    }
    // The lists must lose their rows as well as the timeline its indexes: the index lookups ask
    // the lists first, so a row left behind would make the next cancel find a selection again.
    quiet_row(w_.ui().list_ranges, -1);
    quiet_row(w_.ui().list_blur_ranges, -1);
    _update_blur_preview_visibility_for_ms();
    status(QStringLiteral("Timeline range selection cancelled."), 1500);
    return true;
}

} // namespace purlo
