#pragma once

// What the detection tests run against: the detector test pack the build lays
// out, the generated models, and sample frames made by the real ffmpeg.

#include "detect/detector_runtime.h"
#include "env_guard.h"
#include "temp_dir.h"

#include <QString>
#include <QStringList>

// The detector runtime stays loaded for the life of a process; CTest runs
// every test in a process of its own, so this only skips when a whole test
// program is run at once.
#define PURLO_NEEDS_FRESH_RUNTIME()                                                                \
    do {                                                                                           \
        if (::purlo::_auto_nudity_detector_runtime_cached())                                       \
            GTEST_SKIP() << "needs a process whose detector runtime is not loaded yet";            \
    } while (false)

namespace purlo::test
{

// ProgramData under which the test pack lies; its packaged model is the
// constant one ("constant_640").
QString detect_test_pack();
// The same pack without any model.
QString bare_detect_test_pack();
// A generated model file by name, e.g. "constant_640".
QString detect_test_model(const QString &name);

// Without `model`: ProgramData at the test pack, whose packaged model loads.
// With `model`: ProgramData at the bare pack and the model path at that
// generated model (a name that was not generated is a missing file). The
// application log goes to `log_dir`.
void use_detect_test_pack(EnvGuard &env, const QString &log_dir, const QString &model = {});

// A JPEG of one flat colour (an ffmpeg colour name), width x height, cached.
QString flat_jpeg(const QString &colour, int width = 640, int height = 360);

// Samples a video that is `bright_s` seconds white then `dark_s` seconds
// black at `fps` into numbered JPEGs in `dir`; returns them in order.
QStringList sampled_bright_dark_frames(const QString &dir, double bright_s, double dark_s,
                                       double fps);

// Number of exception blocks in the application log.
int app_log_entries();

} // namespace purlo::test
