#include "services/app_log.h"
#include "ui/window/shell/preview_player.h"
#include "ui/window/shell/preview_player_core.h"

#include <QAudioDevice>
#include <QGraphicsVideoItem>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <mutex>
#include <utility>

namespace purlo {

// --- Real audio output.

QtPreviewAudioOutput::QtPreviewAudioOutput(QObject *parent) : PreviewAudioOutput(parent) {}

void QtPreviewAudioOutput::setMuted(bool muted)
{
    if (muted == muted_)
        return;
    muted_ = muted;
    emit levelChanged();
}

void QtPreviewAudioOutput::setVolume(float volume)
{
    if (volume == volume_)
        return;
    volume_ = volume;
    emit levelChanged();
}

void QtPreviewAudioOutput::useDefaultDevice()
{
    emit defaultDeviceWanted();
}

// --- Real player.

// What the core's reports go through. The owner is cleared under the lock
// when the player goes or gives the core up, so a report made after that
// reaches no one.
struct QtPreviewPlayer::Channel
{
    std::recursive_mutex mutex;
    QtPreviewPlayer *owner = nullptr;
};

QtPreviewPlayer::QtPreviewPlayer(QObject *parent) : PreviewPlayer(parent)
{
    watchdog_ = new QTimer(this);
    watchdog_->setInterval(250);
    connect(watchdog_, &QTimer::timeout, this, &QtPreviewPlayer::_check_answered);
}

QtPreviewPlayer::~QtPreviewPlayer()
{
    _end_core(true);
}

PreviewPlayerCore *QtPreviewPlayer::_core()
{
    if (!core_)
        _start_core();
    return core_;
}

void QtPreviewPlayer::_start_core()
{
    // Qt's media integration and its device list belong to the GUI thread;
    // the first call makes them.
    static const bool devices_made = [] {
        QMediaDevices::defaultAudioOutput();
        return true;
    }();
    Q_UNUSED(devices_made);
    _make_pending_video_output();

    auto channel = std::make_shared<Channel>();
    channel->owner = this;
    channel_ = channel;
    shared_ = std::make_shared<PreviewPlayerShared>();
    auto report = [channel](const PreviewPlayerSnapshot &snapshot) {
        std::lock_guard lock(channel->mutex);
        if (QtPreviewPlayer *owner = channel->owner)
            QMetaObject::invokeMethod(owner, [channel, snapshot] {
                if (channel->owner)
                    channel->owner->_accept(snapshot);
            });
    };
    auto error_report = [channel](quint64 serial, QMediaPlayer::Error error, const QString &text) {
        std::lock_guard lock(channel->mutex);
        if (QtPreviewPlayer *owner = channel->owner)
            QMetaObject::invokeMethod(owner, [channel, serial, error, text] {
                if (channel->owner)
                    channel->owner->_accept_error(serial, error, text);
            });
    };
    core_ = new PreviewPlayerCore(shared_, report, error_report);
    if (kOwnThread) {
        // Never parented: a thread that does not end is left, never destroyed.
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("Preview player"));
        core_->moveToThread(thread_);
        thread_->start();
    } else {
        core_->setParent(this);
        thread_ = thread();
    }
    answered_ = issued_;
    unanswered_since_.invalidate();
    _post([sink = sink_.data()](PreviewPlayerCore *core, quint64 serial) {
        core->setVideoSink(serial, sink);
    });
    _send_audio();
    if (rate_ != 1.0)
        _post([rate = rate_](PreviewPlayerCore *core, quint64 serial) {
            core->setRate(serial, rate);
        });
}

// The core is let go: its reports reach no one from here. Its thread ends
// once the core has taken its player down; the close waits for that a
// little, a replacement not at all.
void QtPreviewPlayer::_end_core(bool wait)
{
    if (channel_) {
        std::lock_guard lock(channel_->mutex);
        channel_->owner = nullptr;
    }
    if (shared_)
        shared_->given_up.store(true);
    channel_.reset();
    PreviewPlayerCore *core = std::exchange(core_, nullptr);
    QThread *thread = std::exchange(thread_, nullptr);
    if (!core)
        return;
    if (!kOwnThread) {
        delete core;
        return;
    }
    if (!wait)
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QMetaObject::invokeMethod(
        core,
        [core, thread] {
            delete core;
            thread->quit();
        },
        Qt::QueuedConnection);
    if (!wait)
        return;
    if (thread->wait(kCloseWaitMs))
        delete thread;
    else
        _log_text_line(QStringLiteral("[WARN] The preview player did not stop within %1 ms; "
                                      "it is left to end with the program.")
                           .arg(kCloseWaitMs));
}

