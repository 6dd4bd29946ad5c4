#include "ui/window/shell/preview_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QGraphicsVideoItem>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef Q_OS_WIN
#include <QDir>

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace purlo {

#ifdef Q_OS_WIN
namespace {

// Wine's Media Foundation (8.0) opens file:///C:/x as the path "/C:/x" and
// fails; a byte stream over the file, opened here, plays there.
bool file_urls_unreadable_by_media_foundation()
{
    static const bool wine = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}

// The file opened for reading as Media Foundation opens one itself, sharing
// delete too (QFile does not), so the user can still rename or move the file
// the preview shows. Null when it cannot be opened.
QFile *open_shared_for_reading(const QString &path, QObject *parent)
{
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE handle =
        ::CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    // The descriptor owns the handle from here; closing it closes both.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return nullptr;
    }
    auto *file = new QFile(parent);
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        delete file;
        return nullptr;
    }
    return file;
}

} // namespace
#endif

void PreviewPlayer::_make_pending_video_output() const
{
    if (!video_output_maker_)
        return;
    const std::function<QObject *()> make = std::exchange(video_output_maker_, {});
    const_cast<PreviewPlayer *>(this)->setVideoOutput(make());
}

void PreviewPlayer::_left_playing()
{
    left_playing_.start();
}

bool PreviewPlayer::isSettling() const
{
    const int settle_ms = pauseSettleMs();
    return settle_ms > 0 && left_playing_.isValid() && left_playing_.elapsed() < settle_ms &&
           playbackState() != QMediaPlayer::PlayingState;
}

// --- Real audio output.

QtPreviewAudioOutput::QtPreviewAudioOutput(QObject *parent) : PreviewAudioOutput(parent) {}

QAudioOutput *QtPreviewAudioOutput::qtAudioOutput() const
{
    if (!audio_) {
        // Made on the system's default device.
        audio_ = new QAudioOutput(const_cast<QtPreviewAudioOutput *>(this));
        audio_->setMuted(muted_);
        audio_->setVolume(volume_);
    }
    return audio_;
}

bool QtPreviewAudioOutput::isMuted() const
{
    return audio_ ? audio_->isMuted() : muted_;
}
void QtPreviewAudioOutput::setMuted(bool muted)
{
    muted_ = muted;
    if (audio_)
        audio_->setMuted(muted);
}
float QtPreviewAudioOutput::volume() const
{
    return audio_ ? audio_->volume() : volume_;
}
void QtPreviewAudioOutput::setVolume(float volume)
{
    volume_ = volume;
    if (audio_)
        audio_->setVolume(volume);
}

void QtPreviewAudioOutput::useDefaultDevice()
{
    if (audio_)
        audio_->setDevice(QMediaDevices::defaultAudioOutput());
}

// --- Real player.

QtPreviewPlayer::QtPreviewPlayer(QObject *parent) : PreviewPlayer(parent)
{
    track_timer_ = new QTimer(this);
    track_timer_->setSingleShot(true);
    connect(track_timer_, &QTimer::timeout, this, &QtPreviewPlayer::_replay_after_track_change);
    track_run_timer_ = new QTimer(this);
    track_run_timer_->setSingleShot(true);
    connect(track_run_timer_, &QTimer::timeout, this, &QtPreviewPlayer::_end_track_run);
}

