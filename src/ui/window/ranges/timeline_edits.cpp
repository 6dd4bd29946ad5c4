// Range edits dragged on the timeline, and Delete of the selected ranges.

#include "ui/window/ranges/range_editing.h"

#include "model/python_semantics.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/ranges_internal.h"

#include <QListWidget>

#include <algorithm>
#include <exception>
#include <set>
#include <tuple>

namespace purlo {

using namespace ranges_detail;

namespace {

// The edit's bounds in order, or none when the edit is to be ignored.
std::optional<std::pair<double, double>> edit_bounds(bool busy, int index, size_t count,
                                                     double start_s, double end_s)
{
    // The index comes from the timeline, so it is checked against the list before use.
    if (busy || index < 0 || index >= int(count))
        return std::nullopt;
    // A bound dragged past the other one swaps with it, so 5 to 3 becomes 3 to 5. A result of half
    // a millisecond or less is ignored.
    const double start = std::min(start_s, end_s);
    const double end = std::max(start_s, end_s);
    if (end - start <= 0.0005)
        return std::nullopt;
    return std::make_pair(start, end);
}

// Highest row first, so that erasing one row leaves the indexes still to come unchanged: with rows
// 5 and 2, erasing 5 doesn't move 2. The set also removes duplicates, and no list gives no rows.
std::vector<int> selected_rows_descending(const QListWidget *list)
{
    std::set<int, std::greater<int>> rows;
    if (list)
        for (const QModelIndex &index : list->selectionModel()->selectedIndexes())
            if (index.isValid())
                rows.insert(index.row());
    return {rows.begin(), rows.end()};
}

// Keeps the order and uniqueness that the erasing loops depend on. A negative row, meaning no
// selection, is ignored.
void add_row(std::vector<int> &rows, int row)
{
    if (row >= 0 && std::find(rows.begin(), rows.end(), row) == rows.end()) {
        rows.push_back(row);
        std::sort(rows.begin(), rows.end(), std::greater<int>());
    }
}

QString counted(int n, const char *noun)
{
    return QString::number(n) + QLatin1String(noun) + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

void RangeEditing::_on_timeline_cut_range_edited(int index, double start_s, double end_s)
{
    WindowState &s = w_.state();
    const auto bounds = edit_bounds(s._export_busy, index, s.cut_ranges.size(), start_s, end_s);
    if (!bounds)
        return;
    w_.playback()._stop_range_preview(true, QString());
    const auto [start, end] = *bounds;
    s.cut_ranges[size_t(index)] = Range(start, end);
    // Merging can move the edited range or fuse it with a neighbour, so its index no longer
    // identifies it, but its midpoint does. A range dragged to 2 to 4 that merges with 3.5 to 6 is
    // found again as the row of 2 to 6 that holds 3.
    const double midpoint = (start + end) * 0.5;
    s.cut_ranges = merge_ranges(s.cut_ranges);
    const int new_idx = _range_index_for_point(s.cut_ranges, midpoint);
    refresh_range_list(new_idx);
    QListWidget *list = w_.ui().list_ranges;
    if (list && new_idx >= 0 && new_idx < list->count()) {
        quiet_row(list, new_idx);
        _on_cut_range_selection_changed(new_idx);
    }
    _store_current_ranges();
}

// Unlike cuts, mask ranges that merely overlap stay separate, because each has its own payload.
// Only ranges with the same bounds are joined, and their payloads with them.
void RangeEditing::_on_timeline_blur_range_edited(int index, double start_s, double end_s)
{
    WindowState &s = w_.state();
    const auto bounds = edit_bounds(s._export_busy, index, s.blur_ranges.size(), start_s, end_s);
    if (!bounds)
        return;
    w_.playback()._stop_range_preview(true, QString());
    const auto [start, end] = *bounds;
    const QList<QVariantMap> masks = payload_list(s.blur_range_masks, int(s.blur_ranges.size()));
    // Carries a range, its payload and its former row through the sort as one unit.
    struct Entry
    {
        int old_index;
        Range range;
        QVariantMap payload;
    };
    std::vector<Entry> entries;
    for (int i = 0; i < int(s.blur_ranges.size()); ++i)
        entries.push_back(
            {i, i == index ? Range(start, end) : s.blur_ranges[size_t(i)], masks.value(i)});
    // The old index breaks ties, so equal ranges keep their former order and their payloads merge
    // in that order.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return std::make_tuple(a.range.start_s(), a.range.end_s(), a.old_index) <
               std::make_tuple(b.range.start_s(), b.range.end_s(), b.old_index);
    });
    // Ranges with the same bounds fold as the mask model always does: the
    // edited range lands in the row that keeps them.
    std::vector<Range> ranges;
    QList<QVariantMap> payloads;
    int new_idx = -1;
    for (const Entry &e : entries) {
        // After sorting, comparing with the last kept row is enough. With rows 1 to 2 and 3 to 4,
        // dragging the first onto 3 to 4 leaves one row holding both payloads.
        if (!ranges.empty() && same_bounds(ranges.back(), e.range.start_s(), e.range.end_s())) {
            payloads.back() = merge_blur_mask_payloads(payloads.back(), e.payload);
        } else {
            ranges.push_back(e.range);
            payloads.append(e.payload);
        }
        // Checked after the entry was added or folded, so the last row is the one that holds the
        // edited range in either case.
        if (e.old_index == index)
            new_idx = int(ranges.size()) - 1;
    }
    s.blur_ranges = std::move(ranges);
    s.blur_range_masks = std::move(payloads);
    refresh_blur_range_list(new_idx);
    QListWidget *list = w_.ui().list_blur_ranges;
    if (list && new_idx >= 0 && new_idx < list->count()) {
        quiet_row(list, new_idx);
        _on_blur_range_selection_changed(new_idx);
    }
    _store_current_blur_state();
    _update_blur_preview_visibility_for_ms();
    status(_timeline_mask_range_status(py::round_to_int(start * 1000.0),
                                       py::round_to_int(end * 1000.0)),
           1800);
}

// Deletes selected cuts and masks in one go, taking the rows selected in each list widget plus the
// single index each selection getter reports.
void RangeEditing::delete_selected_timeline_range()
{
    WindowState &s = w_.state();
    if (s._export_busy)
        return;
    std::vector<int> cut_rows;
    std::vector<int> mask_rows;
    // Each list is read in its own try, so a failure in one still lets the other's rows be
    // deleted.
    try {
        cut_rows = selected_rows_descending(w_.ui().list_ranges);
    } catch (const std::exception &) {
    }
    try {
        mask_rows = selected_rows_descending(w_.ui().list_blur_ranges);
    } catch (const std::exception &) {
    }
    add_row(cut_rows, _selected_cut_range_index());
    add_row(mask_rows, _selected_blur_range_index());

    int removed_masks = 0;
    int removed_cuts = 0;
    if (!mask_rows.empty()) {
        for (int row : mask_rows) {
            // Rows come from the widgets and are checked against the model, which may hold fewer.
            if (row < 0 || row >= int(s.blur_ranges.size()))
                continue;
            s.blur_ranges.erase(s.blur_ranges.begin() + row);
            // The payload goes with its range to keep later rows paired; the payload list may be
            // shorter than the range list.
            if (row < s.blur_range_masks.size())
                s.blur_range_masks.removeAt(row);
            ++removed_masks;
        }
        refresh_blur_range_list(-1);
        // The drawn mask may belong to a range just deleted, so it is cleared before the state is
        // stored and the preview updated.
        if (s.video_view)
            s.video_view->clearBlurMask();
        s._pending_blur_mask_context = false;
        _store_current_blur_state();
        _update_blur_preview_visibility_for_ms();
    }
    if (!cut_rows.empty()) {
        for (int row : cut_rows) {
            if (row < 0 || row >= int(s.cut_ranges.size()))
                continue;
            s.cut_ranges.erase(s.cut_ranges.begin() + row);
            ++removed_cuts;
        }
        refresh_range_list(-1);
        // Stored at once, as every other cut edit is.
        _store_current_ranges();
    }
    // Also reached when rows were selected but none of them matched a range.
    if (removed_cuts + removed_masks == 0) {
        status(QStringLiteral("Select cut or mask range(s) first."), 2000);
        return;
    }
    QStringList parts;
    if (removed_cuts > 0)
        parts << counted(removed_cuts, " cut range");
    if (removed_masks > 0)
        parts << counted(removed_masks, " mask range");
    status(QStringLiteral("Deleted ") + parts.join(QStringLiteral(" and ")) + QStringLiteral("."),
           1800);
}

} // namespace purlo
