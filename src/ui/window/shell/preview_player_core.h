#pragma once

// The real preview player's Qt objects and every call into them. Under
// GStreamer it lives on a thread of its own: Qt's GStreamer player makes
// synchronous state changes and flushing seeks on the calling thread, and
// those can wait on the pipeline's streaming threads, which in turn can wait
// on the thread that owns the video sink (the GUI thread) or on each other
// (an audio-track switch). The window only posts requests here and reads the
// state this core reports back, so nothing the user does can hold the window.

#include <QList>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QAudioOutput;
class QFile;
class QVideoSink;

namespace purlo {

// What the core's player shows after it handled the requests up to `serial`.
struct PreviewPlayerSnapshot
{
    quint64 serial = 0;
    QUrl source;
    QMediaPlayer::PlaybackState state = QMediaPlayer::StoppedState;
    QMediaPlayer::MediaStatus status = QMediaPlayer::NoMedia;
    QMediaPlayer::Error error = QMediaPlayer::NoError;
    QString error_string;
    qint64 position = 0;
    qint64 duration = 0;
    bool seekable = false;
    bool has_video = false;
    bool has_audio = false;
    QList<QMediaMetaData> audio_tracks;
    int active_audio_track = -1;
};

// What the window tells the core outside its queue of requests: the latest
// request of the kinds where only the last one counts (a seek or a track
// change that a later one of its kind overtook is skipped), and that the
// window has given the core up (it then skips whatever still waits).
struct PreviewPlayerShared
{
    std::atomic<quint64> seek{0};
    std::atomic<quint64> track{0};
    std::atomic<bool> given_up{false};
};

class PreviewPlayerCore : public QObject
{
    Q_OBJECT
public:
    using Report = std::function<void(const PreviewPlayerSnapshot &)>;
    using ErrorReport = std::function<void(quint64 serial, QMediaPlayer::Error, const QString &)>;

    PreviewPlayerCore(std::shared_ptr<PreviewPlayerShared> shared, Report report,
                      ErrorReport error_report);
    ~PreviewPlayerCore() override;

    // Each request carries its serial; the snapshot after it carries it too.
    void setSource(quint64 serial, const QUrl &source);
    void play(quint64 serial);
    void pause(quint64 serial);
    void stop(quint64 serial);
    void seek(quint64 serial, qint64 position_ms);
    void setRate(quint64 serial, qreal rate);
    void setTrack(quint64 serial, int index);
    void setVideoSink(quint64 serial, QVideoSink *sink);
    void setAudio(quint64 serial, bool muted, float volume);
    void useDefaultAudioDevice(quint64 serial);
    // Only answers: the window asks now and then whether the core still does.
    void ping(quint64 serial);
    // A fresh player takes over: it opens `shown`'s source at its position
    // and audio track, and plays if it says so. Until it is there the window
    // is told `shown` (and what it asks meanwhile), not the fresh player's
    // loading.
    void takeOver(quint64 serial, const PreviewPlayerSnapshot &shown);

    // The Qt player, once made (for tests on the player's own thread).
    QMediaPlayer *qtPlayer() const { return player_; }

private:
    // Takes the request's serial; false once the window has given the core up.
    bool _begin(quint64 serial);
    QMediaPlayer *_made();
    void _connect(QMediaPlayer *player);
    void _open(QMediaPlayer *player, const QUrl &source);
    void _let_go_of_player();
    void _report();
    bool _retire_player_after_track_change();
    void _apply_take_over_when_loaded();
    // Ends a take-over: at once, or, while its short run goes, there.
    void _end_take_over();

    std::shared_ptr<PreviewPlayerShared> shared_;
    Report report_;
    ErrorReport error_report_;
    quint64 serial_ = 0;
    QMediaPlayer *player_ = nullptr;
    QAudioOutput *audio_ = nullptr;
    QPointer<QVideoSink> sink_;
    bool muted_ = false;
    float volume_ = 1.0f;
    qreal rate_ = 1.0;
    // The open file the player reads, where it is given one (a child of the player).
    QPointer<QFile> source_file_;
    // The audio track the media opened on, once another one was chosen (the
    // player is then replaced rather than stopped).
    std::optional<int> first_audio_track_;
    // The track chosen while not playing, changed at the next Play.
    std::optional<int> track_on_play_;
    // While a fresh player takes over: what the window is told, and whether
    // the player still loads or makes its short muted run (a pipeline that
    // has not run shows no picture for a paused seek).
    std::optional<PreviewPlayerSnapshot> shown_;
    bool take_over_loading_ = false;
    bool take_over_running_ = false;
    static constexpr int kTakeOverRunMs = 150;
};

} // namespace purlo
