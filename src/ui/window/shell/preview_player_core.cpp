#include "ui/window/shell/preview_player_core.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoSink>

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

// Qt 6.4's GStreamer player changes the track with a synchronous pause and a
// flushing seek; after a switch, the input selector can hold the pipeline's
// threads on each other in any later flushing seek, and a switch while paused
// is put off to a flush at the next play. So under GStreamer a track is never
// switched in a pipeline that has run: one chosen while playing is opened in a
// fresh player at the same place, one chosen while not playing is switched
// right before the next Play (a paused preview is silent anyway). Media
// Foundation changes tracks in any state.
#ifdef Q_OS_WIN
constexpr bool kGStreamerTrackRules = false;
#else
constexpr bool kGStreamerTrackRules = true;
#endif

PreviewPlayerCore::PreviewPlayerCore(std::shared_ptr<PreviewPlayerShared> shared, Report report,
                                     ErrorReport error_report)
    : shared_(std::move(shared)), report_(std::move(report)), error_report_(std::move(error_report))
{
}

PreviewPlayerCore::~PreviewPlayerCore()
{
    // The pipeline is taken down here, on the core's own thread.
    delete std::exchange(player_, nullptr);
    delete std::exchange(audio_, nullptr);
}

bool PreviewPlayerCore::_begin(quint64 serial)
{
    serial_ = serial;
    return !shared_->given_up.load();
}

QMediaPlayer *PreviewPlayerCore::_made()
{
    if (player_)
        return player_;
    if (!audio_) {
        audio_ = new QAudioOutput(this);
        audio_->setMuted(muted_);
        audio_->setVolume(volume_);
    }
    player_ = new QMediaPlayer(this);
    _connect(player_);
    player_->setAudioOutput(audio_);
    if (sink_)
        player_->setVideoSink(sink_);
    if (rate_ != 1.0)
        player_->setPlaybackRate(rate_);
    return player_;
}

void PreviewPlayerCore::_connect(QMediaPlayer *player)
{
    const auto report = [this] { _report(); };
    connect(player, &QMediaPlayer::positionChanged, this, report);
    connect(player, &QMediaPlayer::durationChanged, this, report);
    connect(player, &QMediaPlayer::playbackStateChanged, this, report);
    // A take-over goes on once the player is done with the status change:
    // a play or a seek inside its own signal is undone by what follows it.
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus) {
        if (take_over_loading_)
            QMetaObject::invokeMethod(
                this, [this] { _apply_take_over_when_loaded(); }, Qt::QueuedConnection);
        _report();
    });
    connect(player, &QMediaPlayer::sourceChanged, this, report);
    connect(player, &QMediaPlayer::tracksChanged, this, report);
    connect(player, &QMediaPlayer::activeTracksChanged, this, report);
    connect(player, &QMediaPlayer::seekableChanged, this, report);
    connect(player, &QMediaPlayer::hasVideoChanged, this, report);
    connect(player, &QMediaPlayer::hasAudioChanged, this, report);
    connect(player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString &text) {
                // A take-over that fails says so as any load does.
                shown_.reset();
                take_over_loading_ = take_over_running_ = false;
                _report();
                error_report_(serial_, error, text);
            });
}

void PreviewPlayerCore::_report()
{
    PreviewPlayerSnapshot s;
    if (shown_) {
        s = *shown_;
    } else if (player_) {
        s.source = player_->source();
        s.state = player_->playbackState();
        s.status = player_->mediaStatus();
        s.error = player_->error();
        s.error_string = player_->errorString();
        s.position = player_->position();
        s.duration = player_->duration();
        s.seekable = player_->isSeekable();
        s.has_video = player_->hasVideo();
        s.has_audio = player_->hasAudio();
        s.audio_tracks = player_->audioTracks();
        s.active_audio_track = track_on_play_ ? *track_on_play_ : player_->activeAudioTrack();
    }
    s.serial = serial_;
    report_(s);
}

