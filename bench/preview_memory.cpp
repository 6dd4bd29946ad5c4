// Prints how the resident memory of the window with the real player (GStreamer)
// grows with every load: a generated 1080p H.264 + AAC file is loaded 20 times
// through the window's own load door, an MP3 between each two, each load waited
// for until its first frame is shown and its background jobs are done. Beside it,
// a bare QMediaPlayer showing the same file in a process of its own. Goals: after
// 20 loads at most 1.25 x the memory after 2; the window with one file within
// 2 x the bare player. The last line is
//   rss after 2 loads N kB, after 20 loads M kB, bare player K kB

#include "media_fixtures.h"
#include "runtime/heap_release.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QAudioOutput>
#include <QDeadlineTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QGraphicsView>
#include <QMediaPlayer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <cstdio>
#include <functional>

using namespace purlo;

namespace {

constexpr int kLoads = 20;

long rss_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Turns the event loop as the program's own does, deferred deletes included
// (processEvents alone leaves them for a loop that never comes here).
bool pump_until(const std::function<bool()> &done, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void settle(int ms)
{
    pump_until([] { return false; }, ms);
}

// A bare player with its own item in a shown view: loaded, paused, its first
// frame shown.
int run_bare(const QString &path)
{
    QGraphicsScene scene;
    QGraphicsView view(&scene);
    auto *item = new QGraphicsVideoItem;
    item->setSize(QSizeF(960, 540));
    scene.addItem(item);
    view.resize(1000, 600);
    view.show();
    QMediaPlayer player;
    QAudioOutput audio;
    player.setAudioOutput(&audio);
    player.setVideoOutput(item);
    bool framed = false;
    QObject::connect(item->videoSink(), &QVideoSink::videoFrameChanged,
                     [&framed](const QVideoFrame &f) { framed = framed || f.isValid(); });
    player.setSource(QUrl::fromLocalFile(path));
    if (!pump_until([&] { return player.mediaStatus() == QMediaPlayer::LoadedMedia; }, 30000)) {
        std::printf("bare: the media did not load\n");
        return 1;
    }
    player.pause();
    player.setPosition(1000);
    pump_until([&] { return framed; }, 10000);
    settle(1500);
    std::printf("bare rss %ld kB\n", rss_kb());
    return 0;
}

long bare_rss(const QString &self, const QString &path)
{
    QProcess bare;
    bare.start(self, {QStringLiteral("--bare"), path});
    if (!bare.waitForFinished(120000))
        return -1;
    const QString out = QString::fromUtf8(bare.readAllStandardOutput());
    const auto m = QRegularExpression(QStringLiteral("bare rss (\\d+) kB")).match(out);
    return m.hasMatch() ? m.captured(1).toLong() : -1;
}

// Loads `path` through the window and waits until its frame is shown and the
// load's background jobs have ended.
bool load(MainWindow &w, const QString &path, bool video)
{
    WindowState &s = w.state();
    bool framed = false;
    QMetaObject::Connection watch;
    if (video)
        watch =
            QObject::connect(s.video_view->video_item->videoSink(), &QVideoSink::videoFrameChanged,
                             [&framed](const QVideoFrame &f) { framed = framed || f.isValid(); });
    w.intake().load_video(path);
    const bool ok = pump_until(
        [&] {
            return s.video_path == path && s._media_ready && !s._loading_media &&
                   !s._loading_keyframes && !s._probe_thread && !s._keyframe_thread &&
                   (!video || framed);
        },
        60000);
    QObject::disconnect(watch);
    settle(300);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const bool bare = argc > 2 && QByteArray(argv[1]) == "--bare";
    // As the program does first thing; the bare player keeps the defaults.
    if (!bare)
        keep_large_blocks_returnable();
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (bare)
        return run_bare(QCoreApplication::arguments().value(2));

    const QString video = test::media_fixture(
        {{"-f",       "lavfi",   "-i",      "testsrc2=size=1920x1080:rate=25:duration=120",
          "-f",       "lavfi",   "-i",      "sine=frequency=440:sample_rate=48000:duration=120",
          "-c:v",     "libx264", "-preset", "ultrafast",
          "-pix_fmt", "yuv420p", "-g",      "50",
          "-c:a",     "aac",     "-b:a",    "128k"},
         ".mp4"});
    const QString song = test::media_fixture(test::audio_only_recipe(30.0, 330, ".mp3"));

    WindowSeams seams = WindowSeams::real();
    seams.dialogs = std::make_shared<RecordingWindowDialogs>();
    seams.tray_available = [] { return false; };
    MainWindow w(false, seams);
    w.resize(1280, 800);
    w.show();
    settle(500);
    std::printf("window shown: rss %ld kB\n", rss_kb());

    long after_one = -1, after_two = -1, after_all = -1;
    for (int i = 1; i <= kLoads; ++i) {
        if (i > 1 && !load(w, song, false)) {
            std::printf("load %d: the MP3 did not load\n", i);
            return 1;
        }
        if (!load(w, video, true)) {
            std::printf("load %d: the video did not load\n", i);
            return 1;
        }
        const long now = rss_kb();
        std::printf("after load %2d: rss %ld kB\n", i, now);
        std::fflush(stdout);
        if (i == 1)
            after_one = now;
        if (i == 2)
            after_two = now;
        after_all = now;
    }
    w.hide();
    const long bare_kb = bare_rss(QCoreApplication::applicationFilePath(), video);
    std::printf("growth from 2 to %d loads: %.2f x (goal <= 1.25)\n", kLoads,
                after_two > 0 ? double(after_all) / double(after_two) : 0.0);
    std::printf("window with one file to bare player: %.2f x (goal <= 2)\n",
                bare_kb > 0 ? double(after_one) / double(bare_kb) : 0.0);
    std::printf("rss after 2 loads %ld kB, after %d loads %ld kB, bare player %ld kB\n", after_two,
                kLoads, after_all, bare_kb);
    return 0;
}
