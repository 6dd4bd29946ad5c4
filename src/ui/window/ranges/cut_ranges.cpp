// Cut ranges: the A and B selection markers, adding, removing and clearing cut
// ranges, the cut list with its selection and the per-video cut store.

#include "ui/window/ranges/range_editing.h"

#include "model/time_text.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"
#include "ui/window/ranges/ranges_internal.h"
#include "ui/window/shell/preview_player.h"

#include <QCheckBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <exception>

namespace purlo {

using namespace ranges_detail;

// Keeps the cut ranges in the window state and mirrors them to the list widget and the timeline.
// Editing commands stop a running range preview, change s.cut_ranges, call refresh_range_list to
// rebuild both views, and then store the result under the video path. List rows and range indices
// match because the refresh adds one row per range in order. Loading a video runs the same path
// backwards, from the store to the views.
RangeEditing::RangeEditing(MainWindow &w) : QObject(&w), w_(w) {}

QString RangeEditing::_video_store_key(const QString &path)
{
    return path;
}

void RangeEditing::status(const QString &text, int timeout_ms)
{
    w_.statusBar()->showMessage(text, timeout_ms);
}

// Signals are blocked during the change, so the list's selection handlers do not run. Callers that
// need the timeline to follow must update it themselves.
void RangeEditing::quiet_row(QListWidget *list, int row)
{
    if (!list)
        return;
    try {
        const QSignalBlocker blocker(list);
        list->setCurrentRow(row);
    } catch (const std::exception &) {
    }
}

bool RangeEditing::_export_busy() const
{
    return w_.state()._export_busy;
}

// Prefers the timeline's position and asks the player only when there is no timeline. The result
// is clamped to the media: position 10500 with duration 10000 gives 10000.
int RangeEditing::_current_timeline_marker_ms()
{
    CutTimeline *t = w_.ui().timeline;
    PreviewPlayer *player = w_.state().player;
    long long pos = 0;
    if (t)
        pos = t->position_ms;
    else if (player)
        pos = player->position();
    long long dur = t ? t->duration_ms : 0;
    // The duration can come from the player even when the position came from the timeline. If it
    // is still zero, the position gets no upper limit.
    if (dur <= 0 && player)
        dur = player->duration();
    if (dur < 0)
        dur = 0;
    if (dur > 0)
        pos = std::min(pos, dur);
    return int(std::max<long long>(0, pos));
}

void RangeEditing::mark_selection_start()
{
    WindowState &s = w_.state();
    if (s._export_busy) {
        status(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return;
    }
    if (s._reset_in_progress)
        return;
    // A timeline without a duration has no media to mark, so the marker is refused before its
    // position is read.
    CutTimeline *t = w_.ui().timeline;
    if (!t || t->duration_ms <= 0) {
        status(QStringLiteral("Load media first."), 2000);
        return;
    }
    t->setSelectionAnchorMs(_current_timeline_marker_ms(), true);
    status(QStringLiteral("Selection start marked."), 1500);
}

void RangeEditing::mark_selection_end()
{
    WindowState &s = w_.state();
    if (s._export_busy) {
        status(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return;
    }
    if (s._reset_in_progress)
        return;
    CutTimeline *t = w_.ui().timeline;
    if (!t || t->duration_ms <= 0) {
        status(QStringLiteral("Load media first."), 2000);
        return;
    }
    t->setSelectionEndMs(_current_timeline_marker_ms());
    status(QStringLiteral("Selection end marked."), 1500);
}

// Adds the timeline selection as a cut. The selection is cleared only after the range is in the
// model, and without a selection the user is told how to make one.
void RangeEditing::add_selected_range()
{
    WindowState &s = w_.state();
    if (s._export_busy)
        return;
    w_.playback()._stop_range_preview(true, QString());
    CutTimeline *t = w_.ui().timeline;
    const auto sel = t ? t->selectionSeconds() : std::nullopt;
    if (!sel) {
        w_.dialogs().information(
            &w_, QStringLiteral("No selection"),
            QStringLiteral(
                "Drag on the timeline, or press A and B to mark a range, then press C to add it."));
        return;
    }
    s.cut_ranges.push_back(Range(sel->first, sel->second));
    // Merging can change the number and order of ranges, so an earlier row number may no longer
    // fit. Passing -1 to the refresh leaves no row selected.
    s.cut_ranges = merge_ranges(s.cut_ranges);
    refresh_range_list(-1);
    t->clearSelection();
    _store_current_ranges();
    if (w_.ui().chk_keyframes && w_.ui().chk_keyframes->isChecked())
        status(QStringLiteral("Smart Cut range pending; will align on export."), 2000);
    else
        status(QStringLiteral("Range added."), 1500);
}

void RangeEditing::remove_selected_range()
{
    WindowState &s = w_.state();
    if (s._export_busy)
        return;
    w_.playback()._stop_range_preview(true, QString());
    const int row = w_.ui().list_ranges ? w_.ui().list_ranges->currentRow() : -1;
    if (row < 0)
        return;
    // A row past the end of the model erases nothing; the refresh below then rebuilds the list
    // from the model.
    if (row < int(s.cut_ranges.size()))
        s.cut_ranges.erase(s.cut_ranges.begin() + row);
    s.cut_ranges = merge_ranges(s.cut_ranges);
    refresh_range_list(-1);
    _store_current_ranges();
}

void RangeEditing::clear_ranges()
{
    WindowState &s = w_.state();
    if (s._export_busy)
        return;
    w_.playback()._stop_range_preview(true, QString());
    s.cut_ranges.clear();
    refresh_range_list(-1);
    _store_current_ranges();
}

// Normalises the model before showing it, so the rows, the timeline cuts and s.cut_ranges agree.
// Without a preferred row the earlier selection is kept if it still exists.
void RangeEditing::refresh_range_list(std::optional<int> preferred_row)
{
    WindowState &s = w_.state();
    QListWidget *list = w_.ui().list_ranges;
    s.cut_ranges = normalize_cut_ranges_list(as_variant(s.cut_ranges));
    if (!list)
        return;
    // Must be read before clear(), which loses the current row.
    const int prev_row = list->currentRow();
    list->clear();
    for (const Range &r : s.cut_ranges)
        list->addItem(ms_to_hms_ms(truncated_ms(r.start_s())) + QStringLiteral("  ->  ") +
                      ms_to_hms_ms(truncated_ms(r.end_s())));
    const int target = _resolved_range_list_row(prev_row, list->count(), preferred_row);
    quiet_row(list, target);
    if (CutTimeline *t = w_.ui().timeline) {
        t->setCuts(s.cut_ranges);
        // quiet_row sent no signal, so the timeline has to be told the selected index here.
        t->setSelectedCutIndex(list->currentRow());
    }
}

// An empty preferred_row means the previous row, while -1 asks for no selection. Previous row 2
// stays 2 in a list of three but becomes -1 in a list of two.
int RangeEditing::_resolved_range_list_row(int prev_row, int count,
                                           std::optional<int> preferred_row)
{
    const int candidate = preferred_row ? *preferred_row : prev_row;
    return candidate >= 0 && candidate < count ? candidate : -1;
}

// Keeps one kind of selection at a time: picking a cut drops the timeline selection and the
// selected mask range. A negative row only clears the cut highlight and leaves the others alone.
// The separate try blocks let later steps run when one throws.
void RangeEditing::_on_cut_range_selection_changed(int row)
{
    CutTimeline *t = w_.ui().timeline;
    try {
        if (t)
            t->setSelectedCutIndex(row);
    } catch (const std::exception &) {
    }
    if (row < 0)
        return;
    try {
        if (t)
            t->_clear_normal_selection(true);
    } catch (const std::exception &) {
    }
    QListWidget *blur_list = w_.ui().list_blur_ranges;
    // Deselected quietly so that this does not start the mask list's own handler; the timeline's
    // mask index is therefore reset separately below.
    if (blur_list && blur_list->currentRow() >= 0)
        quiet_row(blur_list, -1);
    try {
        if (t)
            t->setSelectedBlurIndex(-1);
    } catch (const std::exception &) {
    }
    _update_blur_preview_visibility_for_ms();
}

void RangeEditing::on_selection_changed(double, double) {}

void RangeEditing::_normalize_current_range_models()
{
    WindowState &s = w_.state();
    s.cut_ranges = normalize_cut_ranges_list(as_variant(s.cut_ranges));
    // Ranges and masks are matched by index, so they are normalised as pairs and replaced
    // together.
    BlurRangesWithMasks pairs = normalized_pairs(s.blur_ranges, s.blur_range_masks);
    s.blur_ranges = std::move(pairs.ranges);
    s.blur_range_masks = std::move(pairs.masks);
}

// Without a video path there is no key to store under, so the ranges then stay in the window state
// alone.
void RangeEditing::_store_current_ranges()
{
    WindowState &s = w_.state();
    if (!s.video_path || s.video_path->isEmpty())
        return;
    _normalize_current_range_models();
    s._ranges_by_video.insert(_video_store_key(*s.video_path), s.cut_ranges);
    _store_current_blur_state();
}

// A video with no stored entry yields an empty list, which also removes the previous video's cuts
// from the views.
void RangeEditing::_load_ranges_for_video(const QString &path)
{
    WindowState &s = w_.state();
    s.cut_ranges =
        normalize_cut_ranges_list(as_variant(s._ranges_by_video.value(_video_store_key(path))));
    refresh_range_list(-1);
    _load_blur_for_video(path);
}

// Returns the first range that contains the point, both ends included, or -1. For ranges 1 to 3
// and 3 to 5, point 3 gives index 0.
int RangeEditing::_range_index_for_point(const std::vector<Range> &ranges, double point_s)
{
    // Only NaN meets both conditions; infinities go on to the comparison below.
    if (!std::isfinite(point_s) && !std::isinf(point_s))
        return -1;
    for (size_t i = 0; i < ranges.size(); ++i) {
        double a = ranges[i].start_s();
        double b = ranges[i].end_s();
        // A reversed range is compared as if its ends were in order; the stored range is
        // unchanged.
        if (b < a)
            std::swap(a, b);
        if (a <= point_s && point_s <= b)
            return int(i);
    }
    return -1;
}

bool RangeEditing::_has_requested_blur_ranges(const std::vector<Range> &ranges)
{
    // What survives normalize_cut_ranges_list: a span of more than 1e-06 s.
    return std::any_of(ranges.begin(), ranges.end(),
                       [](const Range &r) { return r.end_s() - r.start_s() > RANGE_EPS_S; });
}

} // namespace purlo
