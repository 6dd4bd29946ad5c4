#pragma once

// The media backend of the real-player tests, and what Wine's lacks.

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>
#include <QtGlobal>

#include "under_wine.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace purlo::test {

// The platform's own player backend, chosen before the first player is made:
// GStreamer on Linux (Qt 6.4's FFmpeg backend stops sending frames after a
// few paused seeks), Media Foundation on Windows.
inline void use_real_player_backend()
{
#ifdef Q_OS_WIN
    qputenv("QT_MEDIA_BACKEND", "windows");
#else
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
#endif
}

// What `read` gives, run on the thread `object` lives on (the real player's
// Qt objects live on a thread of their own); none when that thread does not
// answer within the time.
template <typename Read>
auto read_on_thread(QObject *object, Read read, int within_ms = 5000)
    -> std::optional<decltype(read())>
{
    using Value = decltype(read());
    if (!object)
        return std::nullopt;
    if (object->thread() == QThread::currentThread())
        return read();
    struct Slot
    {
        QSemaphore done;
        std::optional<Value> value;
    };
    auto slot = std::make_shared<Slot>();
    QMetaObject::invokeMethod(
        object,
        [slot, read] {
            slot->value = read();
            slot->done.release();
        },
        Qt::QueuedConnection);
    if (!slot->done.tryAcquire(1, within_ms))
        return std::nullopt;
    return slot->value;
}

} // namespace purlo::test

// Wine 8's Media Foundation opens and measures media but plays none through
// Qt's player (a bare QMediaPlayer shows the same): the topology of H.264
// video does not resolve, as Wine's EVR mixer takes none of the decoded
// formats; no audio stream resolves, not even PCM from a WAV file (given an
// audio device; here Wine has none); and raw video that does resolve plays
// without a single frame reaching the video sink.
#define PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK()                                                    \
    do {                                                                                           \
        if (purlo::test::running_under_wine())                                                     \
            GTEST_SKIP() << "Wine 8's Media Foundation plays nothing through Qt's player: no "     \
                            "topology resolves for H.264 video (its EVR mixer takes none of the "  \
                            "decoded formats) or for any audio, and no video frame reaches a "     \
                            "QVideoSink";                                                          \
    } while (false)
