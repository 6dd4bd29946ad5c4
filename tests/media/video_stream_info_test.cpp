/*
 * Checks how the JSON of one ffprobe stream becomes a VideoStreamInfo and how two such records are
 * compared. The tables feed hand-written JSON to the parser, while the signature tests start from
 * equal records made by h264() and change single fields. A hard mismatch is reported as one
 * reason, soft differences as a joined list, and a value missing on one side counts as no
 * difference in either. The last test runs the same functions over real fixture files.
 */
#include "media/ffprobe_cache.h"
#include "media/video_stream_info.h"

#include "media_test_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace purlo;

namespace
{

// Text that does not parse gives an empty object, so a typo in a case looks like a stream without
// members.
QJsonObject stream(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

VideoStreamInfo info_of(const char *json)
{
    return _video_stream_info_from_stream(stream(json));
}

// Two calls with the same length give records without any difference. Profile, level and color
// range stay unset, so the soft tests add the ones they need.
VideoStreamInfo h264(long long nal)
{
    VideoStreamInfo i;
    i.present = true;
    i.codec_name = "h264";
    i.width = 1920;
    i.height = 1080;
    i.pix_fmt = "yuv420p";
    i.is_avc = 1;
    i.nal_length_size = nal;
    return i;
}

} // namespace

TEST(Media_NormStreamMeta, Table)
{
    struct Case {
        QJsonValue value;
        std::optional<QString> expected;
    };
    // Placeholder words are matched after trimming and without regard to case. "0" is a real value
    // and stays, while "0/0" is dropped, and a number is turned into text.
    const Case cases[] = {
        {QJsonValue("  High "), QString("High")},
        {QJsonValue(""), std::nullopt},
        {QJsonValue("   "), std::nullopt},
        {QJsonValue("unknown"), std::nullopt},
        {QJsonValue("N/A"), std::nullopt},
        {QJsonValue("NA"), std::nullopt},
        {QJsonValue("Unspecified"), std::nullopt},
        {QJsonValue("NONE"), std::nullopt},
        {QJsonValue("0/0"), std::nullopt},
        {QJsonValue("0"), QString("0")},
        {QJsonValue(), std::nullopt},
        {QJsonValue(41), QString("41")},
    };
    // toString() is empty for anything but a string, so a failing null or number row prints no
    // label.
    for (const Case &c : cases)
        EXPECT_EQ(_norm_stream_meta(c.value), c.expected) << c.value.toString().toStdString();
}

TEST(Media_VideoStreamInfo, IntegerMembersReadByTheirRules)
{
    // json_value is raw JSON, which lets a row tell 1920 from "1920" and null. An empty expected
    // value means that the member stays unset.
    struct Case {
        const char *member;
        const char *json_value;
        std::optional<long long> expected;
    };
    // The same number is treated differently by member: 0 is unset for width and nal_length_size
    // but a valid answer for is_avc, and level accepts negative numbers. Text has to be a whole
    // number, so "1920px" and "4.1" are rejected, not cut short.
    const Case cases[] = {
        {"width", "1920", 1920},
        {"width", "\"1920\"", 1920},
        {"width", "0", std::nullopt},
        {"width", "-5", std::nullopt},
        {"width", "null", std::nullopt},
        {"width", "\"1920px\"", std::nullopt},
        {"level", "41", 41},
        {"level", "-99", -99},
        {"level", "null", std::nullopt},
        {"level", "\"4.1\"", std::nullopt},
        {"is_avc", "true", 1},
        {"is_avc", "false", 0},
        {"is_avc", "\"1\"", 1},
        {"is_avc", "\"0\"", 0},
        {"is_avc", "\"true\"", 1},
        {"is_avc", "\" False \"", 0},
        {"is_avc", "\"yes\"", std::nullopt},
        {"is_avc", "1.5", std::nullopt},
        {"is_avc", "null", std::nullopt},
        {"nal_length_size", "\"4\"", 4},
        {"nal_length_size", "0", std::nullopt},
        {"nal_length_size", "\"0\"", std::nullopt},
        {"nal_length_size", "null", std::nullopt},
    };
    for (const Case &c : cases) {
        // Height is put into each object so that the width rows can show that a bad width, as in
        // {"height":720,"width":"1920px"}, leaves the other side readable.
        const QByteArray json =
            QByteArray("{\"height\":720,\"") + c.member + "\":" + c.json_value + "}";
        const VideoStreamInfo info = _video_stream_info_from_stream(stream(json.constData()));
        const QVariant v = info.value(c.member);
        // The null check has to come first, because toLongLong() turns a null variant into 0 and
        // would hide the difference between unset and false.
        const std::optional<long long> got =
            v.isNull() ? std::nullopt : std::optional<long long>(v.toLongLong());
        EXPECT_EQ(got, c.expected) << json.constData();
        if (QByteArray(c.member) == "width") {
            EXPECT_EQ(info.height.value_or(0), 720) << json.constData();
        }
    }
    // A member that is absent is unset, just like one that is null in the table.
    EXPECT_FALSE(info_of("{\"height\":720}").width.has_value());
    EXPECT_FALSE(info_of("{\"height\":720}").level.has_value());
}

TEST(Media_VideoStreamInfo, RotationAndDisplaySize)
{
    struct Case {
        const char *json;
        std::optional<double> rotation;
        std::optional<long long> dw, dh;
    };
    // Side data wins over the rotate tag, which is used only when no display matrix entry has a
    // readable rotation. The rotation is kept as given, so 450 stays 450, yet it swaps 100x50 to
    // 50x100 because it is a quarter turn past a full circle. The rows near 90 mark the tolerance:
    // 90.5 still swaps, 89.4 and 90.6 do not. Without a width neither display side is set, even
    // though the height is known.
    const Case cases[] = {
        {R"({"width":1920,"height":1080,"side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}]})",
         -90.0, 1080, 1920},
        {R"({"width":1920,"height":1080,"side_data_list":[{"side_data_type":"Display Matrix","rotation":180}]})",
         180.0, 1920, 1080},
        // Entries without a readable rotation are passed over, then the tag.
        {R"({"width":1920,"height":1080,"side_data_list":[{"side_data_type":" DISPLAY MATRIX "},
            {"side_data_type":"display matrix","rotation":"x"},{"side_data_type":"Other","rotation":45}],
            "tags":{"rotate":"90"}})",
         90.0, 1080, 1920},
        {R"({"width":1920,"height":1080,"side_data_list":[{"side_data_type":"display matrix","rotation":"x"},
            {"side_data_type":"Display Matrix","rotation":"270"}]})",
         270.0, 1080, 1920},
        {R"({"width":100,"height":50,"tags":{"rotate":"450"}})", 450.0, 50, 100},
        {R"({"width":100,"height":50,"tags":{"rotate":"89.4"}})", 89.4, 100, 50},
        {R"({"width":100,"height":50,"tags":{"rotate":"90.5"}})", 90.5, 50, 100},
        {R"({"width":100,"height":50,"tags":{"rotate":"90.6"}})", 90.6, 100, 50},
        {R"({"width":100,"height":50,"tags":{"rotate":"abc"}})", std::nullopt, 100, 50},
        {R"({"height":1080,"tags":{"rotate":"90"}})", 90.0, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const VideoStreamInfo info = info_of(c.json);
        EXPECT_EQ(info.rotation, c.rotation) << c.json;
        EXPECT_EQ(info.display_width, c.dw) << c.json;
        EXPECT_EQ(info.display_height, c.dh) << c.json;
    }
}