template <typename Call> void QtPreviewPlayer::_post(Call call)
{
    PreviewPlayerCore *core = _core();
    const quint64 serial = ++issued_;
    if (!unanswered_since_.isValid())
        unanswered_since_.start();
    if (kOwnThread && !watchdog_->isActive())
        watchdog_->start();
    QMetaObject::invokeMethod(core, [core, serial, call] { call(core, serial); });
}

void QtPreviewPlayer::_check_answered()
{
    if (isAnswered()) {
        if (shown_.source.isEmpty()) {
            watchdog_->stop();
            return;
        }
        // The core also makes calls of its own (a take-over plays once its
        // media is loaded): while it has media it is asked now and then, so
        // one stuck on such a call is found too.
        if (!last_answer_.isValid() || last_answer_.elapsed() >= kPingMs)
            _post([](PreviewPlayerCore *core, quint64 serial) { core->ping(serial); });
        return;
    }
    if (unanswered_since_.isValid() && unanswered_since_.elapsed() > kUnansweredLimitMs)
        _replace_core();
}

// The core has not answered for long: its pipeline waits on itself. A fresh
// core opens the same source where the window is, with the same track, and
// plays on if it played; the old one is never waited for.
void QtPreviewPlayer::_replace_core()
{
    ++replaced_cores_;
    _log_text_line(QStringLiteral("[WARN] The preview player stopped answering for %1 ms; "
                                  "a fresh player took its place at %2 ms.")
                       .arg(unanswered_since_.elapsed())
                       .arg(shown_.position));
    const PreviewPlayerSnapshot shown = shown_;
    _end_core(false);
    _start_core();
    shown_frame_ = false;
    seek_unanswered_ = false;
    if (shown.source.isEmpty())
        return;
    _post([shown](PreviewPlayerCore *core, quint64 serial) { core->takeOver(serial, shown); });
    source_serial_ = issued_;
}

void QtPreviewPlayer::_accept(const PreviewPlayerSnapshot &s)
{
    if (s.serial > answered_) {
        answered_ = s.serial;
        last_answer_.start();
        if (answered_ == issued_)
            unanswered_since_.invalidate();
        else
            unanswered_since_.start();
    }
    // Requests the core has not seen yet made the state already; a report
    // from before them would undo what they said.
    if (s.serial == issued_)
        _apply(s);
}

void QtPreviewPlayer::_apply(const PreviewPlayerSnapshot &s)
{
    const PreviewPlayerSnapshot was = std::exchange(shown_, s);
    if (s.source != was.source)
        emit sourceChanged(s.source);
    if (s.duration != was.duration)
        emit durationChanged(s.duration);
    if (s.audio_tracks != was.audio_tracks)
        emit tracksChanged();
    if (s.seekable != was.seekable)
        emit seekableChanged(s.seekable);
    if (s.has_video != was.has_video)
        emit hasVideoChanged(s.has_video);
    if (s.has_audio != was.has_audio)
        emit hasAudioChanged(s.has_audio);
    if (s.active_audio_track != was.active_audio_track)
        emit activeTracksChanged();
    if (s.position != was.position)
        emit positionChanged(s.position);
    shown_.state = was.state;
    _set_state(s.state);
    if (s.status != was.status)
        emit mediaStatusChanged(s.status);
}

void QtPreviewPlayer::_accept_error(quint64 serial, QMediaPlayer::Error error, const QString &text)
{
    // An error of a source given before the current one is no longer news.
    if (serial < source_serial_)
        return;
    shown_.error = error;
    shown_.error_string = text;
    emit errorOccurred(error, text);
}

void QtPreviewPlayer::_set_state(QMediaPlayer::PlaybackState state)
{
    if (state == shown_.state)
        return;
    if (shown_.state == QMediaPlayer::PlayingState)
        _left_playing();
    shown_.state = state;
    emit playbackStateChanged(state);
}

void QtPreviewPlayer::_set_position(qint64 position_ms)
{
    if (position_ms == shown_.position)
        return;
    shown_.position = position_ms;
    emit positionChanged(position_ms);
}

void QtPreviewPlayer::_send_audio()
{
    if (!core_)
        return;
    const bool muted = audio_ && audio_->isMuted();
    const float volume = audio_ ? audio_->volume() : 1.0f;
    _post([muted, volume](PreviewPlayerCore *core, quint64 serial) {
        core->setAudio(serial, muted, volume);
    });
}

QMediaPlayer *QtPreviewPlayer::qtPlayer() const
{
    return core_ ? core_->qtPlayer() : nullptr;
}

void QtPreviewPlayer::setAudioOutput(PreviewAudioOutput *output)
{
    for (const QMetaObject::Connection &c : std::as_const(audio_connections_))
        disconnect(c);
    audio_connections_.clear();
    audio_ = output;
    if (auto *real = qobject_cast<QtPreviewAudioOutput *>(output)) {
        audio_connections_.append(connect(real, &QtPreviewAudioOutput::levelChanged, this,
                                          &QtPreviewPlayer::_send_audio));
        audio_connections_.append(
            connect(real, &QtPreviewAudioOutput::defaultDeviceWanted, this, [this] {
                if (core_)
                    _post([](PreviewPlayerCore *core, quint64 serial) {
                        core->useDefaultAudioDevice(serial);
                    });
            }));
    }
    _send_audio();
}