void PreviewPlayerCore::_open(QMediaPlayer *player, const QUrl &source)
{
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

// The player is taken down without a seek. On the core's own thread no call
// comes from inside one of its signals, so it goes at once and gives the video
// sink back for the next player; on the GUI thread it goes once control is
// back in the event loop.
void PreviewPlayerCore::_let_go_of_player()
{
    QMediaPlayer *old = std::exchange(player_, nullptr);
    if (!old)
        return;
    first_audio_track_.reset();
    disconnect(old, nullptr, this, nullptr);
    if (thread() != QCoreApplication::instance()->thread())
        delete old;
    else
        old->deleteLater();
}

void PreviewPlayerCore::setSource(quint64 serial, const QUrl &source)
{
    if (!_begin(serial))
        return;
    shown_.reset();
    take_over_loading_ = take_over_running_ = false;
    track_on_play_.reset();
    if (!player_ && source.isEmpty()) {
        _report();
        return;
    }
    _retire_player_after_track_change();
    _open(_made(), source);
    _report();
}

void PreviewPlayerCore::takeOver(quint64 serial, const PreviewPlayerSnapshot &shown)
{
    if (!_begin(serial))
        return;
    _let_go_of_player();
    track_on_play_.reset();
    take_over_running_ = false;
    shown_.reset();
    if (shown.source.isEmpty()) {
        _report();
        return;
    }
    shown_ = shown;
    shown_->error = QMediaPlayer::NoError;
    shown_->error_string.clear();
    if (shown.active_audio_track >= 0)
        track_on_play_ = shown.active_audio_track;
    take_over_loading_ = true;
    _open(_made(), shown.source);
    _apply_take_over_when_loaded();
    _report();
}

void PreviewPlayerCore::_apply_take_over_when_loaded()
{
    if (!take_over_loading_ || !player_ || !shown_)
        return;
    const QMediaPlayer::MediaStatus status = player_->mediaStatus();
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia)
        return;
    take_over_loading_ = false;
    player_->setPosition(shown_->position);
    if (shown_->state == QMediaPlayer::PlayingState) {
        shown_.reset();
        play(serial_);
        return;
    }
    // A pipeline that has not run shows no picture for a paused seek: it
    // runs a moment, muted, then pauses where the window is.
    take_over_running_ = true;
    audio_->setMuted(true);
    player_->play();
    QTimer::singleShot(kTakeOverRunMs, this, [this, player = player_] {
        if (take_over_running_ && player_ == player)
            _end_take_over();
    });
}

void PreviewPlayerCore::_end_take_over()
{
    if (!shown_)
        return;
    const qint64 at = shown_->position;
    const bool ran = std::exchange(take_over_running_, false);
    take_over_loading_ = false;
    shown_.reset();
    if (ran && player_) {
        player_->pause();
        player_->setPosition(at);
        audio_->setMuted(muted_);
    }
    _report();
}

void PreviewPlayerCore::play(quint64 serial)
{
    if (!_begin(serial))
        return;
    if (take_over_loading_) {
        shown_->state = QMediaPlayer::PlayingState;
        _report();
        return;
    }
    _end_take_over();
    QMediaPlayer *player = _made();
    if (track_on_play_) {
        // Play comes straight after the change, so the change's flushing
        // seek runs in the playing pipeline.
        const int track = *std::exchange(track_on_play_, std::nullopt);
        if (track != player->activeAudioTrack()) {
            if (!first_audio_track_)
                first_audio_track_ = player->activeAudioTrack();
            player->setActiveAudioTrack(track);
        }
    }
    player->play();
    _report();
}

void PreviewPlayerCore::pause(quint64 serial)
{
    if (!_begin(serial))
        return;
    if (take_over_loading_) {
        shown_->state = QMediaPlayer::PausedState;
        _report();
        return;
    }
    _end_take_over();
    QMediaPlayer *player = _made();
    const bool was_playing = player->playbackState() == QMediaPlayer::PlayingState;
    player->pause();
    // A GStreamer pipeline paused from playing prerolls the picture after the
    // one it showed, ahead of the position it reports; a seek to that
    // position shows the picture the position is in, unless a later seek is
    // already on its way.
    if (kGStreamerTrackRules && was_playing && shared_->seek.load() <= serial &&
        player->mediaStatus() != QMediaPlayer::EndOfMedia)
        // Qt's player takes no seek to where it already is.
        player->setPosition(player->position() + 1);
    _report();
}

