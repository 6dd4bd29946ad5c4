/*
 * Follows the search for a media file's duration through its three stages with a scripted ffprobe.
 * Stage one takes the largest candidate from the cached probe document, stage two asks for the
 * format's duration alone, and stage three counts frames and divides by the rate; each later stage
 * runs only when the one before found nothing. The tests check the value together with the order
 * of the runs and the number of log entries, since those show which stage answered. Two parsers
 * for ratios and duration tags are tested by table, and a real file closes the set.
 */
#include "media/ffprobe_cache.h"
#include "media/media_duration.h"

#include "media_test_support.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace purlo;
using purlo::test::FakeFfprobe;
using purlo::test::LogCapture;
using purlo::test::TempDir;

namespace
{

struct OptCase {
    const char *text;
    // Empty means that no value may come back, which is different from 0.0.
    std::optional<double> expected;
};

void expect_opt_near(std::optional<double> got, std::optional<double> want, const char *what)
{
    // Returns from this helper before an empty value could be read. The caller's loop goes on with
    // the next case.
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-9) << what;
    }
}

class Media_Duration : public ::testing::Test
{
protected:
    void SetUp() override { _ffprobe_media_cache_clear(); }
    TempDir tmp;
    // Depends on tmp being declared before it.
    QString media = tmp.write("clip.mp4", "x");
};

} // namespace

TEST(Media_ParseRatio, Table)
{
    // A zero numerator is a valid 0.0, a zero denominator gives nothing, and blanks around either
    // number are ignored.
    const OptCase cases[] = {
        {"30000/1001", 30000.0 / 1001.0},
        {"1/90000", 1.0 / 90000.0},
        {"25", std::nullopt},
        {"0/0", std::nullopt},
        {"1/0", std::nullopt},
        {"0/1", 0.0},
        {"abc/1", std::nullopt},
        {"1/2/3", std::nullopt},
        {"", std::nullopt},
        {" 25 / 2 ", 12.5},
    };
    for (const OptCase &c : cases)
        expect_opt_near(_parse_ratio(c.text), c.expected, c.text);
}

TEST(Media_ParseDurationTag, Table)
{
    // Fields are not held to 59: "0:75:99" is 75 * 60 + 99 = 4599. A clock form that comes to zero
    // gives no value, while a plain "0" gives 0.0. Clock forms keep milliseconds only, so 1.123456
    // becomes 1.123.
    const OptCase cases[] = {
        {"00:01:23.456000000", 83.456},
        {"1:02", 62.0},
        {"1:02.5", 62.5},
        {"0:75:99", 4599.0},
        {"12.5", 12.5},
        {"-3", -3.0},
        {"0:00:00.000", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"N/A", std::nullopt},
        {"1:xx", std::nullopt},
        {"", std::nullopt},
        {" 0:00:01.123456 ", 1.123},
        {"0", 0.0},
        {"1:", std::nullopt},
    };
    for (const OptCase &c : cases)
        expect_opt_near(_parse_duration_tag(c.text), c.expected, c.text);
}

TEST_F(Media_Duration, TimeBaseDurationWhenTheFormatSaysNA)
{
    LogCapture log;
    FakeFfprobe fake;
    fake.answer("PROBE", R"({"format":{"duration":"N/A"},"streams":[
        {"codec_type":"video","duration_ts":900000,"time_base":"1/90000"}]})");
    // 900000 ticks of 1/90000 s are 10 s.
    EXPECT_NEAR(ffprobe_duration(media), 10.0, 1e-9);
    EXPECT_EQ(log.blocks(), 0);
    EXPECT_EQ(fake.runs(), QStringList({"PROBE"}));
}