QMediaPlayer *QtPreviewPlayer::_made() const
{
    if (player_)
        return player_;
    auto *self = const_cast<QtPreviewPlayer *>(this);
    _make_pending_video_output();
    player_ = new QMediaPlayer(self);
    connect(player_, &QMediaPlayer::positionChanged, self, &PreviewPlayer::positionChanged);
    connect(player_, &QMediaPlayer::durationChanged, self, &PreviewPlayer::durationChanged);
    connect(player_, &QMediaPlayer::playbackStateChanged, self, &QtPreviewPlayer::_on_state);
    connect(player_, &QMediaPlayer::mediaStatusChanged, self, &PreviewPlayer::mediaStatusChanged);
    connect(player_, &QMediaPlayer::errorOccurred, self, &PreviewPlayer::errorOccurred);
    connect(player_, &QMediaPlayer::sourceChanged, self, &PreviewPlayer::sourceChanged);
    connect(player_, &QMediaPlayer::tracksChanged, self, &PreviewPlayer::tracksChanged);
    connect(player_, &QMediaPlayer::activeTracksChanged, self, &PreviewPlayer::activeTracksChanged);
    connect(player_, &QMediaPlayer::seekableChanged, self, &PreviewPlayer::seekableChanged);
    connect(player_, &QMediaPlayer::hasVideoChanged, self, &PreviewPlayer::hasVideoChanged);
    connect(player_, &QMediaPlayer::hasAudioChanged, self, &PreviewPlayer::hasAudioChanged);
    if (audio_)
        player_->setAudioOutput(audio_->qtAudioOutput());
    if (video_output_)
        player_->setVideoOutput(video_output_.data());
    if (rate_ != 1.0)
        player_->setPlaybackRate(rate_);
    return player_;
}

void QtPreviewPlayer::setAudioOutput(PreviewAudioOutput *output)
{
    audio_ = output;
    if (player_)
        player_->setAudioOutput(output ? output->qtAudioOutput() : nullptr);
}

void QtPreviewPlayer::setVideoOutput(QObject *output)
{
    setVideoOutputMaker({});
    disconnect(frame_connection_);
    video_output_ = output;
    if (player_)
        player_->setVideoOutput(output);
    QVideoSink *sink = qobject_cast<QVideoSink *>(output);
    if (auto *item = qobject_cast<QGraphicsVideoItem *>(output))
        sink = item->videoSink();
    if (sink)
        frame_connection_ =
            connect(sink, &QVideoSink::videoFrameChanged, this, &QtPreviewPlayer::_on_frame);
}

void QtPreviewPlayer::_on_state(QMediaPlayer::PlaybackState state)
{
    // The pause a track change makes while playing is not reported: the
    // player plays on once it has settled.
    if (state != QMediaPlayer::PlayingState && reported_state_ == QMediaPlayer::PlayingState)
        _left_playing();
    if (replay_after_settle_ || (replaying_ && state == QMediaPlayer::PlayingState))
        return;
    reported_state_ = state;
    emit playbackStateChanged(state);
}

bool QtPreviewPlayer::isSettling() const
{
    return replay_after_settle_ || track_run_ || PreviewPlayer::isSettling();
}

void QtPreviewPlayer::_on_frame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    shown_frame_ = true;
    seek_unanswered_ = false;
    if (track_run_ && ++track_run_->frames >= 2 && track_run_->clock.elapsed() >= kTrackRunMs)
        _end_track_run();
}

// A paused pipeline that has shown a frame of its source shows one for every
// flushing seek; one left unanswered for this long counts as lost.
bool QtPreviewPlayer::isSeekDecoding() const
{
    constexpr qint64 kLostSeekMs = 2000;
    return player_ && seek_unanswered_ && shown_frame_ &&
           player_->playbackState() != QMediaPlayer::PlayingState && seek_clock_.isValid() &&
           seek_clock_.elapsed() < kLostSeekMs;
}

