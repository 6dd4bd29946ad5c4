/*
 * Feeds canned ffprobe answers and hand-written packet listings to the bitrate code and checks the
 * numbers, log blocks and cache sizes that come out. A measured bitrate takes two runs of the
 * tool: a PROBE that turns a selector such as "a:0" into a stream index, then a PACKETS scan whose
 * byte total for that index is divided by a time. Both results are cached and outlive a test, so
 * the caches have to be emptied first or the run lists and sizes would not start from nothing. The
 * closing test measures a real media file instead.
 */
#include "media/bitrates.h"
#include "media/ffprobe_cache.h"

#include "media_test_support.h"

#include "runtime/session_temp.h"
#include "runtime/subprocess.h"
#include "temp_dir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>

using namespace purlo;
using purlo::test::FakeFfprobe;
using purlo::test::LogCapture;
using purlo::test::TempDir;

namespace {

class Media_Bitrates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _ffprobe_media_cache_clear();
        // The size checks below (0, 1, 256) count from an empty cache, so entries left by an
        // earlier test would break them.
        _ffprobe_packet_stats_cache_clear();
    }
    // Must stay above media, whose initialiser writes through it: members are built in the order
    // they are declared.
    TempDir tmp;
    // Not a playable video. With a fake ffprobe the content does not matter, but the file is there
    // for the cache key to use its time and size.
    QString media = tmp.write("clip.mp4", "x");
};

// Ends each line with a newline, the last one too, so a listing looks like complete output rather
// than one cut off in mid-line.
QByteArray packets(std::initializer_list<const char *> lines)
{
    QByteArray out;
    for (const char *l : lines)
        out += QByteArray(l) + "\n";
    return out;
}

// The order is total bytes, then the span on the timeline in seconds, then the sum of the packet
// durations in seconds. Span and sum are easy to swap, as they are equal in many of the cases.
PacketStreamStats stats(long long bytes, double span, double sum)
{
    return {bytes, span, sum};
}

} // namespace

// Fractions are cut toward zero: "-99.9" gives -99, where rounding down would give -100. Infinity
// and NaN parse as floating-point numbers but have no integer value, so they must come back empty
// like "N/A".
TEST(Media_ParseFfprobeInt, Table)
{
    struct Case
    {
        const char *text;
        std::optional<long long> expected;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"N/A", std::nullopt},
        {"n/a", std::nullopt},
        {" 128000 ", 128000},
        {"1.5e6", 1500000},
        {"99.9", 99},
        {"-99.9", -99},
        {"-3", -3},
        {"0", 0},
        {"abc", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"-Infinity", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_parse_ffprobe_int(c.text), c.expected) << c.text;
}

// The number after the colon counts within the type, so "a:2" is the fourth entry of the list.
// Bitrates may be JSON text or JSON numbers, and 128000.7 is cut to 128000. "N/A" and a missing
// field both give no value, not 0.
TEST_F(Media_Bitrates, StreamAndContainerBitratesFromTheProbe)
{
    FakeFfprobe fake;
    fake.answer("PROBE", R"({"format":{"bit_rate":"900000"},"streams":[
        {"codec_type":"video","bit_rate":"800000"},{"codec_type":"audio","bit_rate":"N/A"},
        {"codec_type":"audio"},{"codec_type":"audio","bit_rate":128000.7}]})");
    EXPECT_EQ(ffprobe_stream_bitrate(media, "v:0"), 800000);
    EXPECT_FALSE(ffprobe_stream_bitrate(media, "a:0").has_value());
    EXPECT_FALSE(ffprobe_stream_bitrate(media, "a:1").has_value());
    EXPECT_EQ(ffprobe_stream_bitrate(media, "a:2"), 128000);
    EXPECT_FALSE(ffprobe_stream_bitrate(media, "s:0").has_value());
    EXPECT_EQ(ffprobe_format_bitrate(media), 900000);

    _ffprobe_media_cache_clear();
    FakeFfprobe no_format;
    no_format.answer("PROBE", R"({"streams":[]})");
    EXPECT_FALSE(ffprobe_format_bitrate(media).has_value());
}