void PreviewPlayerCore::stop(quint64 serial)
{
    if (!_begin(serial))
        return;
    shown_.reset();
    take_over_loading_ = take_over_running_ = false;
    if (player_ && !_retire_player_after_track_change())
        player_->stop();
    _report();
}

void PreviewPlayerCore::seek(quint64 serial, qint64 position_ms)
{
    if (!_begin(serial))
        return;
    // A later seek is already on its way: this one would only be overtaken.
    const bool overtaken = shared_->seek.load() > serial;
    if (take_over_loading_) {
        if (!overtaken)
            shown_->position = position_ms;
        _report();
        return;
    }
    _end_take_over();
    if (!overtaken)
        _made()->setPosition(position_ms);
    _report();
}

void PreviewPlayerCore::setRate(quint64 serial, qreal rate)
{
    if (!_begin(serial))
        return;
    rate_ = rate;
    if (player_)
        player_->setPlaybackRate(rate);
    _report();
}

void PreviewPlayerCore::setTrack(quint64 serial, int index)
{
    if (!_begin(serial))
        return;
    if (shared_->track.load() > serial) {
        // The user has chosen again since: only the last choice counts.
        _report();
        return;
    }
    if (take_over_loading_) {
        track_on_play_ = index;
        shown_->active_audio_track = index;
        _report();
        return;
    }
    _end_take_over();
    QMediaPlayer *player = _made();
    const bool playing = player->playbackState() == QMediaPlayer::PlayingState;
    if (kGStreamerTrackRules && playing && index != player->activeAudioTrack()) {
        PreviewPlayerSnapshot shown;
        shown.source = player->source();
        shown.state = QMediaPlayer::PlayingState;
        shown.status = player->mediaStatus();
        shown.position = player->position();
        shown.duration = player->duration();
        shown.seekable = player->isSeekable();
        shown.has_video = player->hasVideo();
        shown.has_audio = player->hasAudio();
        shown.audio_tracks = player->audioTracks();
        shown.active_audio_track = index;
        takeOver(serial, shown);
        return;
    }
    if (kGStreamerTrackRules && !playing) {
        track_on_play_ = index;
        if (index == player->activeAudioTrack())
            track_on_play_.reset();
    } else if (index != player->activeAudioTrack()) {
        track_on_play_.reset();
        if (!first_audio_track_)
            first_audio_track_ = player->activeAudioTrack();
        player->setActiveAudioTrack(index);
    }
    _report();
}

void PreviewPlayerCore::setVideoSink(quint64 serial, QVideoSink *sink)
{
    if (!_begin(serial))
        return;
    sink_ = sink;
    if (player_)
        player_->setVideoSink(sink);
    _report();
}

void PreviewPlayerCore::setAudio(quint64 serial, bool muted, float volume)
{
    if (!_begin(serial))
        return;
    muted_ = muted;
    volume_ = volume;
    if (audio_) {
        // A take-over's muted run keeps quiet until it ends.
        audio_->setMuted(muted || take_over_running_);
        audio_->setVolume(volume);
    }
    _report();
}

void PreviewPlayerCore::useDefaultAudioDevice(quint64 serial)
{
    if (!_begin(serial))
        return;
    if (audio_)
        audio_->setDevice(QMediaDevices::defaultAudioOutput());
    _report();
}

void PreviewPlayerCore::ping(quint64 serial)
{
    if (_begin(serial))
        _report();
}

// A GStreamer pipeline whose audio was switched to another track can
// deadlock in its track selector on the flushing seek that stop() and a new
// source both make. Such a player is let go instead and the next use makes a
// fresh one.
bool PreviewPlayerCore::_retire_player_after_track_change()
{
    if (!first_audio_track_ || !player_)
        return false;
    _let_go_of_player();
    return true;
}

} // namespace purlo
