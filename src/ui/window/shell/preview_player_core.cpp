#include "ui/window/shell/preview_player_core.h"

#include <QAudioDevice>
#include <QAudioOutput>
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

// GStreamer (Qt 6.4) changes the track with a flushing seek of its own; while
// paused that seek is put off until the next play, and a flushing seek made
// before the pipeline has run again can lock the pipeline's threads on each
// other. A paused preview plays no sound, so the track chosen while not
// playing is changed at the next Play, right before the pipeline runs. Media
// Foundation changes tracks in any state.
#ifdef Q_OS_WIN
constexpr bool kTrackChangeWaitsForPlay = false;
#else
constexpr bool kTrackChangeWaitsForPlay = true;
#endif

#ifdef Q_OS_WIN
constexpr bool kPauseShowsTheNextPicture = false;
#else
constexpr bool kPauseShowsTheNextPicture = true;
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
    // A request ends a restore's run where it is: the pipeline has run.
    if (restore_run_ && player_) {
        restore_run_.reset();
        player_->pause();
        audio_->setMuted(muted_);
    }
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
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus) {
        _apply_restore_when_loaded();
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
                _report();
                error_report_(serial_, error, text);
            });
}

void PreviewPlayerCore::_report()
{
    PreviewPlayerSnapshot s;
    s.serial = serial_;
    if (player_) {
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
        if (restore_run_) {
            s.state = QMediaPlayer::PausedState;
            s.position = *restore_run_;
        }
    }
    report_(s);
}

void PreviewPlayerCore::setSource(quint64 serial, const QUrl &source)
{
    if (!_begin(serial))
        return;
    restore_.reset();
    track_on_play_.reset();
    if (!player_ && source.isEmpty()) {
        _report();
        return;
    }
    _retire_player_after_track_change();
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
    _report();
}

void PreviewPlayerCore::restore(quint64 serial, const QUrl &source, int track, qint64 position_ms,
                                bool playing)
{
    setSource(serial, source);
    if (source.isEmpty() || shared_->given_up.load())
        return;
    if (track >= 0)
        track_on_play_ = track;
    restore_ = Restore{position_ms, playing};
    _apply_restore_when_loaded();
    _report();
}

void PreviewPlayerCore::_apply_restore_when_loaded()
{
    if (!restore_ || !player_)
        return;
    const QMediaPlayer::MediaStatus status = player_->mediaStatus();
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia)
        return;
    const Restore r = *std::exchange(restore_, std::nullopt);
    player_->setPosition(r.position_ms);
    if (r.playing) {
        play(serial_);
        return;
    }
    // A pipeline that has not run shows no picture for a paused seek: it
    // runs a moment, muted and reported as paused where it was, then pauses
    // there (a request of the window's ends the run sooner).
    restore_run_ = r.position_ms;
    audio_->setMuted(true);
    player_->play();
    QTimer::singleShot(kRestoreRunMs, this, [this, player = player_] {
        if (!restore_run_ || player_ != player)
            return;
        const qint64 at = *std::exchange(restore_run_, std::nullopt);
        player_->pause();
        player_->setPosition(at);
        audio_->setMuted(muted_);
        _report();
    });
}

void PreviewPlayerCore::play(quint64 serial)
{
    if (!_begin(serial))
        return;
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
    QMediaPlayer *player = _made();
    const bool was_playing = player->playbackState() == QMediaPlayer::PlayingState;
    player->pause();
    // A GStreamer pipeline paused from playing prerolls the picture after the
    // one it showed, ahead of the position it reports; a seek to that
    // position shows the picture the position is in, unless a later seek is
    // already on its way.
    if (kPauseShowsTheNextPicture && was_playing && shared_->seek.load() <= serial &&
        player->mediaStatus() != QMediaPlayer::EndOfMedia)
        // Qt's player takes no seek to where it already is.
        player->setPosition(player->position() + 1);
    _report();
}

void PreviewPlayerCore::stop(quint64 serial)
{
    if (!_begin(serial))
        return;
    restore_.reset();
    if (player_ && !_retire_player_after_track_change())
        player_->stop();
    _report();
}

void PreviewPlayerCore::seek(quint64 serial, qint64 position_ms)
{
    if (!_begin(serial))
        return;
    // A later seek is already on its way: this one would only be overtaken.
    if (shared_->seek.load() <= serial)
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
    QMediaPlayer *player = _made();
    if (kTrackChangeWaitsForPlay && player->playbackState() != QMediaPlayer::PlayingState) {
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
        audio_->setMuted(muted);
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

// A GStreamer pipeline whose audio was switched to another track can
// deadlock in its track selector on the flushing seek that stop() and a new
// source both make. Such a player is let go instead (its pipeline is taken
// down without a seek) and the next use makes a fresh one. It goes once
// control is back in the event loop: the call may come from a slot of one of
// its own signals, which it still is emitting.
bool PreviewPlayerCore::_retire_player_after_track_change()
{
    if (!first_audio_track_ || !player_)
        return false;
    first_audio_track_.reset();
    QMediaPlayer *old = std::exchange(player_, nullptr);
    disconnect(old, nullptr, this, nullptr);
    old->deleteLater();
    return true;
}

} // namespace purlo