TEST_F(Media_Bitrates, PacketListingEdgeCases)
{
    struct Case
    {
        const char *name;
        QByteArray listing;
        PacketStats expected;
    };
    // The span runs from the first start to the end of the last packet. In the mean case the known
    // durations average (1 + 1) / 2 = 1, so the packet at 2.0 ends at 3.0, while the sum stays 2.0
    // because the filled-in second is not added. In the dts case the packet without times still
    // gives its 5 bytes and 0.5 s; the last starts at 2.0 and gets the mean 0.5, so the span is
    // 2.5 - 1.0 = 1.5. With repeated keys the later one wins: size 6, not 4.
    const Case cases[] = {
        {"three equal packets",
         packets({"stream_index=0|size=1000|pts_time=0.0|dts_time=0.0|duration_time=1.0",
                  "stream_index=0|size=1000|pts_time=1.0|dts_time=1.0|duration_time=1.0",
                  "stream_index=0|size=1000|pts_time=2.0|dts_time=2.0|duration_time=1.0"}),
         {{0, stats(3000, 3.0, 3.0)}}},
        {"no durations",
         packets({"stream_index=0|size=10|pts_time=0.0|duration_time=N/A",
                  "stream_index=0|size=10|pts_time=2.0|duration_time=N/A"}),
         {{0, stats(20, 2.0, 0.0)}}},
        {"last packet without duration gets the mean",
         packets({"stream_index=0|size=1|pts_time=0.0|duration_time=1.0",
                  "stream_index=0|size=1|pts_time=1.0|duration_time=1.0",
                  "stream_index=0|size=1|pts_time=2.0|duration_time=N/A"}),
         {{0, stats(3, 3.0, 2.0)}}},
        {"dts when pts is missing, bytes of packets without times",
         packets({"stream_index=0|size=5|pts_time=N/A|dts_time=1.0|duration_time=0.5",
                  "stream_index=0|size=5|pts_time=N/A|dts_time=N/A|duration_time=0.5",
                  "stream_index=0|size=5|pts_time=inf|dts_time=2.0"}),
         {{0, stats(15, 1.5, 1.0)}}},
        {"no times at all",
         packets({"stream_index=1|size=7|duration_time=0.25"}),
         {{1, stats(7, 0.0, 0.25)}}},
        {"skipped lines",
         packets({"", "garbage", "stream_index=N/A|size=5", "stream_index=-1|size=5",
                  "stream_index=0|size=-5", "stream_index=0|size=5.5", "size=5", "stream_index=0"}),
         {}},
        {"any field order, blanks, repeated keys",
         packets({" size = 4 | pts_time = 1.0 |stream_index= 2 |extra=x|size=6|duration_time=1"}),
         {{2, stats(6, 1.0, 1.0)}}},
        {"interleaved streams",
         packets({"stream_index=0|size=1|pts_time=0|duration_time=1",
                  "stream_index=1|size=2|pts_time=0|duration_time=2",
                  "stream_index=0|size=1|pts_time=1|duration_time=1"}),
         {{0, stats(2, 2.0, 2.0)}, {1, stats(2, 2.0, 2.0)}}},
        {"empty listing", {}, {}},
        {"sizes past any integer sum saturate",
         packets({"stream_index=0|size=9223372036854775807|pts_time=0|duration_time=1",
                  "stream_index=0|size=9223372036854775807|pts_time=1|duration_time=1"}),
         {{0, stats(std::numeric_limits<long long>::max(), 2.0, 2.0)}}},
    };
    for (const Case &c : cases) {
        const QString file = tmp.write("listing.txt", c.listing);
        EXPECT_EQ(_parse_packet_listing_file(file), c.expected) << c.name;
    }
}

// Bits per second are bytes times 8 over the time: 3000 * 8 / 3.0 = 8000 for the video. The audio
// packet has neither a time nor a duration, so the probe's "4.0" is used: 500 * 8 / 4.0 = 1000.
TEST_F(Media_Bitrates, MeasuredBitrateFromAScanThatIsCached)
{
    FakeFfprobe fake;
    fake.answer("PROBE", R"({"streams":[{"index":0,"codec_type":"video"},
            {"index":1,"codec_type":"audio","duration":"4.0"},{"codec_type":"audio"}]})")
        .answer("PACKETS", packets({"stream_index=0|size=1000|pts_time=0.0|duration_time=1.0",
                                    "stream_index=0|size=1000|pts_time=1.0|duration_time=1.0",
                                    "stream_index=0|size=1000|pts_time=2.0|duration_time=1.0",
                                    "stream_index=1|size=500|duration_time=N/A"}));
    EXPECT_EQ(ffprobe_packet_bitrate(media, "v:0"), 8000);
    // No span and no duration sum: the stream's own duration serves.
    EXPECT_EQ(ffprobe_packet_bitrate(media, "a:0"), 1000);
    EXPECT_FALSE(ffprobe_packet_bitrate(media, "a:1").has_value()); // no "index"
    EXPECT_FALSE(ffprobe_packet_bitrate(media, "s:0").has_value());
    // Four lookups cost one run of each kind, because the scan covers all streams of the file at
    // once.
    EXPECT_EQ(fake.runs(), QStringList({"PROBE", "PACKETS"}));
    // One entry per file, not per stream.
    EXPECT_EQ(_ffprobe_packet_stats_cache_size(), 1);
}

