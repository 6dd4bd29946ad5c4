/*
 * The base player part puts off making the video output until it is needed and times how long ago
 * playback was left. The scripted player decodes nothing: requests such as play and seek are
 * recorded and change its fields, while loading results, errors and reported positions come from
 * the script calls. Both report through media player signals. A seek may first block its caller,
 * then is answered at once or by a timer, and outside playback it may send a frame to the sink.
 */
#include "ui/window/shell/preview_player.h"

#include <QGraphicsVideoItem>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cstring>
#include <utility>

namespace purlo {

void PreviewPlayer::_make_pending_video_output() const
{
    if (!video_output_maker_)
        return;
    // The maker is emptied before it runs, so a call that comes back here while the output is
    // being made finds nothing to do and no second output is made.
    const std::function<QObject *()> make = std::exchange(video_output_maker_, {});
    const_cast<PreviewPlayer *>(this)->setVideoOutput(make());
}

// Restarts the settle time; pause and stop call it only when they leave the playing state.
void PreviewPlayer::_left_playing()
{
    left_playing_.start();
}

bool PreviewPlayer::isSettling() const
{
    // A settle time of zero or less turns this off, and playing again ends it early. With 200 ms,
    // a player paused 150 ms ago is settling and one paused 200 ms ago is not.
    const int settle_ms = pauseSettleMs();
    return settle_ms > 0 && left_playing_.isValid() && left_playing_.elapsed() < settle_ms &&
           playbackState() != QMediaPlayer::PlayingState;
}

// --- Scripted player.

void ScriptedPreviewPlayer::setSource(const QUrl &source)
{
    sources.append(source);
    source_ = source;
    // These resets send no signal of their own; listeners hear only of the new source and status,
    // and finishLoading later supplies the rest.
    position_ = 0;
    duration_ = 0;
    seekable_ = false;
    state_ = QMediaPlayer::StoppedState;
    status_ = source.isEmpty() ? QMediaPlayer::NoMedia : QMediaPlayer::LoadingMedia;
    emit sourceChanged(source);
    emit mediaStatusChanged(status_);
}

void ScriptedPreviewPlayer::play()
{
    ++play_calls;
    if (state_ == QMediaPlayer::PlayingState)
        return;
    state_ = QMediaPlayer::PlayingState;
    emit playbackStateChanged(state_);
}

void ScriptedPreviewPlayer::pause()
{
    ++pause_calls;
    if (state_ == QMediaPlayer::PausedState)
        return;
    if (state_ == QMediaPlayer::PlayingState)
        _left_playing();
    state_ = QMediaPlayer::PausedState;
    emit playbackStateChanged(state_);
}

void ScriptedPreviewPlayer::stop()
{
    ++stop_calls;
    if (state_ == QMediaPlayer::StoppedState)
        return;
    if (state_ == QMediaPlayer::PlayingState)
        _left_playing();
    // State and position are both set before the first signal, so a listener to the state change
    // already reads position 0.
    state_ = QMediaPlayer::StoppedState;
    position_ = 0;
    emit playbackStateChanged(state_);
    emit positionChanged(position_);
    // The sink is cleared with an empty frame.
    if (QVideoSink *target = sink())
        target->setVideoFrame(QVideoFrame());
}

void ScriptedPreviewPlayer::setPosition(qint64 position_ms)
{
    seeks.append(position_ms);
    // Holds the calling thread, without running its event loop, until the settle time is over, and
    // adds the wait to held_caller_ms.
    if (isSettling()) {
        QElapsedTimer held;
        held.start();
        while (isSettling())
            QThread::msleep(1);
        held_caller_ms += held.elapsed();
    }
    if (seek_answer_delay_ms > 0) {
        most_seeks_running = std::max(most_seeks_running, ++seeks_running_);
        // A seek made while an earlier one is unanswered waits out the earlier deadline: with a 50
        // ms delay, a second seek 20 ms after the first sleeps for about 30 ms.
        if (seek_blocks_while_busy && !busy_until_.hasExpired()) {
            QElapsedTimer held;
            held.start();
            QThread::msleep(quint64(std::max<qint64>(0, busy_until_.remainingTime())));
            held_caller_ms += held.elapsed();
        }
        busy_until_.setRemainingTime(seek_answer_delay_ms);
        QTimer::singleShot(seek_answer_delay_ms, this, [this, position_ms] {
            --seeks_running_;
            answerSeek(position_ms);
        });
        return;
    }
    answerSeek(position_ms);
}

void ScriptedPreviewPlayer::answerSeek(qint64 position_ms)
{
    // The upper bound holds only once a duration is known: 5000 becomes 3000 in a 3000 ms video
    // but stays 5000 while the duration is 0.
    const qint64 clamped =
        duration_ > 0 ? qBound<qint64>(0, position_ms, duration_) : qMax<qint64>(0, position_ms);
    const bool changed = clamped != position_;
    position_ = clamped;
    if (report_position_on_seek && changed)
        emit positionChanged(position_);
    // A seek that lands exactly on the end gives no frame, and a negative delay turns these frames
    // off.
    if (state_ != QMediaPlayer::PlayingState && has_video_ && paused_seek_frame_delay_ms >= 0 &&
        !(duration_ > 0 && clamped == duration_)) {
        QTimer::singleShot(paused_seek_frame_delay_ms, this, [this] {
            // The state is asked again because playback may have begun during the delay; a frame
            // counts only if a sink was there to take it.
            if (state_ != QMediaPlayer::PlayingState && emitFrame())
                ++seek_frames;
        });
    }
}

void ScriptedPreviewPlayer::setActiveAudioTrack(int index)
{
    if (index == active_audio_track_)
        return;
    active_audio_track_ = index;
    emit activeTracksChanged();
}

void ScriptedPreviewPlayer::finishLoading(qint64 duration_ms, bool has_video, bool has_audio)
{
    has_video_ = has_video;
    has_audio_ = has_audio;
    emit hasVideoChanged(has_video);
    emit hasAudioChanged(has_audio);
    // Duration, seekability and tracks are set before the status turns to loaded, so a listener to
    // that status can already read them.
    scriptDuration(duration_ms);
    seekable_ = true;
    emit seekableChanged(true);
    emit tracksChanged();
    scriptMediaStatus(QMediaPlayer::LoadedMedia);
}

void ScriptedPreviewPlayer::scriptDuration(qint64 duration_ms)
{
    duration_ = duration_ms;
    emit durationChanged(duration_ms);
}

void ScriptedPreviewPlayer::scriptMediaStatus(QMediaPlayer::MediaStatus status)
{
    status_ = status;
    emit mediaStatusChanged(status);
}

// Unlike an answered seek, the position is neither clamped nor compared: the signal goes out even
// for the same value.
void ScriptedPreviewPlayer::scriptPosition(qint64 position_ms)
{
    position_ = position_ms;
    emit positionChanged(position_ms);
}

void ScriptedPreviewPlayer::scriptError(QMediaPlayer::Error error, const QString &text)
{
    error_ = error;
    error_string_ = text;
    emit errorOccurred(error, text);
}

void ScriptedPreviewPlayer::scriptAudioTracks(const QList<QMediaMetaData> &tracks)
{
    audio_tracks_ = tracks;
    emit tracksChanged();
}

void ScriptedPreviewPlayer::setVideoOutput(QObject *output)
{
    // A maker still waiting is dropped; otherwise the next request for the output would run it and
    // replace this one.
    setVideoOutputMaker({});
    video_output_ = output;
}

QObject *ScriptedPreviewPlayer::videoOutput() const
{
    _make_pending_video_output();
    return video_output_;
}

QVideoSink *ScriptedPreviewPlayer::sink() const
{
    // The output may be a graphics video item, which has its own sink, or a sink itself; with
    // anything else the result is null.
    _make_pending_video_output();
    if (auto *item = qobject_cast<QGraphicsVideoItem *>(video_output_.data()))
        return item->videoSink();
    return qobject_cast<QVideoSink *>(video_output_.data());
}

bool ScriptedPreviewPlayer::emitFrame(int width, int height)
{
    QVideoSink *target = sink();
    if (!target)
        return false;
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_BGRA8888));
    // Each byte of the plane, alpha included, becomes 0x80. If mapping fails, the frame is still
    // sent, unfilled.
    if (frame.map(QVideoFrame::WriteOnly)) {
        std::memset(frame.bits(0), 0x80, size_t(frame.mappedBytes(0)));
        frame.unmap();
    }
    // Frame times are in microseconds, positions in milliseconds: 1500 becomes 1500000.
    frame.setStartTime(position_ * 1000);
    target->setVideoFrame(frame);
    return true;
}

} // namespace purlo
