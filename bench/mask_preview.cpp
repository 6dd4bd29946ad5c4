// Prints what the mask preview decision costs per playhead update with 50 mask
// ranges of 20 strokes x 200 points each: steady playback inside one range
// (nothing pushed to the view), entering another range (its mask pushed), and
// one bare normalisation of such a payload. No pass mark.

#include "model/mask_payload.h"
#include "ui/widgets/cut_timeline.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace purlo;

namespace {

constexpr int kRanges = 50;
constexpr int kStrokes = 20;
constexpr int kPoints = 200;

// Three untimed calls come first, so one-off setup cost stays out of the mean. The loop goes on
// until both limits are met, 20 runs and half a second: a 0.1 ms call runs about 5000 times, a 100
// ms call 20 times.
double average_ms(const std::function<void()> &fn)
{
    for (int i = 0; i < 3; ++i)
        fn();
    QElapsedTimer t;
    t.start();
    int runs = 0;
    while (runs < 20 || t.nsecsElapsed() < 500'000'000LL) {
        fn();
        ++runs;
    }
    return double(t.nsecsElapsed()) / 1e6 / runs;
}

// The seed shifts the angle, so the ranges get differing payloads of equal size. Both coordinates
// stay between 0.1 and 0.9.
QVariantMap big_payload(int seed)
{
    QVariantList strokes;
    for (int s = 0; s < kStrokes; ++s) {
        QVariantList points;
        for (int p = 0; p < kPoints; ++p) {
            const double a = (seed * 31 + s * 7 + p) * 0.01;
            // The QVariant wrapper keeps the pair as one nested element; appending the bare list
            // would splice its two numbers into points.
            points.append(QVariant(QVariantList{0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a)}));
        }
        strokes.append(QVariant(points));
    }
    return {{QStringLiteral("strokes"), strokes}, {QStringLiteral("thickness_norm"), 0.028}};
}

} // namespace

int main(int argc, char **argv)
{
    // Must happen before QApplication is built, which picks the platform plugin. A value set by
    // the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WindowSeams seams = WindowSeams::scripted();
    seams.tray_available = [] { return false; };
    MainWindow w(false, seams);
    WindowState &s = w.state();
    RangeEditing &r = w.ranges();

    s.video_path = QStringLiteral("/bench/a.mp4");
    w.ui().timeline->setDuration(kRanges * 2000);
    for (int i = 0; i < kRanges; ++i) {
        // Range i runs from 2i to 2i + 1.5 seconds, so range 3 covers 6.0 to 7.5. Its mask is
        // appended in the same pass, which keeps both lists aligned by index.
        s.blur_ranges.emplace_back(i * 2.0, i * 2.0 + 1.5);
        s.blur_range_masks.append(normalized_blur_mask_payload(big_payload(i)));
    }
    r.refresh_blur_range_list(-1);

    int pos = 100;
    const double steady = average_ms([&] {
        // Climbs from 100 in steps of 33 to 1420, then starts over, so it never leaves the first
        // range, which ends at 1500 ms.
        pos = pos >= 1400 ? 100 : pos + 33;
        r._update_blur_preview_visibility_for_ms(pos);
    });
    int which = 0;
    const double entering = average_ms([&] {
        // Every call lands 500 ms into the range after the last one, wrapping from 49 to 0, so no
        // two calls in a row share a range.
        which = (which + 1) % kRanges;
        r._update_blur_preview_visibility_for_ms(which * 2000 + 500);
    });
    const QVariantMap raw = big_payload(7);
    // The raw payload is built outside the lambda, so only the normalisation is timed.
    const double bare = average_ms([&] { (void)normalized_blur_mask_payload(raw); });

    std::printf("mask preview decision, %d ranges of %d strokes x %d points\n", kRanges, kStrokes,
                kPoints);
    std::printf("  steady playback inside a range (nothing pushed): %9.4f ms per call\n", steady);
    std::printf("  entering another range (payload pushed):         %9.4f ms per call\n", entering);
    std::printf("  bare normalized_blur_mask_payload of one payload: %9.4f ms\n", bare);
    return 0;
}