TEST_F(Media_Bitrates, HalvesRoundToEven)
{
    // 5 bytes over 16 s is 2.5 bit/s; 7 bytes over 16 s is 3.5 bit/s.
    FakeFfprobe fake;
    fake.answer("PROBE", R"({"streams":[{"index":0,"codec_type":"audio"},
                                        {"index":1,"codec_type":"audio"}]})")
        .answer("PACKETS", packets({"stream_index=0|size=5|pts_time=0|duration_time=16",
                                    "stream_index=1|size=7|pts_time=0|duration_time=16"}));
    // A tie goes to the even neighbour, so 2.5 becomes 2 and 3.5 becomes 4. Rounding halves up
    // would give 3 and 4, so this first value is the one that tells the two rules apart.
    EXPECT_EQ(ffprobe_packet_bitrate(media, "a:0"), 2);
    EXPECT_EQ(ffprobe_packet_bitrate(media, "a:1"), 4);
}

TEST_F(Media_Bitrates, FailedScanIsLoggedAndCachedEmpty)
{
    LogCapture log;
    FakeFfprobe fake;
    // The fake prints a good packet line and then exits with 1. The partial listing must be
    // dropped, as totals from half a file would give a wrong bitrate.
    fake.answer("PROBE", R"({"streams":[{"index":0,"codec_type":"video"}]})")
        .answer("PACKETS", "stream_index=0|size=1000|pts_time=0.0\n", 1);
    EXPECT_FALSE(ffprobe_packet_bitrate(media, "v:0").has_value());
    EXPECT_EQ(log.blocks(), 1);
    EXPECT_TRUE(log.text().contains("ffprobe packet scan failed with exit 1"))
        << log.text().toStdString();
    EXPECT_TRUE(_ffprobe_packet_stream_stats(media)->empty());
    EXPECT_FALSE(ffprobe_packet_bitrate(media, "v:0").has_value());
    // Still one scan after three requests: the failure is remembered as an empty result, so a
    // broken file is not scanned again on each question. A failed PROBE behaves differently and is
    // not cached.
    EXPECT_EQ(fake.runs(), QStringList({"PROBE", "PACKETS"}));
}

TEST_F(Media_Bitrates, TimedOutScanIsCachedEmptyToo)
{
    LogCapture log;
    FakeFfprobe fake;
    // The fake sleeps far longer than the 0.5 limit passed below, so the scan ends by its time
    // limit although a packet line was given.
    fake.answer("PACKETS", "stream_index=0|size=1000|pts_time=0.0\n").sleep("PACKETS", 60);
    EXPECT_TRUE(_ffprobe_packet_stream_stats(media, 0.5)->empty());
    EXPECT_EQ(log.blocks(), 1);
    EXPECT_TRUE(_ffprobe_packet_stream_stats(media, 0.5)->empty());
    // No PROBE here, since the statistics are asked for directly and no selector has to be
    // resolved.
    EXPECT_EQ(fake.runs(), QStringList({"PACKETS"}));
}

TEST_F(Media_Bitrates, CancelTestRunsEvery512Lines)
{
    QByteArray listing;
    for (int i = 0; i < 2000; ++i)
        listing += "stream_index=0|size=10|pts_time=" + QByteArray::number(i) + "\n";
    const QString file = tmp.write("listing.txt", listing);
    int asked = 0;
    const auto previous = _push_thread_subprocess_cancel_context([&] { return ++asked == 3; });
    bool cancelled = false;
    try {
        _parse_packet_listing_file(file);
    } catch (const SubprocessCancellationRequested &) {
        cancelled = true;
    }
    // Has to run before the test returns, because the installed lambda refers to the local
    // counter.
    _restore_thread_subprocess_cancel_context(previous);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(asked, 3); // lines 0, 512 and 1024
    // With the old context back the same file parses to its end: 2000 * 10 bytes.
    EXPECT_EQ(_parse_packet_listing_file(file).at(0).total_bytes, 20000);
}

