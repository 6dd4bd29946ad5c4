/*
 * Covers loading the detector runtime, from the choice of providers, threads and input size to the
 * shared result. A successful load is cached for the process and handed to later callers, while a
 * failed one throws and leaves the cache empty. Tests that load therefore need a process without a
 * cached runtime, and set the environment before their first call. Several of them fail on purpose
 * and then repair the environment to prove that a retry works.
 */
#include "detect/detector_runtime.h"

#include "detect/nudity_settings.h"
#include "detect_test_world.h"

#include <QDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace purlo
{
namespace
{

using test::EnvGuard;
using test::TempDir;

TEST(Detect_RuntimeSettings, RequestedProviders)
{
    // CUDA or DirectML is requested only when available, and ahead of the CPU whatever the order
    // of the list. The CPU is requested even when the list lacks it, and providers such as
    // Tensorrt or Azure are left out.
    const struct {
        QStringList available;
        QStringList requested;
    } cases[] = {
        {{"CUDAExecutionProvider", "CPUExecutionProvider"},
         {"CUDAExecutionProvider", "CPUExecutionProvider"}},
        {{"DmlExecutionProvider", "CPUExecutionProvider"},
         {"DmlExecutionProvider", "CPUExecutionProvider"}},
        {{"CPUExecutionProvider", "TensorrtExecutionProvider", "CUDAExecutionProvider"},
         {"CUDAExecutionProvider", "CPUExecutionProvider"}},
        {{}, {"CPUExecutionProvider"}},
        {{"AzureExecutionProvider"}, {"CPUExecutionProvider"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_auto_nudity_requested_providers(c.available), c.requested)
            << c.available.join(",").toStdString();
}

TEST(Detect_RuntimeSettings, ThreadsAndInputSize)
{
    // The count is held between 1 and 8, so unknown or negative processor counts still give one
    // thread.
    EXPECT_EQ(_auto_nudity_intra_op_threads(16), 8);
    EXPECT_EQ(_auto_nudity_intra_op_threads(1), 1);
    EXPECT_EQ(_auto_nudity_intra_op_threads(0), 1);
    EXPECT_EQ(_auto_nudity_intra_op_threads(-1), 1);
    EXPECT_EQ(_auto_nudity_intra_op_threads(6), 6);

    // The size comes from the third dimension, so 480 by 999 gives 480. Zero, negative values and
    // shapes without four dimensions fall back to 640, while a small positive size such as 16 is
    // raised to 32.
    const struct {
        std::vector<int64_t> shape;
        int size;
    } shapes[] = {{{1, 3, 640, 640}, 640}, {{1, 3, 320, 320}, 320},
                  {{1, 3, 16, 16}, 32},    {{1, 3, -1, -1}, 640},
                  {{1, 3, 0, 0}, 640},     {{1, 3, -7, 5}, 640},
                  {{1, 3, 320}, 640},      {{}, 640},
                  {{1, 3, 480, 999}, 480}};
    for (const auto &s : shapes)
        EXPECT_EQ(_auto_nudity_input_size_from_shape(s.shape), s.size) << s.shape.size();
}

TEST(Detect_Runtime, LoadsTheTestPackModelOnce)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path());
    const AutoNudityDetectorRuntimePtr runtime = _load_auto_nudity_detector_runtime();
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->input_name, QStringLiteral("images"));
    EXPECT_EQ(runtime->input_size, 640);
    EXPECT_EQ(runtime->providers, QStringList{"CPUExecutionProvider"});
    EXPECT_EQ(runtime->labels, AUTO_NUDITY_DETECTOR_CLASSES);
    EXPECT_EQ(runtime->model_path.toStdString(), _auto_nudity_detector_model_path().toStdString());
    EXPECT_TRUE(runtime->model_path.endsWith("/erax_anti_nsfw_yolo11m_v1_1.onnx"));
    // Compares pointers, not contents: a second load must return the very same runtime.
    EXPECT_EQ(_load_auto_nudity_detector_runtime(), runtime);
    EXPECT_EQ(_auto_nudity_detector_runtime_cached(), runtime);
}

struct SizeCase {
    const char *model;
    int size;
};

// Turns the model table into separate tests, which matters because one process keeps the first
// runtime it loads. Run together in one process, the later ones skip.
class Detect_RuntimeInputSize : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(Detect_RuntimeInputSize, FollowsTheModel)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QString::fromUtf8(GetParam().model));
    EXPECT_EQ(_load_auto_nudity_detector_runtime()->input_size, GetParam().size);
}

