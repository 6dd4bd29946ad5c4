// Prints what a probe query costs uncached and cached, and what the keyframe
// scan costs next to the bare ffprobe command it wraps. No pass mark.

#include "media/ffprobe_cache.h"
#include "media/keyframe_scan.h"
#include "media/tool_lookup.h"

#include "media_fixtures.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace purlo;

namespace
{

// Sorts the samples and takes the one at index runs / 2: the 13th of 25, or the upper of the two
// middle ones for 2000. A few slow outliers barely move it, unlike a mean. At least one run is
// required, since the result is read straight from the vector.
double median_ms(int runs, const std::function<void()> &fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    // The clip is made before any timing starts, so generating it costs neither figure.
    const QString clip = test::media_fixture(test::video_audio_recipe(10.0, 320, 240, 25, 25));
    const double uncached = median_ms(25, [&] { _ffprobe_media_json(clip, true); });
    // Should the first of these calls still have to fill the cache, one slow sample in 2000 would
    // not shift the median.
    const double cached = median_ms(2000, [&] { _ffprobe_media_json(clip); });
    std::printf("probe query, uncached (lookup + ffprobe + parse): %9.3f ms (median of 25)\n",
                uncached);
    std::printf("probe query, cached   (lookup + key + hit):       %9.3f ms (median of 2000)\n",
                cached);

    std::printf("making a 10-minute 720p H.264 file (cached in the build tree)...\n");
    // Without the flush a buffered stdout could hold the notice back until after the long encode.
    std::fflush(stdout);
    // 600 seconds at 25 fps make 15000 frames; a key frame at least every 50 frames gives the scan
    // 300 or more to find.
    const QString long_clip = test::media_fixture(
        {{"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=600", "-c:v", "libx264",
          "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50", "-an"},
         ".mp4"});
    size_t count = 0;
    const double scan = median_ms(3, [&] { count = ffprobe_keyframes(long_clip).size(); });
    // Looked up once here, so the bare figure holds no tool lookup.
    const QString ffprobe = require_tool(QStringLiteral("ffprobe"));
    // The decoder skips all but key frames, and the timestamps it prints are not parsed here, so
    // this is the floor to hold the scan time against.
    const double bare = median_ms(3, [&] {
        test::run_program(ffprobe,
                          {"-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey",
                           "-show_entries", "frame=best_effort_timestamp_time", "-of", "csv=p=0",
                           long_clip},
                          nullptr, 600000);
    });
    std::printf("ffprobe_keyframes on 10 min 720p: %9.1f ms (median of 3, %zu key frames)\n", scan,
                count);
    std::printf("bare ffprobe -skip_frame nokey:   %9.1f ms (median of 3)\n", bare);
    return 0;
}
