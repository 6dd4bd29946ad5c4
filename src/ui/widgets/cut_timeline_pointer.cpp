// Pointer handling: presses seek, select and arm drags; moves draw drafts and
// drag handles; releases report the outcome; the wheel zooms and pans.

#include "ui/widgets/cut_timeline.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace purlo {

namespace {

// Turns mouse and wheel events into seeks, selections, draft markers and range edits. A press
// either waits as a badge click or goes to _press_on_track, which arms a handle drag in the
// _active_handle fields or remembers a plain press in _press_pos and _press_ms. Moves look at
// these states in that order: badge, handle drag, plain press. The release reads the same states,
// closes the scrub, reports the result and clears what was armed. Much of the code depends on
// these states excluding one another.
int manhattan(const QPoint &a, const QPoint &b)
{
    return (a - b).manhattanLength();
}

// Draft pairs live in the marker fields instead of a range list, so their drag carries index -1
// and may start with just one bound set.
bool is_draft_pair(CutTimeline::DragKind kind)
{
    return kind == CutTimeline::DragKind::Selection || kind == CutTimeline::DragKind::BlurSelection;
}

// A handle or move drag has what it needs: a draft pair one bound, a range both.
bool handle_drag_armed(const CutTimeline &t)
{
    // Callers dereference kind and side as soon as this function answers true, so both must be
    // present.
    if (!t._active_handle_drag_kind || !t._active_handle_drag_side)
        return false;
    if (is_draft_pair(*t._active_handle_drag_kind))
        return t._active_handle_start_ms || t._active_handle_end_ms;
    return t._active_handle_start_ms && t._active_handle_end_ms;
}

} // namespace

// Stores the pointer's x held within 0 and the width, but takes the time from the raw x. It
// requests no repaint itself.
void CutTimeline::hover_update(const QPoint &pos)
{
    _hover_x = std::max(0, std::min(pos.x(), width()));
    _hover_ms = _x_to_ms(pos.x());
}

void CutTimeline::mousePressEvent(QMouseEvent *event)
{
    if (duration_ms <= 0)
        return;
    const QPoint pos = event->position().toPoint();
    hover_update(pos);
    // The hover values above are refreshed for whichever button was pressed; seeking and editing
    // belong to the left one.
    if (event->button() != Qt::LeftButton)
        return;
    _pending_badge_press.reset();

    // Badges of neighbouring ranges stack down across the track band: a press
    // on one is the badge's click only when it is released where it began; a
    // press that moves is a press on the band below it.
    if (_selection_enabled) {
        // A badge press is only noted here. No seek is sent and no scrub opens until the pointer
        // moves far enough or the button is released. The second test skips a badge whose range
        // can no longer be resolved.
        if (const auto label = _compact_range_label_hit_test(pos);
            label && _selected_range_ms(label->first, label->second)) {
            _pending_badge_press = PendingBadgePress{label->first, label->second, pos};
            event->accept();
            return;
        }
    }
    _press_on_track(pos);
}