TEST_F(Media_Duration, LargestCandidateOfVideoAndAudioStreamsWins)
{
    struct Case {
        const char *doc;
        double expected;
    };
    // Every rule that can be read adds a candidate. In the frame case the average rate 0/0 is
    // unusable, so 250 frames over the nominal 25 give 10. In the case with bad members, 1 frame
    // at 1/1 gives 1 s and 300 ticks of 1/30 give 10 s, so 10 wins. Both spellings of the format
    // tag are read: 7.5 beats 7.25.
    const Case cases[] = {
        // A Matroska stream tag only.
        {R"({"format":{},"streams":[{"codec_type":"video","tags":{"DURATION":"00:10:00.000000000"}}]})",
         600.0},
        {R"({"format":{"duration":"10.0"},"streams":[{"codec_type":"video","duration":"10.0"},
            {"codec_type":"audio","duration":"10.2"}]})",
         10.2},
        // Subtitle and data streams never count.
        {R"({"format":{"duration":"5.0"},"streams":[{"codec_type":"subtitle","duration":"99"},
            {"codec_type":"data","duration":"98"},{"codec_type":"video","duration":"4"}]})",
         5.0},
        // Frames over the average rate, then the nominal rate.
        {R"({"streams":[{"codec_type":"video","nb_frames":"250","avg_frame_rate":"0/0",
            "r_frame_rate":"25/1"}]})",
         10.0},
        // A bad member spoils its own rule only.
        {R"({"streams":[{"codec_type":"video","duration":"abc","nb_read_frames":"x",
            "nb_frames":"1","avg_frame_rate":"1/1","duration_ts":"300","time_base":"1/30"}]})",
         10.0},
        {R"({"format":{"tags":{"duration":"0:00:07.5","Duration":"7.25"}}})", 7.5},
    };
    for (const Case &c : cases) {
        _ffprobe_media_cache_clear();
        FakeFfprobe fake;
        fake.answer("PROBE", c.doc);
        EXPECT_NEAR(ffprobe_duration(media), c.expected, 1e-9) << c.doc;
    }
}

TEST_F(Media_Duration, StageTwoAnswersSilently)
{
    LogCapture log;
    FakeFfprobe fake;
    fake.answer("PROBE", "{}").answer("FORMAT_DURATION", "12.5\n");
    EXPECT_DOUBLE_EQ(ffprobe_duration(media), 12.5);
    // Moving on to stage two is no failure and leaves no log entry.
    EXPECT_EQ(log.blocks(), 0);
    EXPECT_EQ(fake.runs(), QStringList({"PROBE", "FORMAT_DURATION"}));
}

TEST_F(Media_Duration, StageThreeCountsFramesAfterOneLogEntry)
{
    LogCapture log;
    FakeFfprobe fake;
    fake.answer("PROBE", R"({"format":{"duration":"N/A"},"streams":[{"codec_type":"video"}]})")
        .answer("FORMAT_DURATION", "N/A\n")
        .answer("COUNT_FRAMES", R"({"programs":[],"streams":[{"nb_read_frames":"300",
            "avg_frame_rate":"30000/1001","r_frame_rate":"30000/1001"}]})");
    // 300 frames * 1001 / 30000 = 10.01 s.
    EXPECT_NEAR(ffprobe_duration(media), 10.01, 1e-9);
    EXPECT_EQ(log.blocks(), 1);
    EXPECT_TRUE(log.text().contains("N/A")) << log.text().toStdString();
    EXPECT_EQ(fake.runs(), QStringList({"PROBE", "FORMAT_DURATION", "COUNT_FRAMES"}));
    // Stages two and three are never cached.
    EXPECT_NEAR(ffprobe_duration(media), 10.01, 1e-9);
    // Three runs for the first call and two for the second, which takes the probe from the cache.
    EXPECT_EQ(fake.run_count(), 5);
}