QObject *QtPreviewPlayer::videoOutput() const
{
    _make_pending_video_output();
    return video_output_.data();
}
void QtPreviewPlayer::setSource(const QUrl &source)
{
    // Nothing to let go of while no media was ever given.
    if (!player_ && source.isEmpty())
        return;
    _forget_track_change();
    _retire_player_after_track_change();
    shown_frame_ = false;
    seek_unanswered_ = false;
    QMediaPlayer *player = _made();
    // The player reads the previous file until it has the new source.
    QFile *previous = std::exchange(source_file_, nullptr);
#ifdef Q_OS_WIN
    if (source.isLocalFile() && file_urls_unreadable_by_media_foundation()) {
        if (QFile *file = open_shared_for_reading(source.toLocalFile(), player)) {
            source_file_ = file;
            player->setSourceDevice(file, source);
        }
    }
#endif
    if (!source_file_)
        player->setSource(source);
    if (previous)
        previous->deleteLater();
}
QUrl QtPreviewPlayer::source() const
{
    return player_ ? player_->source() : QUrl();
}
void QtPreviewPlayer::play()
{
    seek_unanswered_ = false;
    QMediaPlayer *player = _made();
    if (replay_after_settle_) {
        // Already plays on once the pause of a track change has settled.
        return;
    }
    if (!track_on_play_) {
        player->play();
        return;
    }
    // The track chosen while paused: Play comes straight after the change, so
    // the change's flushing seek runs in the playing pipeline.
    const int track = *std::exchange(track_on_play_, std::nullopt);
    if (!first_audio_track_)
        first_audio_track_ = player->activeAudioTrack();
    player->setActiveAudioTrack(track);
    if (player_ != player)
        return;
    track_run_.emplace();
    track_run_->clock.start();
    track_run_timer_->start(kTrackRunLimitMs);
    player->play();
}
void QtPreviewPlayer::pause()
{
    if (replay_after_settle_) {
        replay_after_settle_ = false;
        track_timer_->stop();
        reported_state_ = QMediaPlayer::PausedState;
        emit playbackStateChanged(QMediaPlayer::PausedState);
        return;
    }
    _made()->pause();
}
void QtPreviewPlayer::stop()
{
    if (!player_)
        return;
    _forget_track_change();
    seek_unanswered_ = false;
    if (!_retire_player_after_track_change())
        player_->stop();
}
qint64 QtPreviewPlayer::position() const
{
    return player_ ? player_->position() : 0;
}
void QtPreviewPlayer::setPosition(qint64 position_ms)
{
    QMediaPlayer *player = _made();
    // A paused pipeline sought to its very end has no picture there and keeps
    // the one from before the seek: it is sent to the last picture instead.
    const qint64 end_ms = player->duration();
    if (end_ms > 0 && position_ms >= end_ms &&
        player->playbackState() != QMediaPlayer::PlayingState)
        position_ms = end_ms - 1;
    seek_unanswered_ = player->playbackState() != QMediaPlayer::PlayingState;
    seek_clock_.start();
    player->setPosition(position_ms);
}
qint64 QtPreviewPlayer::duration() const
{
    return player_ ? player_->duration() : 0;
}
QMediaPlayer::PlaybackState QtPreviewPlayer::playbackState() const
{
    if (replay_after_settle_)
        return QMediaPlayer::PlayingState;
    return player_ ? player_->playbackState() : QMediaPlayer::StoppedState;
}
QMediaPlayer::MediaStatus QtPreviewPlayer::mediaStatus() const
{
    return player_ ? player_->mediaStatus() : QMediaPlayer::NoMedia;
}
QMediaPlayer::Error QtPreviewPlayer::error() const
{
    return player_ ? player_->error() : QMediaPlayer::NoError;
}
QString QtPreviewPlayer::errorString() const
{
    return player_ ? player_->errorString() : QString();
}
bool QtPreviewPlayer::isSeekable() const
{
    return player_ && player_->isSeekable();
}
bool QtPreviewPlayer::hasVideo() const
{
    return player_ && player_->hasVideo();
}
bool QtPreviewPlayer::hasAudio() const
{
    return player_ && player_->hasAudio();
}
qreal QtPreviewPlayer::playbackRate() const
{
    return player_ ? player_->playbackRate() : rate_;
}
void QtPreviewPlayer::setPlaybackRate(qreal rate)
{
    rate_ = rate;
    if (player_)
        player_->setPlaybackRate(rate);
}
QList<QMediaMetaData> QtPreviewPlayer::audioTracks() const
{
    return player_ ? player_->audioTracks() : QList<QMediaMetaData>();
}
int QtPreviewPlayer::activeAudioTrack() const
{
    if (track_on_play_)
        return *track_on_play_;
    return player_ ? player_->activeAudioTrack() : -1;
}

