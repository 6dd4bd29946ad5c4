/*
 * Runs the keyframe scan and the frame rate readers against a scripted ffprobe that answers by
 * kind of run and records the order of the runs. The tests therefore check the times returned and
 * also which runs were made: a keyframe listing, one retry after a timeout, and a packet listing
 * when no keyframe was found. Probe results are cached between calls, so the cache is cleared
 * before a new answer is scripted for the same path. The last test reads a real media file.
 */
#include "media/ffprobe_cache.h"
#include "media/frame_rates.h"
#include "media/keyframe_scan.h"

#include "media_test_support.h"

#include "runtime/subprocess.h"
#include "temp_dir.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace purlo;
using purlo::test::FakeFfprobe;
using purlo::test::LogCapture;
using purlo::test::TempDir;

namespace
{

class Media_KeyframeScan : public ::testing::Test
{
protected:
    void SetUp() override { _ffprobe_media_cache_clear(); }
    TempDir tmp;
    // Written through tmp, so tmp has to stay declared first. The content is no media at all; the
    // scripted answers stand in for it.
    QString media = tmp.write("clip.mp4", "x");
};

} // namespace

TEST_F(Media_KeyframeScan, FrameRatesFromTheProbe)
{
    struct Case {
        const char *rate;
        std::optional<double> expected;
    };
    // "0/1" is a rate of 0.0, while "0/0" and a number without a slash give no value.
    const Case cases[] = {
        {"\"30000/1001\"", 30000.0 / 1001.0},
        {"\"25/1\"", 25.0},
        {"\"0/0\"", std::nullopt},
        {"\"0/1\"", 0.0},
        {"\"25\"", std::nullopt},
        {"null", std::nullopt},
        {"\" 50/2 \"", 25.0},
    };
    for (const Case &c : cases) {
        // Every case uses the same path, so a cached probe would answer with the previous case's
        // rate.
        _ffprobe_media_cache_clear();
        FakeFfprobe fake;
        fake.answer("PROBE", QByteArray(R"({"streams":[{"codec_type":"video","r_frame_rate":)") +
                                 c.rate + R"(,"avg_frame_rate":)" + c.rate + "}]}");
        EXPECT_EQ(ffprobe_frame_rate(media), c.expected) << c.rate;
        EXPECT_EQ(ffprobe_avg_frame_rate(media), c.expected) << c.rate;
    }
    _ffprobe_media_cache_clear();
    FakeFfprobe fake;
    fake.answer("PROBE", R"({"streams":[{"codec_type":"audio","r_frame_rate":"25/1"}]})");
    EXPECT_FALSE(ffprobe_frame_rate(media).has_value());
}

