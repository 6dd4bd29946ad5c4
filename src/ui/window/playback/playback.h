#pragma once

// Playback and seeking: play and pause, Play Ranges, seeks and their throttle, frame steps, arrow
// holds, zoom and pan of the timeline, the position display.

#include <QObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QKeyEvent;
class QTimer;
class QVideoFrame;

namespace purlo {

class MainWindow;

class Playback : public QObject
{
    Q_OBJECT
public:
    explicit Playback(MainWindow &w);

    // A frame-paced seek still unanswered after this long counts as answered.
    static constexpr int kFramePacingAnswerMs = 1000;

public slots:
    void toggle_play();
    // The end of the media was reported for the seek to the end made before Play started again
    // from the start (the report comes late): the restart goes on. False for any other end.
    bool _take_late_end_after_restart();
    void play_selected_ranges();
    void seek_to_start();
    void seek_to_end();
    void jump_back();
    void jump_forward();
    void step_back_frame();
    void step_forward_frame();
    void on_seek_requested(int pos_ms);
    void on_scrub_state(bool active);
    void on_timeline_viewport_changed(int start_ms, int end_ms, bool zoomed);
    void _zoom_timeline(int direction);
    void _pan_timeline(int direction);
    bool _allow_marker_shortcuts();
    void _flush_seek();
    void _on_arrow_hold_tick();
    void _on_direct_paused_seek_fallback_timeout();
    void _on_video_frame_changed(const QVideoFrame &frame);
    void _start_arrow_hold(int key);
    void _stop_arrow_hold();
    void keyPressEvent(QKeyEvent *event);
    void keyReleaseEvent(QKeyEvent *event);

public:
    // Position, duration and labels.
    void on_position(qint64 pos_ms);
    void on_duration(qint64 dur_ms);
    void _update_timeline_end_label();
    void _set_position_label_ms(qint64 pos_ms);
    bool _blur_preview_tracks_playhead();

    // Seek machinery.
    void _queue_seek(qint64 pos_ms);
    void _drive_scrub_seek(bool force = false);
    void _seek_now(qint64 pos_ms);
    void _set_player_position_stable(qint64 target_ms, bool try_direct_paused_seek = false);
    void _arm_direct_paused_seek_fallback(qint64 target_ms);
    void _cancel_pending_direct_paused_seek_fallback();
    bool _start_preview_seek_prime(qint64 target_ms);
    void _finish_preview_seek_prime();

    // Play, cut skipping and Play Ranges.
    std::vector<std::pair<qint64, qint64>> _normalized_preview_ranges_ms();
    std::optional<qint64> _defined_cut_skip_target_ms(qint64 pos_ms);
    bool _skip_defined_cut_during_playback(qint64 pos_ms);
    void _advance_range_preview(qint64 pos_ms);
    void _stop_range_preview(bool pause = false, const QString &status_text = QString(),
                             int timeout_ms = 2000);

    // Arrow hold.
    void _drive_arrow_hold_seek();
    // Where the arrow keys want the player: the hold's target, or after the
    // release the last target while the player has not reached it.
    std::optional<qint64> _key_seek_target_ms() const;

    // Subtitle overlay.
    QString _subtitle_text_for_time(double t_s);
    void _set_subtitle_for_ms(qint64 pos_ms);

    // Jumps and frame steps.
    int _jump_ms();
    void _step_frames(int frame_delta, bool sync_ui = true, bool use_hold_target = false);

private:
    // Guarded player reads: the fallback value when there is no player or it fails.
    qint64 player_position(qint64 on_failure = 0) const;
    qint64 player_duration() const;
    bool player_playing() const;
    // The frame step and the half-step tolerance of paced seeks.
    int half_step_tolerance() const;
    // Seeks are paced by frames unless the sink is missing or the source has no video.
    bool frame_pacing() const;
    void show_status(const QString &text, int timeout_ms);
    // Where the next frame step starts: the last step's target while the
    // player has not been sent elsewhere, so that quick taps each count even
    // when the player still reports the position before them; else a paced
    // target still on its way.
    qint64 step_base_ms() const;
    void forget_step_target()
    {
        step_target_ms_.reset();
        settle_ms_.reset();
    }
    // The player answered the key seek in flight (a frame, or a position
    // report where frames do not pace) at `position_ms`.
    void key_seek_answered(qint64 position_ms);
    // A seek is in flight (a key seek, a direct paused seek waiting for its
    // frame, the decoder's priming) or the player would hold a seek now.
    bool seek_busy() const;
    // Hands `target_ms` to the key road: sent at once when nothing is in
    // flight, else by the answer of the seek in flight.
    void pace_seek(qint64 target_ms);
    // Where the next jump starts: the paced target, else the player.
    qint64 jump_base_ms() const;

    MainWindow &w_;
    // Frame-paced scrub and hold seeks without an answer are released by these.
    QTimer *scrub_answer_timer_ = nullptr;
    QTimer *hold_answer_timer_ = nullptr;
    // Retries the key road while the player settles after a pause.
    QTimer *settle_wait_timer_ = nullptr;
    bool advancing_range_preview_ = false;
    // The last frame step's target and the source it was for.
    std::optional<qint64> step_target_ms_;
    QString step_target_source_;
    bool stepping_ = false;
    // A released hold's target the player has still to reach: the seek in
    // flight is followed by one to it, so no tap is lost and none waits.
    std::optional<qint64> settle_ms_;
    // When Play at the end last sent the player back to the start.
    std::optional<double> restarted_from_end_at_;
    void restart_from_start();
    // Ends a paused seek's silent run (its sound back as it was) for Play; its target, or none
    // when none ran.
    std::optional<qint64> end_prime_for_play();
    // The last target a key seek sent to the player.
    std::optional<qint64> key_sent_ms_;
    // The cue list identity the overlay cache was last used with.
    qint64 cache_cues_id_seen_ = 0;
};

} // namespace purlo