TEST_F(Media_Bitrates, CancelledScanCachesNothing)
{
    FakeFfprobe fake;
    fake.answer("PACKETS", "stream_index=0|size=10|pts_time=0\n");
    std::atomic<bool> child_seen{false};
    std::atomic<bool> child_done{false};
    // The first callback answers whether to cancel, the second is handed the child process and
    // later a null pointer. Cancelling starts once a child was seen and then let go, so it strikes
    // after ffprobe was started and not before.
    const auto previous = _push_thread_subprocess_cancel_context([&] { return child_done.load(); },
                                                                 [&](ChildProcessPtr p) {
                                                                     // A null that comes before any child must not count
                                                                     // as the end of the run.
                                                                     if (p)
                                                                         child_seen = true;
                                                                     else if (child_seen)
                                                                         child_done = true;
                                                                 });
    bool cancelled = false;
    try {
        _ffprobe_packet_stream_stats(media);
    } catch (const SubprocessCancellationRequested &) {
        cancelled = true;
    }
    _restore_thread_subprocess_cancel_context(previous);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(_ffprobe_packet_stats_cache_size(), 0);
    EXPECT_EQ(_ffprobe_packet_stream_stats(media)->at(0).total_bytes, 10);
    // The second PACKETS is the proof that the cancelled scan left nothing behind, not even an
    // empty result as a failure or timeout does.
    EXPECT_EQ(fake.runs(), QStringList({"PACKETS", "PACKETS"}));
}

TEST_F(Media_Bitrates, ListingFileIsRemovedOnEveryPath)
{
    const QDir session(_purlo_session_temp_dir());
    const QStringList filter = {"packets-*"};
    // Exit code 0 takes the path that parses the listing, 1 the path that gives up on it.
    for (int exit_code : {0, 1}) {
        _ffprobe_packet_stats_cache_clear();
        FakeFfprobe fake;
        fake.answer("PACKETS", "stream_index=0|size=1|pts_time=0\n", exit_code);
        _ffprobe_packet_stream_stats(media);
        // Without this the folder check could pass simply because no scan took place.
        EXPECT_EQ(fake.run_count(), 1);
        EXPECT_TRUE(session.entryList(filter, QDir::AllEntries | QDir::Hidden).isEmpty());
    }
}

TEST_F(Media_Bitrates, TheStoreAfterTheLimitEmptiesTheCacheFirst)
{
    FakeFfprobe fake;
    fake.answer("PACKETS", "stream_index=0|size=1|pts_time=0\n");
    // Each file needs its own name, since the path is part of the key and a repeated one would be
    // a hit.
    for (int i = 0; i < 256; ++i)
        _ffprobe_packet_stream_stats(tmp.write(QString("m%1.mp4").arg(i), "x"));
    EXPECT_EQ(_ffprobe_packet_stats_cache_size(), 256);
    _ffprobe_packet_stream_stats(tmp.write("m256.mp4", "x"));
    // The 257th file clears all 256 entries and is then stored itself. Dropping just the oldest
    // entry would leave 256 here.
    EXPECT_EQ(_ffprobe_packet_stats_cache_size(), 1);
}

TEST(Media_BitratesReal, PacketScanOfTheFixture)
{
    // A plain TEST has no fixture to empty the caches, so it does so itself.
    _ffprobe_media_cache_clear();
    _ffprobe_packet_stats_cache_clear();
    const QString media = purlo::test::main_fixture();
    const auto video = ffprobe_packet_bitrate(media, "v:0");
    const auto audio = ffprobe_packet_bitrate(media, "a:0");
    // ASSERT rather than EXPECT, because both values are dereferenced below and that is undefined
    // for an empty optional.
    ASSERT_TRUE(video.has_value());
    ASSERT_TRUE(audio.has_value());
    EXPECT_GT(*video, 10000);
    // A wide band, 66000 to 126000, as the measured rate of an encoded track need not hit its
    // nominal value.
    EXPECT_NEAR(double(*audio), 96000.0, 30000.0);
    const PacketStatsPtr s = _ffprobe_packet_stream_stats(media);
    EXPECT_NEAR(s->at(0).timeline_span_s, 10.0, 0.1);
}