TEST(Media_VariableFrameRate, Table)
{
    struct Case {
        std::optional<double> r, avg;
        bool vfr;
    };
    // The gap is judged relative to the rate: 0.5 is 2 % of 25 and counts as variable, but only 1
    // % of 50 and does not. A missing, zero or negative rate is never called variable.
    const Case cases[] = {
        {std::nullopt, 25.0, false}, {25.0, std::nullopt, false},
        {0.0, 25.0, false},          {25.0, 0.0, false},
        {-25.0, -24.0, false},       {25.0, 24.5, true},
        {50.0, 49.5, false},         {30000.0 / 1001.0, 29.97, false},
        {24.0, 30.0, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(is_vfr_source(c.r, c.avg), c.vfr)
            << c.r.value_or(-1) << " " << c.avg.value_or(-1);
}

TEST_F(Media_KeyframeScan, KeyframeLinesSkipBlanksAndUnreadableValues)
{
    FakeFfprobe fake;
    fake.answer("KEYFRAMES", "2.000000\n\nN/A\nnan\n0.000000,\n-0.5\n 1.0 \n2.000000\n");
    const std::vector<double> times = ffprobe_keyframes(media);
    // Sorted, with the duplicate 2.0 and the negative time kept. The trailing comma is tolerated;
    // "N/A" and "nan" are skipped.
    EXPECT_EQ(times, std::vector<double>({-0.5, 0.0, 1.0, 2.0, 2.0}));
    EXPECT_EQ(fake.runs(), QStringList({"KEYFRAMES"}));
}

TEST_F(Media_KeyframeScan, PacketFallbackWhenNoKeyframeIsListed)
{
    FakeFfprobe fake;
    // The flag must be a capital K. When the first time is "N/A" or empty, the second column is
    // used, giving 2.0 and 3.0. The negative time is dropped, unlike in the keyframe listing, and
    // so is the line with two fields; extra fields do no harm.
    fake.answer("KEYFRAMES", "N/A\n\n")
        .answer("PACKET_FLAGS", "0.0,0.0,K_\n0.5,0.5,__\n1.0,1.0,k_\nN/A,2.0,K_\n,3.0,K_D\n"
                                "-1.0,-1.0,K_\n4.0,K_\n 5.0 , 5.0 , K_ ,extra\n\n");
    EXPECT_EQ(ffprobe_keyframes(media), std::vector<double>({0.0, 2.0, 3.0, 5.0}));
    EXPECT_EQ(fake.runs(), QStringList({"KEYFRAMES", "PACKET_FLAGS"}));

    FakeFfprobe no_fallback;
    no_fallback.answer("KEYFRAMES", "");
    // With the fallback switched off, finding nothing is an empty list and not an error.
    EXPECT_TRUE(ffprobe_keyframes(media, false).empty());
    EXPECT_EQ(no_fallback.runs(), QStringList({"KEYFRAMES"}));
}

TEST_F(Media_KeyframeScan, FailedPacketRunIsLoggedAndGivesNothing)
{
    for (bool timeout : {false, true}) {
        LogCapture log;
        FakeFfprobe fake;
        // The first round fails by exit code, the second by running past its 0.5 s limit. The
        // readable line in the output must not be used in either.
        fake.answer("KEYFRAMES", "").answer("PACKET_FLAGS", "1.0,1.0,K_\n", timeout ? 0 : 1);
        if (timeout)
            fake.sleep("PACKET_FLAGS", 60);
        EXPECT_TRUE(ffprobe_keyframes(media, true, 30, 30, 0.5).empty());
        EXPECT_EQ(log.blocks(), 1);
    }
}

TEST_F(Media_KeyframeScan, TimeoutIsRetriedOnceThenReported)
{
    {
        FakeFfprobe fake;
        // Only the first run sleeps past its 2 s limit; the retry has 30 s and answers.
        fake.answer("KEYFRAMES", "1.0\n").sleep("KEYFRAMES", 60, true);
        EXPECT_EQ(ffprobe_keyframes(media, true, 2, 30), std::vector<double>({1.0}));
        EXPECT_EQ(fake.runs(), QStringList({"KEYFRAMES", "KEYFRAMES"}));
    }
    LogCapture log;
    FakeFfprobe fake;
    fake.answer("KEYFRAMES", "1.0\n").sleep("KEYFRAMES", 60);
    try {
        ffprobe_keyframes(media, true, 0.5, 1.5);
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        // The message carries both limits cut to whole seconds: 0.5 becomes 0 and 1.5 becomes 1.
        EXPECT_STREQ(e.what(), "KEYFRAME_TIMEOUT:0:1");
        bool nested_timeout = false;
        try {
            // The timeout itself travels nested in the error, so a caller can still reach the
            // cause.
            std::rethrow_if_nested(e);
        } catch (const ProcessTimeoutError &) {
            nested_timeout = true;
        } catch (...) {
        }
        EXPECT_TRUE(nested_timeout);
    }
    EXPECT_EQ(fake.runs(), QStringList({"KEYFRAMES", "KEYFRAMES"}));
    EXPECT_EQ(log.blocks(), 0);
}

TEST_F(Media_KeyframeScan, OtherFailuresPassUnchangedWithoutRetry)
{
    FakeFfprobe fake;
    fake.answer("KEYFRAMES", "", 3);
    try {
        ffprobe_keyframes(media);
        FAIL() << "no error";
    } catch (const ProcessExitError &e) {
        EXPECT_EQ(e.returncode, 3);
    }
    // Only a timeout is retried; a failing exit code ends the scan at once.
    EXPECT_EQ(fake.runs(), QStringList({"KEYFRAMES"}));
}

TEST_F(Media_KeyframeScan, CancellationEndsTheScanWithoutLogging)
{
    LogCapture log;
    FakeFfprobe fake;
    fake.answer("KEYFRAMES", "").sleep("KEYFRAMES", 60);
    std::atomic<bool> cancel{false};
    std::atomic<bool> started{false};
    // The context belongs to the thread that runs the scan, so it is pushed here and not in the
    // canceller. The second callback reports the child process, which tells the canceller that
    // there is something to interrupt.
    const auto previous = _push_thread_subprocess_cancel_context([&] { return cancel.load(); },
                                                                 [&](ChildProcessPtr p) {
                                                                     if (p)
                                                                         started = true;
                                                                 });
    std::thread canceller([&] {
        // Waits up to 12000 * 10 ms = 120 s for the child to start, then cancels in any case, so
        // the test cannot hang here.
        for (int i = 0; i < 12000 && !started; ++i)
            QThread::msleep(10);
        cancel = true;
    });
    bool cancelled = false;
    try {
        ffprobe_keyframes(media, true, 120, 300, 90);
    } catch (const SubprocessCancellationRequested &) {
        cancelled = true;
    }
    canceller.join();
    // The callbacks refer to local flags, so the previous context has to be back before this
    // function returns.
    _restore_thread_subprocess_cancel_context(previous);
    EXPECT_TRUE(cancelled);
    // A cancelled scan is neither retried nor followed by the packet listing.
    EXPECT_EQ(fake.runs(), QStringList({"KEYFRAMES"}));
    EXPECT_EQ(log.blocks(), 0);
}

TEST(Media_KeyframesReal, OneKeyframePerSecond)
{
    _ffprobe_media_cache_clear();
    const QString media = purlo::test::main_fixture();
    const std::vector<double> times = ffprobe_keyframes(media);
    ASSERT_EQ(times.size(), 10u);
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(times[i], double(i), 1e-6);
    EXPECT_DOUBLE_EQ(ffprobe_frame_rate(media).value_or(0), 25.0);
    EXPECT_FALSE(is_vfr_source(ffprobe_frame_rate(media), ffprobe_avg_frame_rate(media)));
}
