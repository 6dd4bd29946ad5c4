#pragma once

// The media backend of the real-player tests, and what Wine's lacks.

#include <QtGlobal>

#include "under_wine.h"

#include <gtest/gtest.h>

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