// Tries the targets from most to least specific: handles of the selected range, blur markers, the
// body between them, selection markers, then the bare track. The first match returns, so changing
// the order changes which target wins where they overlap.
void CutTimeline::_press_on_track(const QPoint &pos)
{
    const bool edit_enabled = _selection_enabled;
    if (edit_enabled) {
        // A handle drag and a draft gesture must not be live together. Without this reset, a
        // remembered press could start a draft from an old anchor once the handle state is gone.
        auto reset_draft_gesture = [this] {
            _dragging = false;
            _dragging_draft_kind.reset();
            _press_pos.reset();
            _press_ms.reset();
        };
        if (const auto hit = _selected_handle_hit_test(pos)) {
            if (const auto rr = _selected_range_ms(hit->kind, hit->index)) {
                reset_draft_gesture();
                _active_handle_drag_kind = hit->kind;
                _active_handle_drag_index = hit->index;
                _active_handle_drag_side = hit->side;
                _active_handle_start_ms = rr->first;
                _active_handle_end_ms = rr->second;
                _update_handle_cursor(pos);
                // Seeks to the edge that was grabbed and not to the pointer: taking the end handle
                // of 2000 to 5000 seeks to 5000, even if the press landed a few pixels off.
                const int target = hit->side == DragSide::Start ? rr->first : rr->second;
                emit seekRequested(std::max(0, target));
                emit_scrub_state(true);
                update();
                return;
            }
        }
        auto start_marker_drag = [&](DragKind kind, DragSide side, std::optional<int> start,
                                     std::optional<int> end) {
            reset_draft_gesture();
            _active_handle_drag_kind = kind;
            _active_handle_drag_index = -1;
            _active_handle_drag_side = side;
            _active_handle_start_ms = start;
            _active_handle_end_ms = end;
            const std::optional<int> target = side == DragSide::Start ? start : end;
            _update_handle_cursor(pos);
            // A pair may hold a single mark, so the grabbed bound can be empty; then the scrub
            // opens without a seek.
            if (target)
                emit seekRequested(std::max(0, *target));
            emit_scrub_state(true);
            update();
        };
        if (const auto side = _blur_marker_hit_test(pos)) {
            start_marker_drag(DragKind::BlurSelection, *side, _blur_mark_start_ms,
                              _blur_mark_end_ms);
            return;
        }
        if (_range_body_hit_test_ms(pos, _blur_mark_start_ms, _blur_mark_end_ms)) {
            // Both marks are dereferenced here, which relies on the body hit test answering true
            // only when both are set.
            _start_range_move_drag(DragKind::BlurSelection, -1, *_blur_mark_start_ms,
                                   *_blur_mark_end_ms, pos);
            return;
        }
        if (const auto side = _selection_marker_hit_test(pos)) {
            start_marker_drag(DragKind::Selection, *side, _sel_a_ms, _sel_b_ms);
            return;
        }
    }

    // Remembers where and when the press happened. Later moves measure the drag threshold from the
    // position and anchor a new draft at the time.
    _press_pos = pos;
    _press_ms = _x_to_ms(pos.x());
    _dragging_draft_kind.reset();

    // While a blur mark is set, a press on the bare track just seeks. Returning here leaves the
    // selected cut and blur ranges as they are.
    if (edit_enabled && (_blur_mark_start_ms || _blur_mark_end_ms)) {
        emit seekRequested(*_press_ms);
        emit_scrub_state(true);
        return;
    }

    if (edit_enabled) {
        // The range lists are searched in seconds, so a press at 2500 ms looks up 2.5.
        const double t_s = *_press_ms / 1000.0;
        const int cut_hit = _range_index_at_seconds(cut_ranges, t_s);
        const int blur_hit = _range_index_at_seconds(blur_ranges, t_s);
        // A press outside the ranges drops the selection, and each signal is sent only if that
        // kind really was selected.
        if (cut_hit < 0 && blur_hit < 0) {
            if (_selected_cut_index != -1) {
                setSelectedCutIndex(-1);
                emit cutRangeSelected(-1);
            }
            if (_selected_blur_index != -1) {
                setSelectedBlurIndex(-1);
                emit blurRangeSelected(-1);
            }
        } else {
            // Where a cut and a blur overlap, the blur wins unless that very cut is already
            // selected. With cut 0 and blur 1 under the pointer, blur 1 is chosen when no cut is
            // selected, and cut 0 stays chosen when it was selected before.
            const bool choose_blur =
                (blur_hit >= 0 && cut_hit < 0) ||
                (blur_hit >= 0 && cut_hit >= 0 && _selected_cut_index != cut_hit);
            if (!choose_blur) {
                // Both indices are set before either signal goes out, so a slot that reads them
                // back sees the finished selection and not a mix of old and new.
                setSelectedCutIndex(cut_hit);
                setSelectedBlurIndex(-1);
                emit cutRangeSelected(cut_hit);
                emit blurRangeSelected(-1);
            } else {
                setSelectedBlurIndex(blur_hit);
                setSelectedCutIndex(-1);
                emit blurRangeSelected(blur_hit);
                emit cutRangeSelected(-1);
                const auto rr = _selected_range_ms(DragKind::Blur, blur_hit);
                // A press on the body of the blur just selected arms a move drag, and the return
                // skips the seek and scrub signals below.
                if (rr && _range_body_hit_test_ms(pos, rr->first, rr->second)) {
                    _start_range_move_drag(DragKind::Blur, blur_hit, rr->first, rr->second, pos);
                    return;
                }
            }
        }
    }

    emit seekRequested(*_press_ms);
    emit_scrub_state(true);
}