TEST(Media_VideoSignature, HardDifferences)
{
    // This record differs in codec and in width, and the codec is the reason reported. The records
    // below change one field each.
    VideoStreamInfo hevc = h264(4);
    hevc.codec_name = "hevc";
    hevc.width = 1280;
    EXPECT_EQ(ffprobe_video_signature_mismatch_reason(h264(4), hevc).value_or(""),
              "codec mismatch (h264 vs hevc)");
    VideoStreamInfo narrow = h264(4);
    narrow.width = 1280;
    EXPECT_EQ(ffprobe_video_signature_mismatch_reason(h264(4), narrow).value_or(""),
              "width mismatch (1920 vs 1280)");
    VideoStreamInfo deep = h264(4);
    deep.pix_fmt = "yuv420p10le";
    EXPECT_EQ(ffprobe_video_signature_mismatch_reason(h264(4), deep).value_or(""),
              "pixel format mismatch (yuv420p vs yuv420p10le)");
    EXPECT_EQ(ffprobe_video_signature_mismatch_reason(h264(4), h264(2)).value_or(""),
              "NAL length size mismatch (4 vs 2)");

    VideoStreamInfo unknown_width = h264(4);
    unknown_width.width.reset();
    EXPECT_FALSE(ffprobe_video_signature_mismatch_reason(h264(4), unknown_width));
    // The lengths differ, 4 against 2, but the field is compared only for H.264, so two hevc
    // records match.
    VideoStreamInfo a = h264(4), b = h264(2);
    a.codec_name = b.codec_name = "hevc";
    EXPECT_FALSE(ffprobe_video_signature_mismatch_reason(a, b));
    VideoStreamInfo no_avc = h264(4);
    no_avc.is_avc.reset();
    EXPECT_FALSE(ffprobe_video_signature_mismatch_reason(h264(4), no_avc));
    // A wholly unknown record is compatible with anything, on either side.
    EXPECT_FALSE(ffprobe_video_signature_mismatch_reason(h264(4), VideoStreamInfo{}));
    EXPECT_FALSE(ffprobe_video_signature_mismatch_reason(VideoStreamInfo{}, h264(2)));
}

