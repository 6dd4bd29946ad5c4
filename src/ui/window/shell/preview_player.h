#pragma once

// The preview player the window plays through, with its audio output. The
// real pair wraps QMediaPlayer and QAudioOutput; the scripted pair keeps
// position, duration, status and tracks in memory, records what the window
// asked of it and pushes frames into the video output on request, so seek
// and playback logic runs without a media backend.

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

class QAudioOutput;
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
    // The Qt object behind the real output; none for the scripted one.
    virtual QAudioOutput *qtAudioOutput() const { return nullptr; }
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

// The Qt objects behind the real pair are made when first needed (the
// first media), so the window starts without building the audio sink and
// the player's pipeline.
class QtPreviewAudioOutput : public PreviewAudioOutput
{
    Q_OBJECT
public:
    explicit QtPreviewAudioOutput(QObject *parent = nullptr);
    bool isMuted() const override;
    void setMuted(bool muted) override;
    float volume() const override;
    void setVolume(float volume) override;
    void useDefaultDevice() override;
    QAudioOutput *qtAudioOutput() const override;

private:
    mutable QAudioOutput *audio_ = nullptr;
    bool muted_ = false;
    float volume_ = 1.0f;
};

class QtPreviewPlayer : public PreviewPlayer
{
    Q_OBJECT
public:
    explicit QtPreviewPlayer(QObject *parent = nullptr);
    void setAudioOutput(PreviewAudioOutput *output) override;
    PreviewAudioOutput *audioOutput() const override { return audio_; }
    void setVideoOutput(QObject *output) override;
    QObject *videoOutput() const override;
    void setSource(const QUrl &source) override;
    QUrl source() const override;
    void play() override;
    void pause() override;
    void stop() override;
    qint64 position() const override;
    void setPosition(qint64 position_ms) override;
    qint64 duration() const override;
    QMediaPlayer::PlaybackState playbackState() const override;
    QMediaPlayer::MediaStatus mediaStatus() const override;
    QMediaPlayer::Error error() const override;
    QString errorString() const override;
    bool isSeekable() const override;
    bool hasVideo() const override;
    bool hasAudio() const override;
    qreal playbackRate() const override;
    void setPlaybackRate(qreal rate) override;
    QList<QMediaMetaData> audioTracks() const override;
    int activeAudioTrack() const override;
    void setActiveAudioTrack(int index) override;
    bool isSeekDecoding() const override;
    bool isSettling() const override;
    int pauseSettleMs() const override { return kPauseSettleMs; }
    QMediaPlayer *qtPlayer() const override { return _made(); }

    // GStreamer's video sink hands a paused frame to the GUI thread and waits
    // for it: a seek or a track change asked before that frame went through
    // waits for the sink's own time-out (about 300 ms) on the GUI thread.
    static constexpr int kPauseSettleMs = 60;
    // How long seeks wait after a track change at least, and at most while
    // no picture comes.
    static constexpr int kTrackRunMs = 120;
    static constexpr int kTrackRunLimitMs = 600;

private:
    QMediaPlayer *_made() const;
    bool _retire_player_after_track_change();
    void _on_frame(const QVideoFrame &frame);
    void _on_state(QMediaPlayer::PlaybackState state);
    void _replay_after_track_change();
    void _end_track_run();
    void _forget_track_change();

    mutable std::optional<QMediaPlayer::PlaybackState> reported_state_;
    mutable QMediaPlayer *player_ = nullptr;
    // The open file the player reads, where it is given one (a child of the player).
    QPointer<QFile> source_file_;
    QPointer<PreviewAudioOutput> audio_;
    QPointer<QObject> video_output_;
    qreal rate_ = 1.0;
    QMetaObject::Connection frame_connection_;
    // The audio track the media opened on, once another one was chosen (the
    // player is then replaced rather than stopped).
    std::optional<int> first_audio_track_;
    // A frame of the current source was shown.
    bool shown_frame_ = false;
    // The track chosen while paused, changed at the next Play.
    std::optional<int> track_on_play_;
    // A track chosen while playing: paused until it settles, then played on.
    bool replay_after_settle_ = false;
    // Playing on after that pause, which was never reported.
    bool replaying_ = false;
    QTimer *track_timer_ = nullptr;
    // The pipeline's run after a track change, until it has shown pictures.
    struct TrackRun
    {
        int frames = 0;
        QElapsedTimer clock;
    };
    std::optional<TrackRun> track_run_;
    QTimer *track_run_timer_ = nullptr;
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
