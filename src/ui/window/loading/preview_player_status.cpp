/*
 * Connects the preview player to the window and turns its media status into the loading and ready
 * flags. Player and audio output are replaced as a pair: the new ones are made first, then the old
 * ones are unhooked and retired, then the new ones are stored, bound to the view and wired. Each
 * status change ends by giving the load queue a chance to go on.
 */
#include "ui/window/loading/media_loading.h"

#include "services/app_log.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"

#include <QBrush>
#include <QGraphicsVideoItem>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace purlo {

void MediaLoading::_ensure_preview_audio_output()
{
    PreviewAudioOutput *audio = w_.state().audio;
    if (!audio)
        return;
    // Each step has its own try block, so a device that refuses one setting still gets the others.
    try {
        audio->useDefaultDevice();
    } catch (...) {
    }
    try {
        audio->setMuted(false);
    } catch (...) {
    }
    try {
        audio->setVolume(1.0f);
    } catch (...) {
    }
}

// The view's picture item once it is made; till then the player makes it
// when it first needs it, so the media backend starts no earlier.
void MediaLoading::_bind_preview_video_output(PreviewPlayer *player)
{
    VideoGraphicsView *view = w_.state().video_view;
    if (!player || !view)
        return;
    if (QGraphicsVideoItem *item = view->video_item.made()) {
        player->setVideoOutput(item);
        return;
    }
    // The maker may run long after this call, so it holds a guarded pointer and returns null if
    // the view has been destroyed by then.
    QPointer<VideoGraphicsView> guard(view);
    player->setVideoOutputMaker([guard]() -> QObject * {
        return guard ? static_cast<QGraphicsVideoItem *>(guard->video_item) : nullptr;
    });
}

void MediaLoading::_wire_media_player_signals(PreviewPlayer *player)
{
    // Without an argument the current player is wired, which lets the method serve as a slot with
    // no parameters.
    PreviewPlayer *target = player ? player : w_.state().player;
    if (!target)
        return;
    Playback *playback = &w_.playback();
    connect(target, &PreviewPlayer::positionChanged, playback, &Playback::on_position);
    connect(target, &PreviewPlayer::durationChanged, playback, &Playback::on_duration);
    connect(target, &PreviewPlayer::mediaStatusChanged, this, &MediaLoading::on_media_status);
    // The empty preview's hint asks for a file; once one is in, it has said
    // its piece, and the preview is dark around (or instead of) the picture.
    QLabel *hint = w_.state().lbl_drop_hint;
    QPointer<VideoGraphicsView> view = w_.state().video_view;
    const auto follow = [hint, view](const QUrl &source) {
        if (hint)
            hint->setVisible(source.isEmpty());
        if (view)
            view->setBackgroundBrush(source.isEmpty() ? QBrush() : QBrush(Qt::black));
    };
    // Called once by hand, since sourceChanged reports only later changes and the hint and
    // background must fit the present source.
    follow(target->source());
    connect(target, &PreviewPlayer::sourceChanged, this, follow);
}

void MediaLoading::_disconnect_media_player_signals(PreviewPlayer *player)
{
    if (!player)
        return;
    Playback *playback = &w_.playback();
    // Each pair by itself; one that is not connected is simply skipped.
    disconnect(player, &PreviewPlayer::positionChanged, playback, &Playback::on_position);
    disconnect(player, &PreviewPlayer::durationChanged, playback, &Playback::on_duration);
    disconnect(player, &PreviewPlayer::mediaStatusChanged, this, &MediaLoading::on_media_status);
}