// GStreamer (Qt 6.4) changes the track with a flushing seek of its own. While
// playing, that seek waits on the GUI thread for the video sink (about
// 300 ms). While paused it is put off until the next play, and the track the
// selector then takes cannot go through the paused sink: a flushing seek made
// before the pipeline has run again locks the seeking thread and the
// pipeline's threads on each other for good. A paused preview plays no sound,
// so the track chosen while paused is changed at the next Play, right before
// the pipeline runs; while playing, the player pauses, settles, and plays on
// with the new track. Until the pipeline has shown pictures again seeks wait
// (isSettling). Media Foundation changes tracks in any state.
#ifdef Q_OS_WIN
constexpr bool kTrackChangeWaitsForPlay = false;
#else
constexpr bool kTrackChangeWaitsForPlay = true;
#endif

void QtPreviewPlayer::setActiveAudioTrack(int index)
{
    QMediaPlayer *player = _made();
    if (!kTrackChangeWaitsForPlay) {
        if (!first_audio_track_ && index != player->activeAudioTrack())
            first_audio_track_ = player->activeAudioTrack();
        player->setActiveAudioTrack(index);
        return;
    }
    track_on_play_ = index;
    if (index == player->activeAudioTrack())
        track_on_play_.reset();
    if (!track_on_play_ || replay_after_settle_ ||
        player->playbackState() != QMediaPlayer::PlayingState)
        return;
    replay_after_settle_ = true;
    player->pause();
    track_timer_->start(kPauseSettleMs);
}

void QtPreviewPlayer::_replay_after_track_change()
{
    if (!replay_after_settle_ || !player_)
        return;
    replay_after_settle_ = false;
    replaying_ = true;
    play();
    replaying_ = false;
}

// The pipeline has run on the new track once a picture came after the first
// one (that may still be from before the flush) and some time has passed;
// without pictures, once the time is up.
void QtPreviewPlayer::_end_track_run()
{
    track_run_timer_->stop();
    track_run_.reset();
}

void QtPreviewPlayer::_forget_track_change()
{
    track_timer_->stop();
    track_run_timer_->stop();
    track_on_play_.reset();
    track_run_.reset();
    replay_after_settle_ = false;
}

// A paused GStreamer pipeline whose audio was switched to another track can
// deadlock in its track selector on any flushing seek, which stop() and a new
// source both make. Such a player is let go instead (its pipeline is taken
// down without a seek) and the next use makes a fresh one. It goes once
// control is back in the event loop: the call may come from a slot of one of
// its own signals, which it still is emitting.
bool QtPreviewPlayer::_retire_player_after_track_change()
{
    if (!first_audio_track_ || !player_)
        return false;
    first_audio_track_.reset();
    QMediaPlayer *old = std::exchange(player_, nullptr);
    disconnect(old, nullptr, this, nullptr);
    old->deleteLater();
    return true;
}

// --- Scripted player.

void ScriptedPreviewPlayer::setSource(const QUrl &source)
{
    sources.append(source);
    source_ = source;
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
    if (isSettling()) {
        QElapsedTimer held;
        held.start();
        while (isSettling())
            QThread::msleep(1);
        held_caller_ms += held.elapsed();
    }
    if (seek_answer_delay_ms > 0) {
        most_seeks_running = std::max(most_seeks_running, ++seeks_running_);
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
    const qint64 clamped =
        duration_ > 0 ? qBound<qint64>(0, position_ms, duration_) : qMax<qint64>(0, position_ms);
    const bool changed = clamped != position_;
    position_ = clamped;
    if (report_position_on_seek && changed)
        emit positionChanged(position_);
    if (state_ != QMediaPlayer::PlayingState && has_video_ && paused_seek_frame_delay_ms >= 0 &&
        !(duration_ > 0 && clamped == duration_)) {
        QTimer::singleShot(paused_seek_frame_delay_ms, this, [this] {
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
    if (frame.map(QVideoFrame::WriteOnly)) {
        std::memset(frame.bits(0), 0x80, size_t(frame.mappedBytes(0)));
        frame.unmap();
    }
    frame.setStartTime(position_ * 1000);
    target->setVideoFrame(frame);
    return true;
}

} // namespace purlo