void CutTimeline::mouseMoveEvent(QMouseEvent *event)
{
    if (duration_ms <= 0)
        return;
    const QPoint pos = event->position().toPoint();
    const int hover_x = std::max(0, std::min(pos.x(), width()));
    const int hover_ms = _x_to_ms(pos.x());
    // An empty hover value compares unequal to any number, so the first move after entering always
    // repaints. The time can change while x stays the same, for instance after the view shifts;
    // the zoom anchor is then kept.
    if (hover_x != _hover_x || hover_ms != _hover_ms) {
        if (hover_x != _hover_x)
            _clear_zoom_anchor();
        _hover_x = hover_x;
        _hover_ms = hover_ms;
        update();
    }

    // Once the pointer leaves the threshold, the press is replayed on the track at its original
    // point. The code then falls through, so this same move already acts on whatever the replay
    // armed.
    if (_pending_badge_press) {
        if (manhattan(pos, _pending_badge_press->pos) < _drag_threshold_px)
            return;
        const QPoint press_pos = _pending_badge_press->pos;
        _pending_badge_press.reset();
        _press_on_track(press_pos);
    }

    if (_selection_enabled && handle_drag_armed(*this)) {
        const int cur_ms = _snap_handle_ms(_x_to_ms(pos.x()));
        const DragKind drag_kind = *_active_handle_drag_kind;
        const DragSide side = *_active_handle_drag_side;
        // Keeps at least 1 ms between the edges of a range when the frame step is 0.
        const int min_sep_ms = std::max(1, _frame_step_ms);
        int target_ms = cur_ms;

        if (side == DragSide::Move) {
            if (!_active_move_press_ms || !_active_move_origin_start_ms ||
                !_active_move_origin_end_ms)
                return;
            if (!_active_move_started) {
                // Small movements just refresh the cursor, so a click on a range's body does not
                // nudge it.
                if (!_active_move_press_pos ||
                    manhattan(pos, *_active_move_press_pos) < _drag_threshold_px) {
                    _update_handle_cursor(pos);
                    return;
                }
                _active_move_started = true;
            }
            const int origin_start = *_active_move_origin_start_ms;
            const int origin_end = *_active_move_origin_end_ms;
            // Shifts both bounds by one delta to keep the length. For 2000 to 5000 in media of
            // 6000, a pull of +3000 is cut to +1000 and gives 3000 to 6000, while -3000 is cut to
            // -2000 and gives 0 to 3000. Working from the origin values avoids adding up rounding
            // from move to move.
            int delta_ms = cur_ms - *_active_move_press_ms;
            if (duration_ms > 0)
                delta_ms = std::min(delta_ms, duration_ms - origin_end);
            // The lower limit last: a range longer than the media stays at 0.
            delta_ms = std::max(-origin_start, delta_ms);
            const int start_ms = origin_start + delta_ms;
            const int end_ms = origin_end + delta_ms;
            _active_handle_start_ms = start_ms;
            _active_handle_end_ms = end_ms;
            // A blur draft is written through at once, while a range from the list keeps its new
            // bounds in the active handle fields until release.
            if (drag_kind == DragKind::BlurSelection) {
                _blur_mark_start_ms = start_ms;
                _blur_mark_end_ms = end_ms;
                _emit_blur_markers_changed();
            }
            target_ms = start_ms;
        } else if (is_draft_pair(drag_kind)) {
            std::optional<int> &start = _active_handle_start_ms;
            std::optional<int> &end = _active_handle_end_ms;
            // With one mark set, that mark becomes the anchor and the pointer supplies the other.
            // From a start of 4000, moving to 6000 gives 4000 to 6000 and hands the drag to the
            // end; moving to 3000 gives 3000 to 4000 and stays on the start.
            if (side == DragSide::Start && !end) {
                const int anchor = *start;
                start = std::min(anchor, cur_ms);
                end = std::max(anchor, cur_ms);
                _active_handle_drag_side = cur_ms >= anchor ? DragSide::End : DragSide::Start;
            } else if (side == DragSide::End && !start) {
                const int anchor = *end;
                start = std::min(anchor, cur_ms);
                end = std::max(anchor, cur_ms);
                _active_handle_drag_side = cur_ms <= anchor ? DragSide::Start : DragSide::End;
            } else if (side == DragSide::Start) {
                // Dragging one mark past the other swaps their roles and keeps the pair ordered.
                // With 2000 to 5000, pulling the start to 5600 gives 5000 to 5600, and the drag
                // carries on as an end drag.
                if (cur_ms <= *end) {
                    start = cur_ms;
                } else {
                    start = *end;
                    end = cur_ms;
                    _active_handle_drag_side = DragSide::End;
                }
            } else {
                if (cur_ms >= *start) {
                    end = cur_ms;
                } else {
                    end = *start;
                    start = cur_ms;
                    _active_handle_drag_side = DragSide::Start;
                }
            }
            // Copies the working bounds back to the fields that are painted, then notifies, so
            // listeners find the new values in place.
            if (drag_kind == DragKind::BlurSelection) {
                _blur_mark_start_ms = start;
                _blur_mark_end_ms = end;
                _emit_blur_markers_changed();
            } else {
                _sel_a_ms = start;
                _sel_b_ms = end;
                _emit_selection_changed();
            }
            target_ms = cur_ms;
        } else if (drag_kind == DragKind::Blur) {
            const int start_ms = *_active_handle_start_ms;
            const int end_ms = *_active_handle_end_ms;
            if (side == DragSide::Start) {
                // The edges of a blur range may pass each other but keep the minimum distance.
                // With 2000 to 5000, a step of 40 and longer media, pulling the start to 4980
                // flips the range to 5000 to 5040 and makes it an end drag.
                if (cur_ms <= end_ms - min_sep_ms) {
                    _active_handle_start_ms = std::max(0, cur_ms);
                } else if (std::min(duration_ms, std::max(end_ms + min_sep_ms, cur_ms)) > end_ms) {
                    _active_handle_start_ms = end_ms;
                    _active_handle_end_ms =
                        std::min(duration_ms, std::max(end_ms + min_sep_ms, cur_ms));
                    _active_handle_drag_side = DragSide::End;
                } else {
                    // The end sits on the media's end: passing would leave no length.
                    _active_handle_start_ms = std::max(0, end_ms - min_sep_ms);
                }
            } else {
                // Mirror case for the end: with a start of 2000 and a step of 40, pulling the end
                // to 2020 gives 1960 to 2000 and turns the drag into a start drag.
                if (cur_ms >= start_ms + min_sep_ms) {
                    _active_handle_end_ms = std::min(duration_ms, cur_ms);
                } else if (std::max(0, std::min(start_ms - min_sep_ms, cur_ms)) < start_ms) {
                    _active_handle_end_ms = start_ms;
                    _active_handle_start_ms = std::max(0, std::min(start_ms - min_sep_ms, cur_ms));
                    _active_handle_drag_side = DragSide::Start;
                } else {
                    // The start sits on 0: passing would leave no length.
                    _active_handle_end_ms = std::min(duration_ms, start_ms + min_sep_ms);
                }
            }
            target_ms = cur_ms;
        } else {
            const int start_ms = *_active_handle_start_ms;
            const int end_ms = *_active_handle_end_ms;
            if (side == DragSide::Start) {
                // Cut edges stop short of each other instead of swapping. With 2000 to 5000 and a
                // step of 40, a start pulled to 5500 rests at 4960, and the seek follows the
                // resting edge, not the pointer.
                const int max_start_ms = std::max(0, end_ms - min_sep_ms);
                _active_handle_start_ms = std::max(0, std::min(cur_ms, max_start_ms));
                target_ms = *_active_handle_start_ms;
            } else {
                int end = std::max(start_ms + min_sep_ms, cur_ms);
                if (duration_ms > 0)
                    end = std::min(end, duration_ms);
                _active_handle_end_ms = end;
                target_ms = end;
            }
        }
        _update_handle_cursor(pos);
        update();
        emit seekRequested(std::max(0, target_ms));
        return;
    }

    _update_handle_cursor(pos);
    // Without a remembered press the move is plain hovering, already dealt with above.
    if (!_press_pos || !_press_ms)
        return;

    // With editing off, dragging simply scrubs: each move seeks, with neither threshold nor draft.
    if (!_selection_enabled) {
        emit seekRequested(_x_to_ms(pos.x()));
        return;
    }

    if (!_dragging) {
        if (manhattan(pos, *_press_pos) < _drag_threshold_px)
            return;
        _dragging = true;
        // The kind of draft is fixed when the drag begins, so a change of mode halfway does not
        // make the later moves write to the other pair of markers.
        _dragging_draft_kind =
            _draft_range_mode == QLatin1String("mask") ? DraftKind::Mask : DraftKind::Cut;
        const int anchor_ms = _snap_ms(*_press_ms);
        const int cur_ms = _snap_ms(_x_to_ms(pos.x()));
        if (_dragging_draft_kind == DraftKind::Mask) {
            _blur_mark_start_ms = std::min(anchor_ms, cur_ms);
            _blur_mark_end_ms = std::max(anchor_ms, cur_ms);
            _emit_blur_markers_changed();
        } else {
            // A cut draft keeps its direction: the anchor stays in _sel_a_ms and the pointer in
            // _sel_b_ms, even when the drag runs leftwards. The mask pair above is sorted on each
            // move instead.
            _sel_a_ms = anchor_ms;
            _sel_b_ms = cur_ms;
        }
        update();
        return;
    }

    // The marker takes the snapped time while the seek at the end sends the unsnapped one, so the
    // preview follows the pointer between snap points.
    const int cur_ms = _x_to_ms(pos.x());
    const int snapped_ms = _snap_ms(cur_ms);
    const bool mask = _dragging_draft_kind == DraftKind::Mask;
    if (mask) {
        const int anchor_ms = _snap_ms(*_press_ms);
        _blur_mark_start_ms = std::min(anchor_ms, snapped_ms);
        _blur_mark_end_ms = std::max(anchor_ms, snapped_ms);
        _emit_blur_markers_changed();
    } else {
        _sel_b_ms = snapped_ms;
    }
    update();
    if (!mask) {
        if (const auto sel = selectionSeconds())
            emit selectionChanged(sel->first, sel->second);
    }
    emit seekRequested(cur_ms);
}

