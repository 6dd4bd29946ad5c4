/*
 * Checks how ffprobe's JSON stream list becomes subtitle rows, from lenient integer parsing and
 * codec ranking up to whole probe calls. The row tests hand JSON straight to the converter. The
 * probe tests install a scripted ffprobe that logs a line to a "runs" file when it starts, so the
 * newlines there tell how often the tool ran. That count is what shows a cached answer apart from
 * a fresh probe.
 */
#include "subtitles/embedded_subtitle_streams.h"

#include "media_fixtures.h"
#include "subtitle_test_support.h"

#include "fake_tool.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace purlo {
namespace {

TEST(Subtitles_EmbeddedStreams, ParsesAnyInt)
{
    // Hex is read only when it is the whole text. With a colon present, the part after the last
    // colon counts and must be decimal, so "0x1F:3" gives 3 while "1:0x1F" gives nothing.
    const std::pair<const char *, std::optional<long long>> cases[] = {
        {"", std::nullopt},
        {"42", 42},
        {"-7", -7},
        {" +3 ", 3},
        {"0x1F", 31},
        {"0X1f", 31},
        {"0:5", 5},
        {"a:b: 12", 12},
        {"0x1F:3", 3},
        {"0x", std::nullopt},
        {"1:x", std::nullopt},
        {"1:0x1F", std::nullopt},
        {"12abc", std::nullopt},
        {"-0x5", std::nullopt},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(_parse_any_int(QString::fromUtf8(text)), expected) << text;
}

TEST(Subtitles_EmbeddedStreams, CodecClasses)
{
    // Codec names match without regard to case or surrounding blanks. The ranks here are 0 for a
    // text codec, 1 for an empty or unranked name and 2 for a known image codec.
    EXPECT_TRUE(_subtitle_codec_is_known_image(QStringLiteral("PGSSUB")));
    EXPECT_EQ(_subtitle_codec_preference_rank(QStringLiteral("PGSSUB")), 2);
    EXPECT_EQ(_subtitle_codec_preference_rank(QStringLiteral(" SubRip ")), 0);
    EXPECT_EQ(_subtitle_codec_preference_rank(QString()), 1);
    EXPECT_FALSE(_subtitle_codec_is_known_image(QString()));
    EXPECT_EQ(_subtitle_codec_preference_rank(QStringLiteral("dvb_teletext")), 1);
}

std::vector<SubtitleStreamRow> rows_of(const char *json)
{
    // A missing "streams" key yields an undefined JSON value, so "{}" tests an absent list and not
    // a null one.
    return _subtitle_stream_rows_from_any(QJsonDocument::fromJson(json).object().value("streams"));
}

TEST(Subtitles_EmbeddedStreams, RowsFromProbeStreams)
{
    EXPECT_TRUE(rows_of(R"({})").empty());
    EXPECT_TRUE(rows_of(R"({"streams": null})").empty());
    EXPECT_TRUE(rows_of(R"({"streams": {"a": 1}})").empty());

    // Rows come back sorted by index, while the ordinal keeps list order: index 5 stands first and
    // has ordinal 0, and 3.7 is cut to index 3 with ordinal 1. The entry with index "x" is dropped
    // without using up an ordinal, or index 3 would have 2.
    const auto rows = rows_of(R"({"streams": [
        {"codec_type": "video", "index": 0},
        {"codec_type": " Subtitle ", "codec_name": "SubRip", "tags": {"language": "ENG ",
         "title": "  Two  blanks "}, "disposition": {"default": "1", "forced": "yes"}, "index": 5,
         "id": "0x20", "codec_tag_string": "[0][0][0][0]", "codec_tag": "0x0000"},
        {"codec_type": "subtitle", "index": "x"},
        {"index": 4},
        "not an object",
        {"codec_type": "subtitle", "index": 3.7, "tags": "no", "disposition": [1]},
        {"codec_type": "subtitle", "index": " 9 ", "id": 0, "disposition": {"default": true}}
    ]})");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].index, 3);
    EXPECT_EQ(rows[0].subtitle_ordinal, 1);
    EXPECT_EQ(rows[0].default_, 0);
    EXPECT_EQ(rows[1].index, 5);
    EXPECT_EQ(rows[1].subtitle_ordinal, 0);
    EXPECT_EQ(rows[1].codec_name, "subrip");
    EXPECT_EQ(rows[1].language, "eng");
    EXPECT_EQ(rows[1].title, "Two  blanks");
    EXPECT_EQ(rows[1].default_, 1);
    // Flags are read as numbers or booleans: the text "1" sets default, but "yes" is no number and
    // leaves forced at 0.
    EXPECT_EQ(rows[1].forced, 0);
    EXPECT_EQ(rows[1].stream_id, "0x20");
    EXPECT_EQ(rows[1].codec_tag_string, "[0][0][0][0]");
    EXPECT_EQ(rows[2].index, 9);
    // A numeric id of 0 leaves the stream id empty, while the text "0x20" above is kept as
    // written.
    EXPECT_EQ(rows[2].stream_id, "");
    EXPECT_EQ(rows[2].default_, 1);
}

TEST(Subtitles_EmbeddedStreams, ProbesARealFileOnce)
{
    test::SubtitleTestWorld world;
    const QString mkv = test::subtitle_tracks_mkv();
    world.use_fake_tools();
    const QString runs = world.dir.file("runs");
    // The fake logs the run and then hands over to the real ffprobe, so the rows come from a real
    // probe and the runs can still be counted.
    test::write_fake_tool(
        world.tool_dir(), "ffprobe",
        test::FakeStep{.log = {{runs, "run"}}, .exec = test::exec_real(test::ffprobe_path())});
    auto count = [&] {
        QFile f(runs);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    };
    const auto rows = ffprobe_subtitle_streams(mkv);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].codec_name, "subrip");
    EXPECT_EQ(rows[0].language, "eng");
    EXPECT_EQ(rows[1].codec_name, "ass");
    EXPECT_EQ(rows[1].title, "French (SDH)");
    EXPECT_EQ(rows[2].title, "Commentary (Director)");
    EXPECT_EQ(count(), 1);
    // Answered from the probe cache.
    EXPECT_EQ(ffprobe_subtitle_streams(mkv), rows);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(_ffprobe_subtitle_streams_direct(mkv), rows);
}

TEST(Subtitles_EmbeddedStreams, NoSubtitleStreamsCostsTwoMoreRunsEachCall)
{
    test::SubtitleTestWorld world;
    world.use_fake_tools();
    const QString runs = world.dir.file("runs");
    test::write_fake_tool(world.tool_dir(), "ffprobe",
                          test::FakeStep{.log = {{runs, "run"}},
                                         .stdout_text =
                                             R"({"streams": [{"codec_type": "video", "index": 0}]})"
                                             "\n"});
    const QString media = world.dir.write("plain.mkv", "x");
    auto count = [&] {
        QFile f(runs);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    };
    EXPECT_TRUE(ffprobe_subtitle_streams(media).empty());
    // An empty result does not stop later calls from starting the tool: the first call costs three
    // runs and the second two more, 3 + 2 = 5.
    EXPECT_EQ(count(), 3);
    EXPECT_TRUE(ffprobe_subtitle_streams(media).empty());
    EXPECT_EQ(count(), 5);
}

} // namespace
} // namespace purlo
