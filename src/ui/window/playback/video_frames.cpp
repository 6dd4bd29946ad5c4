// Decoded frames: they complete direct paused seeks, feed the mask effect preview a still picture
// and pace scrub and arrow-hold seeks.

#include "ui/window/playback/playback.h"

#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/preview_player.h"

#include <QImage>
#include <QTimer>
#include <QVideoFrame>

#include <algorithm>
#include <cstdlib>

namespace purlo {

// Handles each decoded frame in a fixed order: first it settles a pending paused seek, then it may
// hand a still image to the view, and last it releases the next scrub or key seek. Seek flags and
// capture times are shared through the window state. The frame counts as the answer to a seek, so
// the early returns decide which kind of seek it answers.
void Playback::_on_video_frame_changed(const QVideoFrame &frame)
{
    // A stop sends an empty frame: no picture was decoded.
    if (!frame.isValid())
        return;
    WindowState &s = w_.state();
    s._preview_decoder_primed = true;

    if (s._pending_direct_paused_seek_target_ms) {
        const qint64 target = *s._pending_direct_paused_seek_target_ms;
        const qint64 position = player_position(target);
        const int step = s._frame_step_ms > 0 ? s._frame_step_ms : 1;
        // One frame step of error is accepted: with a step of 33 ms and a target of 5000,
        // positions 4967 to 5033 cancel the fallback.
        if (std::llabs(position - target) <= std::max(1, step))
            _cancel_pending_direct_paused_seek_fallback();
    }

    // A failure while capturing must not stop the seek handling below, or the next seek would stay
    // blocked.
    try {
        VideoGraphicsView *view = s.video_view;
        const bool needs = view && view->needsPreviewFrameImage();
        if (needs) {
            bool capture = true;
            const bool holding = s._arrow_hold_key && (*s._arrow_hold_key == Qt::Key_Left ||
                                                       *s._arrow_hold_key == Qt::Key_Right);
            const double now = w_.now_s();
            // Only plain playback is throttled; paused, scrubbed and arrow-held frames are
            // captured each time.
            if (player_playing() && !s._scrubbing && !holding) {
                const double elapsed = (now - s._last_preview_frame_capture_at) * 1000.0;
                capture = elapsed >= s._preview_frame_capture_interval_ms;
            }
            if (capture) {
                const QImage image = frame.toImage();
                if (!image.isNull()) {
                    view->setPreviewFrameImage(image);
                    // Stamped only after a successful conversion, so a failed one does not delay
                    // the next try.
                    s._last_preview_frame_capture_at = now;
                }
            }
        } else {
            s._last_preview_frame_capture_at = 0.0;
        }
    } catch (...) {
    }

    if (s._preview_prime_inflight)
        return;

    if (s._scrubbing) {
        s._scrub_seek_inflight = false;
        scrub_answer_timer_->stop();
        const qint64 position = player_position(0);
        // The pointer has moved on since this seek was sent. The zero timer starts the next seek
        // after this handler has returned.
        if (s._pending_seek_ms &&
            std::llabs(*s._pending_seek_ms - position) > half_step_tolerance())
            QTimer::singleShot(0, this, [this] { _drive_scrub_seek(); });
        return;
    }

    // A frame answers the key seek in flight, also after the key's release.
    const bool holding = s._arrow_hold_key && (*s._arrow_hold_key == Qt::Key_Left ||
                                               *s._arrow_hold_key == Qt::Key_Right);
    if (!holding && !s._arrow_hold_seek_inflight && !_key_seek_target_ms())
        return;
    const qint64 position = player_position(0);
    if (holding)
        _set_subtitle_for_ms(position);
    key_seek_answered(position);
}

} // namespace purlo