bool MediaLoading::_recreate_media_player_backend()
{
    WindowState &s = w_.state();
    PreviewPlayer *old_player = s.player;
    PreviewAudioOutput *old_audio = s.audio;
    PreviewPlayer *new_player = nullptr;
    PreviewAudioOutput *new_audio = nullptr;
    // Both new objects must exist before the old pair is touched, so a failure here returns false
    // and leaves the current preview in place.
    try {
        new_player = w_.seams().make_player(&w_);
        new_audio = w_.seams().make_audio(&w_);
        if (!new_player || !new_audio)
            throw std::runtime_error("The preview player could not be created.");
        new_player->setAudioOutput(new_audio);
    } catch (const std::exception &e) {
        log_exception(e);
        // Either pointer may still be null at this point, and deleting null does nothing.
        delete new_player;
        delete new_audio;
        return false;
    }
    // Comes before the stop and the empty source below, so the status changes they cause do not
    // reach on_media_status and reset flags meant for the new player.
    _disconnect_media_player_signals(old_player);
    if (old_player) {
        // Each teardown step is tried by itself, so one that throws does not keep the later ones,
        // above all deleteLater, from running.
        auto quietly = [](auto step) {
            try {
                step();
            } catch (...) {
            }
        };
        quietly([&] { old_player->stop(); });
        quietly([&] { old_player->setSource(QUrl()); });
        quietly([&] { old_player->setVideoOutput(nullptr); });
        quietly([&] { old_player->setAudioOutput(nullptr); });
        quietly([&] { old_player->deleteLater(); });
    }
    if (old_audio) {
        try {
            old_audio->deleteLater();
        } catch (...) {
        }
    }
    s.player = new_player;
    s.audio = new_audio;
    // Works on the audio output in the state, so the new one has to be stored first.
    _ensure_preview_audio_output();
    // From here on a failure is only reported through the return value: the new player stays in
    // place even when the result is false.
    bool ready = true;
    try {
        if (!s.video_view)
            throw std::runtime_error("The video view has no video item.");
        _bind_preview_video_output(new_player);
    } catch (const std::exception &e) {
        log_exception(e);
        ready = false;
    }
    try {
        _wire_media_player_signals(new_player);
    } catch (const std::exception &e) {
        log_exception(e);
        ready = false;
    }
    return ready;
}

void MediaLoading::on_media_status(QMediaPlayer::MediaStatus status)
{
    WindowState &s = w_.state();
    switch (status) {
    case QMediaPlayer::LoadingMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::StalledMedia:
        // Buffering or stalling in media that was already ready is a pause in playback, not a
        // load, so the flag stays false then.
        s._loading_media = !s._media_ready;
        break;
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::EndOfMedia:
    case QMediaPlayer::InvalidMedia:
    case QMediaPlayer::NoMedia:
        s._loading_media = false;
        // The call comes second in the condition, so it is made only for an end of media. A late
        // end skips the rewind below but still marks the media as ready.
        if (status == QMediaPlayer::EndOfMedia && w_.playback()._take_late_end_after_restart()) {
            // Play at the end has started again from the start: this end is the one before.
        } else if (status == QMediaPlayer::EndOfMedia) {
            if (s._range_preview_active)
                w_.playback()._stop_range_preview(
                    false, QStringLiteral("Finished selected range playback."), 2500);
            // Priming done before the end no longer holds, so all four fields go back to their
            // starting values together.
            s._preview_decoder_primed = false;
            s._preview_prime_inflight = false;
            s._preview_prime_target_ms.reset();
            s._preview_prime_prev_muted.reset();
            qint64 dur_ms = 0;
            try {
                dur_ms = s.player ? s.player->duration() : 0;
            } catch (...) {
                dur_ms = 0;
            }
            if (dur_ms > 0) {
                try {
                    // Steps back just inside the media: a duration of 10000 ms gives position
                    // 9999, and a duration of 1 ms gives 0.
                    w_.playback()._set_player_position_stable(std::max<qint64>(0, dur_ms - 1));
                } catch (...) {
                }
            }
        }
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::EndOfMedia) {
            s._media_ready = true;
            _ensure_preview_audio_output();
            if (s._pending_preview_audio_track_apply || (s.video_path && !s.video_path->isEmpty()))
                QTimer::singleShot(0, this,
                                   [this] { _apply_selected_audio_track_to_player_preview(); });
        } else {
            // Reached for invalid media and for no media; a waiting audio track change is dropped
            // because there is nothing to apply it to.
            s._media_ready = false;
            s._pending_preview_audio_track_apply = false;
            s._preview_decoder_primed = false;
            s._preview_prime_inflight = false;
            s._preview_prime_target_ms.reset();
            s._preview_prime_prev_muted.reset();
        }
        break;
    default:
        break;
    }
    _update_loading_overlay();
    _update_export_button_state();
    // Has to come last, because the queue decides by the loading flags that were settled above.
    _maybe_process_pending_switch();
}

} // namespace purlo