void QtPreviewPlayer::setVideoOutput(QObject *output)
{
    setVideoOutputMaker({});
    disconnect(frame_connection_);
    video_output_ = output;
    QVideoSink *sink = qobject_cast<QVideoSink *>(output);
    if (auto *item = qobject_cast<QGraphicsVideoItem *>(output))
        sink = item->videoSink();
    sink_ = sink;
    if (sink)
        frame_connection_ =
            connect(sink, &QVideoSink::videoFrameChanged, this, &QtPreviewPlayer::_on_frame);
    if (core_)
        _post(
            [sink](PreviewPlayerCore *core, quint64 serial) { core->setVideoSink(serial, sink); });
}

QObject *QtPreviewPlayer::videoOutput() const
{
    _make_pending_video_output();
    return video_output_.data();
}

void QtPreviewPlayer::_on_frame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    shown_frame_ = true;
    seek_unanswered_ = false;
}

// A paused pipeline that has shown a frame of its source shows one for every
// flushing seek; one left unanswered for this long counts as lost.
bool QtPreviewPlayer::isSeekDecoding() const
{
    constexpr qint64 kLostSeekMs = 2000;
    return core_ && seek_unanswered_ && shown_frame_ &&
           shown_.state != QMediaPlayer::PlayingState && seek_clock_.isValid() &&
           seek_clock_.elapsed() < kLostSeekMs;
}

void QtPreviewPlayer::setSource(const QUrl &source)
{
    // Nothing to let go of while no media was ever given.
    if (!core_ && source.isEmpty())
        return;
    shown_frame_ = false;
    seek_unanswered_ = false;
    // What Qt's player says at once: stopped, at 0, loading the new source.
    PreviewPlayerSnapshot next;
    next.source = source;
    next.status = source.isEmpty() ? QMediaPlayer::NoMedia : QMediaPlayer::LoadingMedia;
    _apply(next);
    _post([source](PreviewPlayerCore *core, quint64 serial) { core->setSource(serial, source); });
    source_serial_ = issued_;
}

void QtPreviewPlayer::play()
{
    seek_unanswered_ = false;
    if (!shown_.source.isEmpty())
        _set_state(QMediaPlayer::PlayingState);
    _post([](PreviewPlayerCore *core, quint64 serial) { core->play(serial); });
}

void QtPreviewPlayer::pause()
{
    if (!shown_.source.isEmpty())
        _set_state(QMediaPlayer::PausedState);
    _post([](PreviewPlayerCore *core, quint64 serial) { core->pause(serial); });
}

void QtPreviewPlayer::stop()
{
    if (!core_)
        return;
    seek_unanswered_ = false;
    if (shown_.state != QMediaPlayer::StoppedState) {
        _set_state(QMediaPlayer::StoppedState);
        _set_position(0);
    }
    _post([](PreviewPlayerCore *core, quint64 serial) { core->stop(serial); });
}

void QtPreviewPlayer::setPosition(qint64 position_ms)
{
    // A paused pipeline sought to its very end has no picture there and keeps
    // the one from before the seek: it is sent to the last picture instead.
    if (shown_.duration > 0 && position_ms >= shown_.duration &&
        shown_.state != QMediaPlayer::PlayingState)
        position_ms = shown_.duration - 1;
    position_ms = std::max<qint64>(0, position_ms);
    seek_unanswered_ = shown_.state != QMediaPlayer::PlayingState;
    seek_clock_.start();
    _core();
    if (shown_.status == QMediaPlayer::EndOfMedia) {
        shown_.status = QMediaPlayer::LoadedMedia;
        emit mediaStatusChanged(shown_.status);
    }
    _set_position(position_ms);
    shared_->seek.store(issued_ + 1);
    _post([position_ms](PreviewPlayerCore *c, quint64 serial) { c->seek(serial, position_ms); });
}

void QtPreviewPlayer::setPlaybackRate(qreal rate)
{
    rate_ = rate;
    if (core_)
        _post([rate](PreviewPlayerCore *core, quint64 serial) { core->setRate(serial, rate); });
}

void QtPreviewPlayer::setActiveAudioTrack(int index)
{
    _core();
    if (index != shown_.active_audio_track) {
        shown_.active_audio_track = index;
        emit activeTracksChanged();
    }
    shared_->track.store(issued_ + 1);
    _post([index](PreviewPlayerCore *c, quint64 serial) { c->setTrack(serial, index); });
}

} // namespace purlo
