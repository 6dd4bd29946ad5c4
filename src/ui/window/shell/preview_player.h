#pragma once

// The preview player the window plays through, with its audio output. The
// real pair wraps QMediaPlayer and QAudioOutput; the scripted pair keeps
// position, duration, status and tracks in memory, records what the window
// asked of it and pushes frames into the video output on request, so seek
// and playback logic runs without a media backend.

#include "ui/window/shell/preview_player_core.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QFile;
class QTimer;
class QVideoFrame;
class QVideoSink;

namespace purlo {

class PreviewAudioOutput : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;
    // The system's default output device.
    virtual void useDefaultDevice() = 0;
};

class PreviewPlayer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setAudioOutput(PreviewAudioOutput *output) = 0;
    virtual PreviewAudioOutput *audioOutput() const = 0;
    // A QGraphicsVideoItem or a QVideoSink.
    virtual void setVideoOutput(QObject *output) = 0;
    virtual QObject *videoOutput() const = 0;
    // An output made only when first needed (the pipeline is built, a frame
    // is pushed, the output is asked for); a later setVideoOutput replaces it.
    void setVideoOutputMaker(std::function<QObject *()> make)
    {
        video_output_maker_ = std::move(make);
    }

    virtual void setSource(const QUrl &source) = 0;
    virtual QUrl source() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 position_ms) = 0;
    virtual qint64 duration() const = 0;
    virtual QMediaPlayer::PlaybackState playbackState() const = 0;
    virtual QMediaPlayer::MediaStatus mediaStatus() const = 0;
    virtual QMediaPlayer::Error error() const = 0;
    virtual QString errorString() const = 0;
    virtual bool isSeekable() const = 0;
    virtual bool hasVideo() const = 0;
    virtual bool hasAudio() const = 0;
    virtual qreal playbackRate() const = 0;
    virtual void setPlaybackRate(qreal rate) = 0;
    virtual QList<QMediaMetaData> audioTracks() const = 0;
    virtual int activeAudioTrack() const = 0;
    virtual void setActiveAudioTrack(int index) = 0;
    // True while a paused seek is still being decoded and its frame is sure
    // to come: issuing it again would only start the decoding over.
    virtual bool isSeekDecoding() const { return false; }
    // True while a call that seeks would hold the caller: a pause from
    // playing has not settled yet, or the player is still changing its audio
    // track. Seeks wait until it is false.
    virtual bool isSettling() const;
    // How long a pause from playing takes to settle (0: at once).
    virtual int pauseSettleMs() const { return 0; }
    // The Qt object behind the real player; none for the scripted one.
    virtual QMediaPlayer *qtPlayer() const { return nullptr; }

protected:
    // Makes the output set through setVideoOutputMaker, if one waits.
    void _make_pending_video_output() const;
    // Called by the forms when the player leaves the playing state.
    void _left_playing();

signals:
    void positionChanged(qint64 position_ms);
    void durationChanged(qint64 duration_ms);
    void playbackStateChanged(QMediaPlayer::PlaybackState state);
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);
    void errorOccurred(QMediaPlayer::Error error, const QString &error_string);
    void sourceChanged(const QUrl &source);
    void tracksChanged();
    void activeTracksChanged();
    void seekableChanged(bool seekable);
    void hasVideoChanged(bool available);
    void hasAudioChanged(bool available);

private:
    mutable std::function<QObject *()> video_output_maker_;
    QElapsedTimer left_playing_;
};

// --- Real forms.

class PreviewPlayerCore;
struct PreviewPlayerShared;

// The real output keeps the user's mute and volume; the real player hands
// them to the Qt audio output it makes beside its own player.
class QtPreviewAudioOutput : public PreviewAudioOutput
{
    Q_OBJECT
public:
    explicit QtPreviewAudioOutput(QObject *parent = nullptr);
    bool isMuted() const override { return muted_; }
    void setMuted(bool muted) override;
    float volume() const override { return volume_; }
    void setVolume(float volume) override;
    void useDefaultDevice() override;

signals:
    void levelChanged();
    void defaultDeviceWanted();

private:
    bool muted_ = false;
    float volume_ = 1.0f;
};

