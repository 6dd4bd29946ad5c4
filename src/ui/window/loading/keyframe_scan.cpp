/*
 * Ends a Smart Cut keyframe scan, by result, failure or cancellation, and carries the outcome into
 * the window state, the timeline and the cut ranges. A result counts only while its token equals
 * the one in the state. For the current video, the result handlers first drop the loading flag and
 * refresh the controls, then use the pending request and clear it, and last let a waiting export
 * and the load queue go on. The keyframe list and the path it belongs to are set together and
 * cleared together.
 */
#include "ui/window/loading/media_loading.h"

#include "model/keyframe_snap.h"
#include "runtime/path_identity.h"
#include "services/app_log.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/keyframe_scan_worker.h"
#include "ui/window/export_control/export_control.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"

#include <QCheckBox>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace purlo {

namespace {

// Clears the options of one scan request as a set, so none of them carries over to the next scan.
// The flag for a waiting export is not part of the set; callers deal with it themselves.
void reset_pending_request(WindowState &s)
{
    s._pending_keyframe_for.reset();
    s._pending_keyframe_enable_snap = false;
    s._pending_keyframe_snap_mode.reset();
    s._pending_keyframe_warn = false;
}

// Worker lists can come out of order (a time just past the duration before
// the appended duration, a negative time without one); the snap functions
// bisect, so the list is kept sorted, unique and from 0.0 on.
std::vector<double> clean_keyframes(const std::vector<double> &keyframes)
{
    std::vector<double> out;
    out.reserve(keyframes.size() + 1);
    // NaN has to go before the sort, because it has no place in the ordering that std::sort relies
    // on.
    for (double t : keyframes)
        if (std::isfinite(t) && t >= 0.0)
            out.push_back(t);
    // Added even for an empty input, so the result holds at least one entry: {5.0, -0.1, 2.5, 5.0}
    // becomes {0.0, 2.5, 5.0}.
    out.push_back(0.0);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace

void MediaLoading::_cancel_keyframe_scan()
{
    WindowState &s = w_.state();
    if (!s._loading_keyframes)
        return;
    // An exception from the worker is only logged, so the state below is still put in order.
    if (s._keyframe_worker) {
        try {
            s._keyframe_worker->cancel();
        } catch (const std::exception &e) {
            log_exception(e);
        }
    }
    // Makes a late result stale: if the scan ran under token 7, the state now holds 8 and both
    // result handlers return at their first check.
    ++s._keyframe_token;
    s._loading_keyframes = false;
    // Reads the loading flag, so it has to follow the line that clears it.
    _set_open_video_enabled();
    reset_pending_request(s);
    _update_loading_overlay();
    if (s._kf_status_timer && s._kf_status_timer->isActive())
        s._kf_status_timer->stop();
    _update_export_button_state();
}

void MediaLoading::on_keyframe_scan_done(int token, const QString &path,
                                         const std::vector<double> &keyframes)
{
    WindowState &s = w_.state();
    if (token != s._keyframe_token)
        return;
    s._loading_keyframes = false;
    _set_open_video_enabled();
    if (s._kf_status_timer && s._kf_status_timer->isActive())
        s._kf_status_timer->stop();
    _update_loading_overlay();
    _update_export_button_state();

    // The video can change while the token stays valid, so the paths are compared too, by identity
    // key and not by spelling.
    if (path.isEmpty() || !s.video_path ||
        _path_identity_key(path) != _path_identity_key(*s.video_path)) {
        reset_pending_request(s);
        if (!s._batch_export_active && s._export_busy && !s.worker && !s.thread) {
            // A waiting export gave up its media: nothing resumes, so neither
            // lock may stay behind.
            s._pending_export_after_keyframes = false;
            set_export_busy(false);
        }
        _maybe_process_pending_switch();
        return;
    }
    // An empty list has to be caught here: clean_keyframes would turn it into {0.0}, which looks
    // like a successful scan.
    if (keyframes.empty())
        _handle_keyframe_scan_failure(QStringLiteral("No Smart Cut keyframes found."),
                                      s._pending_keyframe_warn);
    else
        _apply_keyframes_ready(path, keyframes, s._pending_keyframe_enable_snap,
                               s._pending_keyframe_snap_mode);
    // Must stay below the calls above: the snap mode is passed to _apply_keyframes_ready by
    // reference and would be empty if the request were cleared first.
    reset_pending_request(s);
    if (s._pending_export_after_keyframes) {
        // Cleared before the timer is set, so one wait resumes one export. The zero timer starts
        // it from the event loop, after this handler has returned.
        s._pending_export_after_keyframes = false;
        QTimer::singleShot(0, this, [this] { w_.exportControl()._start_export_after_keyframes(); });
    }
    _maybe_process_pending_switch();
}

void MediaLoading::on_keyframe_scan_fail(int token, const QString &err)
{
    WindowState &s = w_.state();
    if (token != s._keyframe_token)
        return;
    s._loading_keyframes = false;
    _set_open_video_enabled();
    if (s._kf_status_timer && s._kf_status_timer->isActive())
        s._kf_status_timer->stop();
    _update_loading_overlay();
    _update_export_button_state();

    const QString msg = err.isEmpty() ? QStringLiteral("Failed to load Smart Cut keyframes.") : err;
    const QString lower = msg.toLower();
    // Matches either the exact prefix or, in any letter case, a text with both "timed out" and
    // "ffprobe"; "Timed out" alone is an ordinary failure.
    const bool timed_out =
        msg.startsWith(QStringLiteral("KEYFRAME_TIMEOUT")) ||
        (lower.contains(QStringLiteral("timed out")) && lower.contains(QStringLiteral("ffprobe")));
    QString dialog_text;
    if (timed_out && s.video_path && !s.video_path->isEmpty()) {
        // From now on on_keyframe_mode_changed refuses Smart Cut for this path;
        // _apply_keyframes_ready removes the entry when a scan of the same path succeeds.
        s._keyframe_blocked_for.insert(*s.video_path);
        const QString text = QStringLiteral(
            "Smart Cut keyframe scan timed out for this file.\nSmart Cut will be disabled for this "
            "file and the export will continue.");
        _handle_keyframe_scan_failure(text, false);
        dialog_text = text;
    } else {
        // Passes false for the warning because this method shows the dialog itself, once, after
        // the keyframe state has been cleared.
        _handle_keyframe_scan_failure(msg, false);
        if (s._pending_keyframe_warn || s._pending_export_after_keyframes)
            dialog_text = msg;
    }
    if (!dialog_text.isEmpty())
        w_.dialogs().warning(&w_, QStringLiteral("Smart Cut"), dialog_text);
    reset_pending_request(s);
    // A failed scan does not stop a waiting export; it resumes just as after a successful one.
    if (s._pending_export_after_keyframes) {
        s._pending_export_after_keyframes = false;
        QTimer::singleShot(0, this, [this] { w_.exportControl()._start_export_after_keyframes(); });
    }
    _maybe_process_pending_switch();
}

void MediaLoading::_apply_keyframes_ready(const QString &path,
                                          const std::vector<double> &keyframes, bool enable_snap,
                                          const std::optional<QString> &snap_mode)
{
    WindowState &s = w_.state();
    s._keyframe_blocked_for.remove(path);
    s._keyframes_s = clean_keyframes(keyframes);
    s._keyframes_for = path;
    if (w_.ui().timeline)
        w_.ui().timeline->setKeyframes(s._keyframes_s);
    // The box may have been unticked during the scan. The keyframes are then still stored, but
    // snapping and the cut ranges stay untouched.
    const bool smart_cut = w_.ui().chk_keyframes && w_.ui().chk_keyframes->isChecked();
    // The count is that of the cleaned list, so scanned times 2.0, 4.0 and 6.0 are reported as 4
    // because of the added 0.0.
    if (smart_cut || s._pending_export_after_keyframes)
        _show_load_notice(
            QStringLiteral("Smart Cut keyframes loaded: %1").arg(s._keyframes_s.size()), 2000);
    if (smart_cut && enable_snap && w_.ui().timeline)
        w_.ui().timeline->setKeyframeSnapEnabled(true);
    if (smart_cut && snap_mode && !snap_mode->isEmpty()) {
        if (*snap_mode == QStringLiteral("nearest"))
            s.cut_ranges = snap_ranges_to_keyframes(s.cut_ranges, s._keyframes_s);
        else if (*snap_mode == QStringLiteral("bounds"))
            s.cut_ranges = snap_ranges_to_keyframe_bounds(s.cut_ranges, s._keyframes_s);
        w_.ranges().refresh_range_list();
    }
}

void MediaLoading::_handle_keyframe_scan_failure(const QString &msg, bool warn)
{
    WindowState &s = w_.state();
    s._keyframes_s.clear();
    s._keyframes_for.reset();
    if (w_.ui().timeline) {
        w_.ui().timeline->setKeyframes({});
        w_.ui().timeline->setKeyframeSnapEnabled(false);
    }
    w_.statusBar()->showMessage(msg, 4000);
    if (warn)
        w_.dialogs().warning(&w_, QStringLiteral("Smart Cut"), msg);
    // Unticked last, so whatever reacts to the toggle finds the old keyframes already gone.
    if (w_.ui().chk_keyframes && w_.ui().chk_keyframes->isChecked())
        w_.ui().chk_keyframes->setChecked(false);
}

void MediaLoading::on_keyframe_mode_changed(bool enabled)
{
    WindowState &s = w_.state();
    if (enabled && s.video_path && s._keyframe_blocked_for.contains(*s.video_path)) {
        w_.dialogs().warning(&w_, QStringLiteral("Smart Cut"),
                             QStringLiteral("Smart Cut keyframe scan previously timed out for this "
                                            "file.\nSmart Cut will be disabled for this file."));
        if (w_.ui().chk_keyframes)
            w_.ui().chk_keyframes->setChecked(false);
        return;
    }
    if (enabled) {
        // Switching the mode on leaves timeline snapping off and moves no range; a finished scan
        // that asked for snapping turns it on later.
        if (w_.ui().timeline)
            w_.ui().timeline->setKeyframeSnapEnabled(false);
        w_.statusBar()->showMessage(
            QStringLiteral("Smart Cut enabled. Ranges will be aligned on export."), 2000);
        return;
    }
    if (w_.ui().timeline) {
        w_.ui().timeline->setKeyframeSnapEnabled(false);
        w_.ui().timeline->setKeyframes({});
    }
    s._keyframes_s.clear();
    s._keyframes_for.reset();
}

void MediaLoading::_refresh_keyframe_status()
{
    // Runs first so that a scan whose thread has ended is not announced as still in progress.
    _ensure_loading_state_consistency();
    if (w_.state()._loading_keyframes)
        _show_load_notice(QStringLiteral("Smart Cut keyframe scan in progress..."));
}

} // namespace purlo