void CutTimeline::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    // A press whose state was reset under it (lost media, export lock, cleared
    // draft) still ends the scrub it started, and reports nothing else.
    auto close_orphan_scrub = [this] {
        if (scrub_open_)
            emit_scrub_state(false);
    };
    if (duration_ms <= 0) {
        close_orphan_scrub();
        return;
    }

    // The field is emptied before the badge is acted on, so code run by the activation finds no
    // press still pending.
    if (const auto badge = std::exchange(_pending_badge_press, std::nullopt)) {
        if (_selection_enabled)
            _activate_compact_range_label(badge->kind, badge->index);
        return;
    }

    // Unlike the move handler, this does not ask whether editing is enabled, so a drag armed
    // before it was switched off still ends its scrub.
    if (handle_drag_armed(*this)) {
        // Copied out first, because slots run by the signals below may change the drag state.
        const DragKind kind = *_active_handle_drag_kind;
        const DragSide side = *_active_handle_drag_side;
        const int idx = _active_handle_drag_index;
        const bool move_was_started = side == DragSide::Move && _active_move_started;

        // A lone mark that was pressed and not dragged into a pair has no range to report, so the
        // release just seeks to it.
        if (is_draft_pair(kind) && (!_active_handle_start_ms || !_active_handle_end_ms)) {
            emit_scrub_state(false);
            const int target_ms =
                _active_handle_start_ms ? *_active_handle_start_ms : *_active_handle_end_ms;
            emit seekRequested(std::max(0, target_ms));
            _clear_active_handle_drag();
            _update_handle_cursor(pos);
            update();
            return;
        }

        const int start_ms = *_active_handle_start_ms;
        const int end_ms = *_active_handle_end_ms;
        int target_ms = start_ms;
        // The final seek goes to the edge that was dragged, or to the start after a real move. A
        // press on the body that never passed the threshold seeks to the pressed time, like a
        // click on the track.
        if (side == DragSide::End)
            target_ms = end_ms;
        else if (side == DragSide::Move && !move_was_started)
            target_ms = _active_move_press_ms.value_or(start_ms);

        _press_pos.reset();
        _press_ms.reset();
        _dragging = false;
        _dragging_draft_kind.reset();
        // The scrub is closed before the edit and the final seek are sent, so listeners receive
        // both with scrubbing already over.
        emit_scrub_state(false);

        // An edit the window could not turn into a range (no length) is not sent.
        const bool has_length = end_ms > start_ms;
        switch (kind) {
        case DragKind::Cut:
            if (has_length)
                emit cutRangeEdited(idx, start_ms / 1000.0, end_ms / 1000.0);
            break;
        case DragKind::Blur:
            // A press on a blur's body without a move has both bounds but changed nothing, so no
            // edit is sent.
            if (has_length && (side != DragSide::Move || move_was_started))
                emit blurRangeEdited(idx, start_ms / 1000.0, end_ms / 1000.0);
            break;
        case DragKind::Selection:
            _sel_a_ms = start_ms;
            _sel_b_ms = end_ms;
            _emit_selection_changed();
            break;
        case DragKind::BlurSelection:
            _blur_mark_start_ms = std::min(start_ms, end_ms);
            _blur_mark_end_ms = std::max(start_ms, end_ms);
            _emit_blur_markers_changed();
            break;
        }
        emit seekRequested(std::max(0, target_ms));
        _clear_active_handle_drag();
        _update_handle_cursor(pos);
        update();
        return;
    }

    if (!_press_ms) {
        close_orphan_scrub();
        return;
    }

    int release_ms = *_press_ms;
    const bool simple_click_release =
        _press_pos && manhattan(pos, *_press_pos) < _drag_threshold_px;
    const bool was_draft = _dragging;

    // With editing off the release point itself is sought. An active draft takes its last bound
    // from the release as well, since the pointer may have moved after the last move event.
    if (!_selection_enabled) {
        release_ms = _x_to_ms(pos.x());
    } else if (_dragging) {
        release_ms = _snap_ms(_x_to_ms(pos.x()));
        const bool mask = _dragging_draft_kind == DraftKind::Mask;
        if (mask) {
            const int anchor_ms = _snap_ms(*_press_ms);
            _blur_mark_start_ms = std::min(anchor_ms, release_ms);
            _blur_mark_end_ms = std::max(anchor_ms, release_ms);
            _emit_blur_markers_changed();
        } else {
            _sel_b_ms = release_ms;
        }
        _dragging = false;
        update();
        if (mask) {
            // A mask draft ends by seeking to its later mark, a cut draft to the mark under the
            // pointer. Dragging from 5000 back to 3000 thus seeks to 5000 for a mask and to 3000
            // for a cut.
            release_ms = _blur_mark_end_ms.value_or(*_press_ms);
        } else {
            if (const auto sel = selectionSeconds())
                emit selectionChanged(sel->first, sel->second);
            release_ms = _sel_b_ms.value_or(*_press_ms);
        }
    }

    _press_pos.reset();
    _press_ms.reset();
    _dragging_draft_kind.reset();
    emit_scrub_state(false);
    // The press already sought this spot, so a plain click ends without a second seek. The draft
    // test matters when a drag returns to its starting point: that one still seeks.
    if (simple_click_release && !was_draft)
        return;
    emit seekRequested(std::max(0, release_ms));
}

