// Prints how fast the paused preview shows the frame of a seek through the real player
// (GStreamer): from a timeline click and from a Right-arrow step to the first frame the video
// view's item receives at the target, beside the same targets given as setPosition to a bare
// QMediaPlayer with its own video item, each target timed on both in turn; and the player
// seeks issued per request. 720p with a
// 2 s GOP and 1080p with a 10 s GOP, 25 fps H.264. No pass mark.

#include "media_fixtures.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"
#include "ui/window/playback/playback.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsVideoItem>
#include <QMediaPlayer>
#include <QTest>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace purlo;

namespace {

constexpr int kStepMs = 40;
constexpr int kWaitMs = 4000;
constexpr int kWarmUpMs = 500;

class CountingQtPlayer : public QtPreviewPlayer
{
public:
    using QtPreviewPlayer::QtPreviewPlayer;
    void setPosition(qint64 position_ms) override
    {
        ++seeks;
        QtPreviewPlayer::setPosition(position_ms);
    }
    int seeks = 0;
};

bool pump_until(const std::function<bool()> &done, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Waits for the first frame whose player position lies within a frame step of the target.
struct FrameWatch
{
    QVideoSink *sink = nullptr;
    std::function<qint64()> position;
    qint64 target = -1;
    bool hit = false;
    QElapsedTimer clock{};
    double hit_ms = -1.0;

    void attach(QObject *context)
    {
        QObject::connect(sink, &QVideoSink::videoFrameChanged, context,
                         [this](const QVideoFrame &frame) {
                             if (!hit && frame.isValid() && target >= 0 &&
                                 std::llabs(position() - target) <= kStepMs) {
                                 hit = true;
                                 hit_ms = double(clock.nsecsElapsed()) / 1e6;
                             }
                         });
    }
    // Latency in ms of `action` until the item receives the frame, or -1 on a time-out. Read
    // when the frame arrives: the window goes on to paint it in the same event pass, which the
    // bare player's unviewed scene never does.
    double measure(qint64 at, const std::function<void()> &action)
    {
        target = at;
        hit = false;
        hit_ms = -1.0;
        clock.start();
        action();
        const bool ok = pump_until([&] { return hit; }, kWaitMs);
        target = -1;
        return ok ? hit_ms : -1.0;
    }
};

struct Figures
{
    std::vector<double> ms;
    int timeouts = 0;
    void add(double v)
    {
        if (v < 0)
            ++timeouts;
        else
            ms.push_back(v);
    }
    double pct(double p) const
    {
        if (ms.empty())
            return 0.0;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        const size_t i = std::min(s.size() - 1, size_t(p * double(s.size() - 1) + 0.5));
        return s[i];
    }
};

void print_row(const char *name, const Figures &f)
{
    std::printf("  %-22s median %7.1f  p90 %7.1f  max %7.1f ms  (%zu, %d timed out)\n", name,
                f.pct(0.5), f.pct(0.9),
                f.ms.empty() ? 0.0 : *std::max_element(f.ms.begin(), f.ms.end()), f.ms.size(),
                f.timeouts);
}

void run(const char *label, const QString &path, const std::vector<int> &targets)
{
    // The window with the real player.
    WindowSeams seams = WindowSeams::real();
    seams.dialogs = std::make_shared<RecordingWindowDialogs>();
    seams.tray_available = [] { return false; };
    seams.make_player = [](QObject *parent) -> PreviewPlayer * {
        return new CountingQtPlayer(parent);
    };
    MainWindow w(false, seams);
    w.resize(1280, 800);
    w.show();
    QCoreApplication::processEvents();
    WindowState &s = w.state();
    auto *player = static_cast<CountingQtPlayer *>(s.player);
    s._frame_step_ms = kStepMs;
    s.video_path = path;
    player->setSource(QUrl::fromLocalFile(path));
    if (!pump_until([&] { return s._media_ready; }, 20000)) {
        std::printf("%s: the media did not load\n", label);
        return;
    }
    FrameWatch window_watch{s.video_view->video_item->videoSink(),
                            [player] { return player->position(); }};
    window_watch.attach(&w);
    CutTimeline *timeline = w.ui().timeline;

    // The bare player with its own item, loaded beside the window so that each target is
    // timed on both in turn, under the same load.
    QMediaPlayer bare;
    QGraphicsScene scene;
    auto *item = new QGraphicsVideoItem;
    scene.addItem(item);
    bare.setVideoOutput(item);
    bare.setSource(QUrl::fromLocalFile(path));
    pump_until([&] { return bare.mediaStatus() == QMediaPlayer::LoadedMedia; }, 20000);
    bare.pause();
    FrameWatch bare_watch{item->videoSink(), [&bare] { return bare.position(); }};
    bare_watch.attach(&scene);

    // Warm-up away from every target: one click and one seek prime the decoders.
    QTest::mouseClick(timeline, Qt::LeftButton, {},
                      QPoint(timeline->_ms_to_x(kWarmUpMs), timeline->height() / 2));
    bare.setPosition(kWarmUpMs);
    settle(800);

    Figures click, step, plain;
    std::vector<double> click_ratios, step_ratios;
    int click_seeks = 0, step_seeks = 0, requests = 0;
    for (int wanted : targets) {
        const int x = timeline->_ms_to_x(wanted);
        const int at = timeline->_x_to_ms(x);
        int before = player->seeks;
        const double c = window_watch.measure(at, [&] {
            QTest::mouseClick(timeline, Qt::LeftButton, {}, QPoint(x, timeline->height() / 2));
        });
        click.add(c);
        settle(150);
        click_seeks += player->seeks - before;
        before = player->seeks;
        const qint64 from = player->position();
        const double st =
            window_watch.measure(from + kStepMs, [&] { QTest::keyClick(&w, Qt::Key_Right); });
        step.add(st);
        settle(150);
        step_seeks += player->seeks - before;
        ++requests;
        const double b = bare_watch.measure(at, [&] { bare.setPosition(at); });
        plain.add(b);
        settle(150);
        if (b > 0 && c > 0)
            click_ratios.push_back(c / b);
        if (b > 0 && st > 0)
            step_ratios.push_back(st / b);
    }
    player->pause();
    w.hide();

    std::printf("%s (%zu targets)\n", label, targets.size());
    print_row("timeline click", click);
    print_row("Right-arrow step", step);
    print_row("bare setPosition", plain);
    const double base = plain.pct(0.5);
    if (base > 0)
        std::printf("  ratio to bare (median): click %.2f, step %.2f\n", click.pct(0.5) / base,
                    step.pct(0.5) / base);
    // The same target on both, one right after the other: load moves both alike.
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    std::printf("  ratio to bare, per target (median): click %.2f, step %.2f\n",
                median(click_ratios), median(step_ratios));
    // A click whose frame takes longer than the 55 ms fallback is issued a second time.
    std::printf("  player seeks per request: click %.2f, step %.2f (expected 1)\n",
                requests ? double(click_seeks) / requests : 0.0,
                requests ? double(step_seeks) / requests : 0.0);
    std::fflush(stdout);
}

test::MediaRecipe h264(int width, int height, int gop, double seconds)
{
    return {{"-f", "lavfi", "-i",
             QStringLiteral("testsrc2=size=%1x%2:rate=25:duration=%3")
                 .arg(width)
                 .arg(height)
                 .arg(seconds),
             "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g",
             QString::number(gop), "-keyint_min", QString::number(gop), "-sc_threshold", "0",
             "-an"},
            ".mp4"};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Spread over the media, away from and next to keyframes.
    const std::vector<int> targets{1000,  9000, 3000,  13000, 7000,  17000, 5000, 11000,
                                   15000, 2000, 18000, 6000,  10000, 14000, 4000, 12000};
    run("720p, 2 s GOP", test::media_fixture(h264(1280, 720, 50, 20.0)), targets);
    run("1080p, 10 s GOP", test::media_fixture(h264(1920, 1080, 250, 20.0)), targets);
    return 0;
}