// The real player. Its Qt objects live in a PreviewPlayerCore, made with the
// first media, on a thread of its own under GStreamer (on the GUI thread
// under Media Foundation, which never holds its caller). Every call here
// returns at once: requests are posted to the core, and the getters read the
// state the core last reported, or what the request just made it (as Qt's
// player says at once). A core that stops answering is replaced by a fresh
// one on the same source, track, position and state, never waited for.
class QtPreviewPlayer : public PreviewPlayer
{
    Q_OBJECT
public:
    explicit QtPreviewPlayer(QObject *parent = nullptr);
    ~QtPreviewPlayer() override;
    void setAudioOutput(PreviewAudioOutput *output) override;
    PreviewAudioOutput *audioOutput() const override { return audio_; }
    void setVideoOutput(QObject *output) override;
    QObject *videoOutput() const override;
    void setSource(const QUrl &source) override;
    QUrl source() const override { return shown_.source; }
    void play() override;
    void pause() override;
    void stop() override;
    qint64 position() const override { return shown_.position; }
    void setPosition(qint64 position_ms) override;
    qint64 duration() const override { return shown_.duration; }
    QMediaPlayer::PlaybackState playbackState() const override { return shown_.state; }
    QMediaPlayer::MediaStatus mediaStatus() const override { return shown_.status; }
    QMediaPlayer::Error error() const override { return shown_.error; }
    QString errorString() const override { return shown_.error_string; }
    bool isSeekable() const override { return shown_.seekable; }
    bool hasVideo() const override { return shown_.has_video; }
    bool hasAudio() const override { return shown_.has_audio; }
    qreal playbackRate() const override { return rate_; }
    void setPlaybackRate(qreal rate) override;
    QList<QMediaMetaData> audioTracks() const override { return shown_.audio_tracks; }
    int activeAudioTrack() const override { return shown_.active_audio_track; }
    void setActiveAudioTrack(int index) override;
    bool isSeekDecoding() const override;
    int pauseSettleMs() const override { return kOwnThread ? 0 : kPauseSettleMs; }
    // The Qt player inside the core, once made. It lives on the core's
    // thread: only for tests that look at it once the core has settled.
    QMediaPlayer *qtPlayer() const override;

    // The core has answered every request posted to it.
    bool isAnswered() const { return answered_ == issued_; }
    // How often a core that stopped answering was replaced.
    int replacedCores() const { return replaced_cores_; }
    // The thread the core's Qt objects live on (the GUI thread under Media
    // Foundation); none before the first media.
    QThread *coreThread() const { return thread_; }

#ifdef Q_OS_WIN
    static constexpr bool kOwnThread = false;
#else
    static constexpr bool kOwnThread = true;
#endif
    // Media Foundation's video sink hands a paused frame to the GUI thread
    // and waits for it: a seek asked before that frame went through waits
    // for the sink's own time-out on the GUI thread.
    static constexpr int kPauseSettleMs = 60;
    // How long a request may go unanswered before the core counts as lost.
    static constexpr int kUnansweredLimitMs = 5000;
    // How often a core with media is asked whether it still answers.
    static constexpr int kPingMs = 1000;
    // How long the close waits for the core's thread to end.
    static constexpr int kCloseWaitMs = 1500;

private:
    PreviewPlayerCore *_core();
    // Posts a request to the core under a fresh serial.
    template <typename Call> void _post(Call call);
    void _accept(const PreviewPlayerSnapshot &snapshot);
    void _apply(const PreviewPlayerSnapshot &snapshot);
    void _accept_error(quint64 serial, QMediaPlayer::Error error, const QString &text);
    void _check_answered();
    void _replace_core();
    void _start_core();
    void _end_core(bool wait);
    void _on_frame(const QVideoFrame &frame);
    void _set_state(QMediaPlayer::PlaybackState state);
    void _set_position(qint64 position_ms);
    void _send_audio();

    // The core and its thread, and what both sides share.
    struct Channel;
    std::shared_ptr<Channel> channel_;
    std::shared_ptr<PreviewPlayerShared> shared_;
    PreviewPlayerCore *core_ = nullptr;
    QThread *thread_ = nullptr;
    quint64 issued_ = 0;
    quint64 answered_ = 0;
    // The serial of the last source given: errors of an earlier one are stale.
    quint64 source_serial_ = 0;
    QElapsedTimer unanswered_since_;
    QElapsedTimer last_answer_;
    QTimer *watchdog_ = nullptr;
    int replaced_cores_ = 0;

    QPointer<PreviewAudioOutput> audio_;
    QPointer<QObject> video_output_;
    QPointer<QVideoSink> sink_;
    QMetaObject::Connection frame_connection_;
    QList<QMetaObject::Connection> audio_connections_;

    // The state as last reported, or as the last request made it.
    PreviewPlayerSnapshot shown_;
    qreal rate_ = 1.0;

    // A frame of the current source was shown.
    bool shown_frame_ = false;
    // A paused seek waits for its frame; the clock runs from its issue.
    bool seek_unanswered_ = false;
    QElapsedTimer seek_clock_;
};

// --- Scripted forms.

class ScriptedPreviewAudioOutput : public PreviewAudioOutput
{
    Q_OBJECT
public:
    using PreviewAudioOutput::PreviewAudioOutput;
    bool isMuted() const override { return muted_; }
    void setMuted(bool muted) override { muted_ = muted; }
    float volume() const override { return volume_; }
    void setVolume(float volume) override { volume_ = volume; }
    void useDefaultDevice() override { ++default_device_calls; }