TEST_F(Media_Duration, NothingFoundRaisesAfterOneEntryPerFailedStage)
{
    struct Case {
        int probe_exit;
        const char *count_output;
        int blocks;
    };
    // Stage two's "N/A" accounts for one entry in every case. A failed probe adds one, and so does
    // a stage three result that cannot be used; an empty map adds none.
    const Case cases[] = {
        {0, "{}", 1},       // audio only: stage three selects nothing
        {1, "{}", 2},       // the probe failed as well
        {1, "not json", 3}, // and stage three's output is garbage
        {0, R"([1])", 2},   // a result that is not a map
    };
    for (const Case &c : cases) {
        _ffprobe_media_cache_clear();
        LogCapture log;
        FakeFfprobe fake;
        fake.answer("PROBE", R"({"streams":[{"codec_type":"audio"}]})", c.probe_exit)
            .answer("FORMAT_DURATION", "N/A")
            .answer("COUNT_FRAMES", c.count_output);
        try {
            ffprobe_duration(media);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            // The message is the same whichever stages failed; only the log tells them apart.
            EXPECT_STREQ(e.what(), "Could not determine video duration (ffprobe).");
        }
        EXPECT_EQ(log.blocks(), c.blocks) << c.count_output << " exit " << c.probe_exit;
    }
}

TEST_F(Media_Duration, MalformedStreamEndsStageOneKeepingEarlierCandidates)
{
    LogCapture log;
    FakeFfprobe fake;
    // The string in place of a stream ends stage one there. The 5 and 4 already gathered stay, the
    // 9 behind it is not seen, and the larger of the two is the answer.
    fake.answer("PROBE", R"({"format":{"duration":"5"},"streams":[
        {"codec_type":"video","duration":"4"},"oops",{"codec_type":"video","duration":"9"}]})");
    EXPECT_DOUBLE_EQ(ffprobe_duration(media), 5.0);
    EXPECT_EQ(log.blocks(), 1);
}

TEST_F(Media_Duration, StreamDurationAndStartTime)
{
    FakeFfprobe fake;
    // A selector counts within its own type, so a:1 is the third stream of this document. The tags
    // of a:0 are a number instead of a map, which must not spoil its 48000 / 48000 = 1 s.
    fake.answer("PROBE", R"({"streams":[
        {"codec_type":"video","start_time":"-0.021","duration":"N/A","tags":{"DURATION":"0:00:00"}},
        {"codec_type":"audio","start_time":"0.000000","duration_ts":48000,"time_base":"1/48000",
         "tags":7},
        {"codec_type":"audio","start_time":"N/A","tags":{"DURATION":"0:00:02.5"}}]})");
    // Neither "N/A" nor a tag of zero length counts as a duration.
    EXPECT_FALSE(ffprobe_stream_duration(media, "v:0").has_value());
    EXPECT_DOUBLE_EQ(ffprobe_stream_duration(media, "a:0").value_or(-1), 1.0);
    EXPECT_DOUBLE_EQ(ffprobe_stream_duration(media, "a:1").value_or(-1), 2.5);
    EXPECT_FALSE(ffprobe_stream_duration(media, "s:0").has_value());

    // A negative start is a real value and is kept.
    EXPECT_DOUBLE_EQ(ffprobe_stream_start_time(media, "v:0").value_or(99), -0.021);
    // Checked for presence first, because a start of 0.0 must not be confused with having none.
    ASSERT_TRUE(ffprobe_stream_start_time(media, "a:0").has_value());
    EXPECT_EQ(*ffprobe_stream_start_time(media, "a:0"), 0.0);
    EXPECT_FALSE(ffprobe_stream_start_time(media, "a:1").has_value());
    EXPECT_FALSE(ffprobe_stream_start_time(media, "a:2").has_value());
    // All the questions above are answered from one cached probe.
    EXPECT_EQ(fake.run_count(), 1);
}

TEST(Media_DurationReal, TenSecondFixture)
{
    // The cache outlives a single test, so this one also starts from an empty one.
    _ffprobe_media_cache_clear();
    const QString media = purlo::test::main_fixture();
    EXPECT_NEAR(ffprobe_duration(media), 10.0, 0.1);
    EXPECT_NEAR(ffprobe_stream_duration(media, "v:0").value_or(0), 10.0, 0.1);
    EXPECT_NEAR(ffprobe_duration(purlo::test::audio_only_fixture()), 3.0, 0.1);
}