TEST(Media_VideoSignature, SoftDifferences)
{
    VideoStreamInfo a = h264(4), b = h264(4);
    a.profile = "High";
    b.profile = "Main";
    a.color_range = "tv";
    b.color_range = "pc";
    // The names are joined in a fixed order with a comma and a space.
    EXPECT_EQ(ffprobe_video_signature_soft_diff(a, b), "profile, color range");

    VideoStreamInfo c = h264(4), d = h264(4);
    d.profile = "High";
    // Level 0 counts as unknown, so 0 against 40 is no difference, while -1 against 40 is one. The
    // profile set only on d is ignored as well.
    c.level = 0;
    d.level = 40;
    EXPECT_EQ(ffprobe_video_signature_soft_diff(c, d), "");
    c.level = -1;
    EXPECT_EQ(ffprobe_video_signature_soft_diff(c, d), "level");
    EXPECT_EQ(ffprobe_video_signature_soft_diff(a, a), "");
    EXPECT_EQ(ffprobe_video_signature_soft_diff(a, VideoStreamInfo{}), "");
}

TEST(Media_VideoStreamInfoReal, FixturesAndBitstreamForms)
{
    // Cleared first so that the results come from these files being probed now and not from
    // entries left by earlier tests.
    _ffprobe_media_cache_clear();
    const VideoStreamInfo mp4 = ffprobe_video_stream_info(purlo::test::main_fixture());
    ASSERT_TRUE(mp4.present);
    EXPECT_EQ(mp4.codec_name.value_or(""), "h264");
    EXPECT_EQ(mp4.width.value_or(0), 320);
    EXPECT_EQ(mp4.height.value_or(0), 240);
    EXPECT_EQ(mp4.pix_fmt.value_or(""), "yuv420p");
    // The fallback of -1 keeps an unset flag apart from 0, which is the valid answer for the
    // MPEG-TS file below.
    EXPECT_EQ(mp4.is_avc.value_or(-1), 1);
    EXPECT_EQ(mp4.display_width.value_or(0), 320);

    const VideoStreamInfo ts = ffprobe_video_stream_info(purlo::test::ts_fixture());
    EXPECT_EQ(ts.is_avc.value_or(-1), 0);
    // Codec, size and pixel format are equal, since the streams were copied, so the packaging of
    // the H.264 data is the only reason left.
    EXPECT_EQ(ffprobe_video_signature_mismatch_reason(mp4, ts).value_or(""),
              "bitstream format mismatch (1 vs 0)");

    const VideoStreamInfo rotated = ffprobe_video_stream_info(purlo::test::rotated_fixture());
    // Only the presence of a rotation is checked, not its sign or value; the swapped 240x320
    // display size shows that it is a quarter turn.
    ASSERT_TRUE(rotated.rotation.has_value());
    EXPECT_EQ(rotated.display_width.value_or(0), 240);
    EXPECT_EQ(rotated.display_height.value_or(0), 320);

    // A file without video gives an empty record, not an error.
    EXPECT_TRUE(ffprobe_video_stream_info(purlo::test::audio_only_fixture()).empty());
}