    int default_device_calls = 0;

private:
    bool muted_ = false;
    float volume_ = 1.0f;
};

class ScriptedPreviewPlayer : public PreviewPlayer
{
    Q_OBJECT
public:
    using PreviewPlayer::PreviewPlayer;

    void setAudioOutput(PreviewAudioOutput *output) override { audio_ = output; }
    PreviewAudioOutput *audioOutput() const override { return audio_; }
    void setVideoOutput(QObject *output) override;
    QObject *videoOutput() const override;
    void setSource(const QUrl &source) override;
    QUrl source() const override { return source_; }
    void play() override;
    void pause() override;
    void stop() override;
    qint64 position() const override { return position_; }
    void setPosition(qint64 position_ms) override;
    qint64 duration() const override { return duration_; }
    QMediaPlayer::PlaybackState playbackState() const override { return state_; }
    QMediaPlayer::MediaStatus mediaStatus() const override { return status_; }
    QMediaPlayer::Error error() const override { return error_; }
    QString errorString() const override { return error_string_; }
    bool isSeekable() const override { return seekable_; }
    bool hasVideo() const override { return has_video_; }
    bool hasAudio() const override { return has_audio_; }
    qreal playbackRate() const override { return rate_; }
    void setPlaybackRate(qreal rate) override { rate_ = rate; }
    QList<QMediaMetaData> audioTracks() const override { return audio_tracks_; }
    int activeAudioTrack() const override { return active_audio_track_; }
    void setActiveAudioTrack(int index) override;

    // Script: each emits what the real player would.
    // Media opened: duration, seekable, tracks, then LoadedMedia.
    void finishLoading(qint64 duration_ms, bool has_video = true, bool has_audio = true);
    void scriptDuration(qint64 duration_ms);
    void scriptMediaStatus(QMediaPlayer::MediaStatus status);
    void scriptPosition(qint64 position_ms);
    void scriptError(QMediaPlayer::Error error, const QString &text);
    void scriptAudioTracks(const QList<QMediaMetaData> &tracks);
    // One solid frame into the video output (a QGraphicsVideoItem's sink or a
    // QVideoSink); false when there is none.
    bool emitFrame(int width = 64, int height = 48);

    // What the window asked.
    QList<qint64> seeks;
    QList<QUrl> sources;
    int play_calls = 0;
    int pause_calls = 0;
    int stop_calls = 0;
    // A seek that changes the position reports it at once unless a test
    // turns this off; one that changes nothing reports nothing.
    bool report_position_on_seek = true;
    // A busy player: a seek reaches its position (and reports it) this long
    // after it was asked; until then the old position stands.
    int seek_answer_delay_ms = 0;
    // As GStreamer's: a seek asked while the one before still runs holds
    // the caller until that one is done.
    bool seek_blocks_while_busy = false;
    // Says so while a delayed paused seek of a source with video runs.
    bool tells_seek_decoding = false;
    // As GStreamer's: after a pause from playing, a seek asked within this
    // long holds the caller until then.
    int pause_settle_ms = 0;
    int pauseSettleMs() const override { return pause_settle_ms; }
    bool isSeekDecoding() const override
    {
        return tells_seek_decoding && seeks_running_ > 0 && has_video_ &&
               state_ != QMediaPlayer::PlayingState;
    }
    // The most seeks ever running at once (a delayed seek runs until it is
    // answered), and how long callers were held.
    int most_seeks_running = 0;
    qint64 held_caller_ms = 0;
    // A paused seek of a source with video shows its frame this long after
    // (negative: never); a paused seek to exactly the duration shows none.
    int paused_seek_frame_delay_ms = 15;
    // Frames the player pushed by itself (after paused seeks).
    int seek_frames = 0;

private:
    QVideoSink *sink() const;
    void answerSeek(qint64 position_ms);

    QPointer<PreviewAudioOutput> audio_;
    QPointer<QObject> video_output_;
    QUrl source_;
    int seeks_running_ = 0;
    QDeadlineTimer busy_until_{0};
    qint64 position_ = 0;
    qint64 duration_ = 0;
    QMediaPlayer::PlaybackState state_ = QMediaPlayer::StoppedState;
    QMediaPlayer::MediaStatus status_ = QMediaPlayer::NoMedia;
    QMediaPlayer::Error error_ = QMediaPlayer::NoError;
    QString error_string_;
    bool seekable_ = false;
    bool has_video_ = false;
    bool has_audio_ = false;
    qreal rate_ = 1.0;
    QList<QMediaMetaData> audio_tracks_;
    int active_audio_track_ = -1;
};

} // namespace purlo