void CutTimeline::wheelEvent(QWheelEvent *event)
{
    if (duration_ms <= 0) {
        QWidget::wheelEvent(event);
        return;
    }
    const int delta_y = event->angleDelta().y();
    // A purely horizontal scroll has no vertical part and is left to the base class.
    if (delta_y == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (event->modifiers().testFlag(Qt::ShiftModifier)) {
        // Panning shifts the times under the pointer, so an anchor kept from earlier zooming would
        // no longer fit.
        _clear_zoom_anchor();
        panVisibleWindow(delta_y > 0 ? -1 : 1, 0.35);
    } else {
        const int center_ms = _zoom_anchor_for_x(pos.x());
        if (delta_y > 0)
            zoomIn(center_ms);
        else
            zoomOut(center_ms);
    }
    // After zooming or panning the same x stands for another time, so the hover values are worked
    // out again.
    hover_update(pos);
    event->accept();
}

void CutTimeline::leaveEvent(QEvent *event)
{
    // Repaints only if a hover label could have been showing. The remembered label place is
    // dropped too, so the next hover starts fresh.
    if (_hover_x || _hover_ms) {
        _hover_x.reset();
        _hover_ms.reset();
        _hover_label_drag_rect.reset();
        _clear_zoom_anchor();
        update();
    }
    // During a handle drag the pointer may leave the widget, and the drag cursor should stay until
    // release.
    if (!_active_handle_drag_kind)
        unsetCursor();
    QWidget::leaveEvent(event);
}

} // namespace purlo