// The model name becomes part of the test name, so it may hold only letters, digits and
// underscores, and must be unique.
INSTANTIATE_TEST_SUITE_P(Models, Detect_RuntimeInputSize,
                         ::testing::Values(SizeCase{"constant_320", 320},
                                           SizeCase{"constant_16", 32},
                                           SizeCase{"constant_symbolic", 640}),
                         [](const auto &info) { return std::string(info.param.model); });

TEST(Detect_Runtime, TwoThreadsGetOneSession)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path());
    AutoNudityDetectorRuntimePtr a, b;
    // An exception leaving a thread function ends the whole process, so a failed load here shows
    // up as a crash and not as a failed check.
    std::thread ta([&] { a = _load_auto_nudity_detector_runtime(); });
    std::thread tb([&] { b = _load_auto_nudity_detector_runtime(); });
    // Both joins must come before a and b are read, since the threads write them without a lock.
    ta.join();
    tb.join();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->session, b->session);
}

// Calls the loader, expecting it to fail with `text` (or, when `prefix` is
// set, a text that starts with it), and nothing to be cached afterwards.
void expect_load_failure(const std::string &text, bool prefix = false)
{
    try {
        _load_auto_nudity_detector_runtime();
        // Records the failure without throwing, so the cache check below still runs.
        ADD_FAILURE() << "the load succeeded";
    } catch (const std::exception &e) {
        if (prefix)
            EXPECT_EQ(std::string(e.what()).rfind(text, 0), 0u) << e.what();
        else
            EXPECT_EQ(std::string(e.what()), text);
    }
    // A failure must not leave a half-built runtime behind, or the retries in the tests below
    // would receive it.
    EXPECT_FALSE(_auto_nudity_detector_runtime_cached());
}

TEST(Detect_Runtime, MissingPackThenInstalled)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    env.set("ProgramData", dir.file("empty").toUtf8()).set("LOCALAPPDATA", dir.path().toUtf8());
    QDir().mkpath(dir.file("empty"));
    expect_load_failure(
        "Auto nudity censor runtime is unavailable. Missing package(s): cv2, numpy, onnxruntime");
    // Changing the environment is enough to recover, so the earlier missing packages were not
    // remembered.
    test::use_detect_test_pack(env, dir.path());
    EXPECT_TRUE(_load_auto_nudity_detector_runtime());
}

TEST(Detect_Runtime, MissingModelNamesTheChosenPath)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("missing"));
    const QString missing = dir.file("no such model.onnx");
    // Replaces the path just set with one that contains blanks, to check that the message quotes
    // it unchanged.
    env.set("PURLO_AUTO_NUDITY_DETECTOR_PATH", missing.toUtf8());
    // Confirms that the override is in force before the load, so a wrong message can be told from
    // a wrong path.
    ASSERT_EQ(_auto_nudity_detector_model_path().toStdString(), missing.toStdString());
    expect_load_failure(
        ("Auto nudity censor detector model is missing. Expected ONNX file at '" + missing + "'.")
            .toStdString());
    // Without any model the packaged default is named.
    env.unset("PURLO_AUTO_NUDITY_DETECTOR_PATH");
    expect_load_failure(("Auto nudity censor detector model is missing. Expected ONNX file at '" +
                         test::bare_detect_test_pack() +
                         "/Purlo/additional_features/models/auto_nudity_detector/"
                         "erax_anti_nsfw_yolo11m_v1_1.onnx'.")
                            .toStdString());
    // After two failures on different paths, a valid model still loads in the same process.
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("constant_640"));
    EXPECT_TRUE(_load_auto_nudity_detector_runtime());
}

TEST(Detect_Runtime, CorruptModelGivesTheLibraryError)
{
    PURLO_NEEDS_FRESH_RUNTIME();
    TempDir dir;
    EnvGuard env;
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("corrupt"));
    try {
        _load_auto_nudity_detector_runtime();
        ADD_FAILURE() << "a corrupt model loaded";
    } catch (const std::exception &e) {
        const std::string text = e.what();
        EXPECT_FALSE(text.empty());
        // The file exists, so the loader's own message about a missing model must not appear; the
        // library's text comes through without that wording.
        EXPECT_EQ(text.find("Auto nudity censor"), std::string::npos) << text;
    }
    EXPECT_FALSE(_auto_nudity_detector_runtime_cached());
    test::use_detect_test_pack(env, dir.path(), QStringLiteral("constant_640"));
    EXPECT_TRUE(_load_auto_nudity_detector_runtime());
}

} // namespace
} // namespace purlo
