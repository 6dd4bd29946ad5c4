/*
 * Checks the list of embedded subtitle tracks offered for a video, together with the progress
 * messages sent while it is built. The path goes from an ffprobe listing, through one ffmpeg
 * extraction per text track, to a QVariantMap per track with a label and the extracted file. One
 * test uses a real file; the others feed canned ffprobe JSON through the fixture's fake_tools,
 * which has to be called before picking. Messages are compared by position, so their number and
 * order are part of what is tested.
 */
#include "subtitles/embedded_subtitle_picker_items.h"

#include "env_guard.h"
#include "fake_tool.h"
#include "subtitle_test_support.h"
#include "subtitles/srt_parser.h"
#include "subtitles/subtitle_tool_limits.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace purlo {
namespace {

// Collects what one call produces, so items and messages can be checked against each other.
struct Picker
{
    QStringList messages;
    QVariantList items;
};

// The message callback appends to the local result, which works because it is called before the
// function returns. An empty cancelled means that the call cannot be cancelled.
Picker pick(const QString &video, bool best_only = false, std::function<bool()> cancelled = {})
{
    Picker p;
    p.items = _embedded_subtitle_picker_items_for_video_path(
        video, [&](const QString &m) { p.messages.append(m); }, cancelled, best_only);
    return p;
}

QStringList labels(const QVariantList &items)
{
    QStringList out;
    for (const QVariant &item : items)
        out.append(item.toMap().value("label").toString());
    return out;
}

// No speech runtime: built-in language names.
class Subtitles_PickerItems : public ::testing::Test
{
protected:
    // With ProgramData in the test's own folder no speech runtime is found there. The body runs
    // after world and env have been constructed, although they are declared further down.
    Subtitles_PickerItems() { env.set("ProgramData", QFile::encodeName(world.dir.path())); }
    test::SubtitleTestWorld world;
    test::EnvGuard env;

    // A fake ffprobe listing canned rows, and a fake ffmpeg that writes an SRT
    // cue into whatever file it is asked for.
    void fake_tools(const QByteArray &streams_json)
    {
        // Comes first, so the two tools written below are the ones that get used.
        world.use_fake_tools();
        const QString json = world.dir.write("streams.json", streams_json);
        test::write_fake_tool(world.tool_dir(), "ffprobe", test::FakeStep{.stdout_file = json});
        test::write_fake_tool(
            world.tool_dir(), "ffmpeg",
            test::FakeStep{.last_arg_text = "1\n00:00:01,000 --> 00:00:02,000\nHi\n"});
    }
};

TEST_F(Subtitles_PickerItems, RealTracksBecomeSrtFiles)
{
    const QString mkv = test::subtitle_tracks_mkv();
    const Picker first = pick(mkv);
    // The third track has the language "und", so its label comes from its title.
    EXPECT_EQ(labels(first.items), (QStringList{"English", "French", "Commentary"}));
    for (const QVariant &v : first.items) {
        const QVariantMap item = v.toMap();
        EXPECT_TRUE(item["selectable"].toBool());
        // For an extracted track both keys hold the path of the SRT file; the other outcomes put a
        // marker string into "data".
        EXPECT_EQ(item["data"], item["path"]);
        EXPECT_GT(QFileInfo(item["data"].toString()).size(), 0);
        EXPECT_FALSE(parse_srt_file(item["data"].toString()).empty());
    }
    EXPECT_EQ(first.items[0].toMap()["language"], "eng");
    EXPECT_EQ(first.items[2].toMap()["language"], "und");
    // The item keeps the full title, while the label is shown without the "(SDH)".
    EXPECT_EQ(first.items[1].toMap()["title"], "French (SDH)");
    const QString summary =
        "Embedded subtitle tracks found: 3 total, 3 text/candidate, 0 image/unsupported";
    QStringList expected{"Scanning embedded subtitles in media..."};
    // Messages number the tracks from 1 while the items are indexed from 0, hence n - 1.
    for (int n = 1; n <= 3; ++n) {
        expected << QString("Extracting embedded subtitle %1...").arg(n)
                 << QString("Extracted embedded subtitle %1: %2")
                        .arg(n)
                        .arg(QFileInfo(first.items[n - 1].toMap()["path"].toString()).fileName());
    }
    expected << summary + " (saved in temporary folder).";
    EXPECT_EQ(first.messages, expected);

    // The second call finds the cached files: the items are equal, no extraction is announced, and
    // the summary loses its note about the temporary folder.
    const Picker second = pick(mkv);
    EXPECT_EQ(second.items, first.items);
    EXPECT_EQ(second.messages,
              (QStringList{"Scanning embedded subtitles in media...", summary + "."}));
}

TEST_F(Subtitles_PickerItems, ImageTracksAreListedUnselectable)
{
    fake_tools(R"({"streams": [
        {"index": 2, "codec_type": "subtitle", "codec_name": "subrip", "tags": {"language": "fre"}},
        {"index": 3, "codec_type": "subtitle", "codec_name": "hdmv_pgs_subtitle"},
        {"index": 4, "codec_type": "subtitle", "codec_name": "ass", "tags": {"language": "eng"}}]})");
    const QString media = world.dir.write("Film.mkv", "video");
    const Picker p = pick(media);
    ASSERT_EQ(p.items.size(), 3);
    EXPECT_TRUE(p.items[0].toMap()["selectable"].toBool());
    const QVariantMap image = p.items[1].toMap();
    // The marker carries the stream index 3, while the label counts positions in the list, so the
    // same track is "Subtitle 2".
    EXPECT_EQ(image["data"], "embedded-unsupported:3");
    EXPECT_EQ(image["label"], "Subtitle 2 (unsupported)");
    EXPECT_FALSE(image["selectable"].toBool());
    EXPECT_TRUE(image["path"].isNull());
    // Exactly data, label, selectable and path: an image track carries no language or title keys.
    EXPECT_EQ(image.size(), 4);
    EXPECT_TRUE(p.items[2].toMap()["selectable"].toBool());
    // One scan message, two for each of the two text tracks, and the summary. The image track is
    // skipped without a message, so the second extraction is announced as number 3.
    ASSERT_EQ(p.messages.size(), 6);
    EXPECT_EQ(p.messages[1], "Extracting embedded subtitle 1...");
    EXPECT_EQ(p.messages[3], "Extracting embedded subtitle 3...");
    EXPECT_EQ(p.messages[5], "Embedded subtitle tracks found: 3 total, 2 text/candidate, 1 "
                             "image/unsupported (saved in temporary folder).");

    // No track is marked as default, so the English one is chosen over the French one that stands
    // first.
    const Picker best = pick(media, true);
    ASSERT_EQ(best.items.size(), 1);
    EXPECT_EQ(best.items[0].toMap()["stream_index"], 4);
    EXPECT_EQ(best.messages[1], "Fast embedded subtitle mode: extracting subtitle 3...");
    // The totals cover just the chosen track. Its file was cached by the first pick, so the note
    // about the temporary folder is missing.
    EXPECT_EQ(best.messages.last(),
              "Embedded subtitle tracks found: 1 total, 1 text/candidate, 0 image/unsupported.");
}

TEST_F(Subtitles_PickerItems, BestOnlyPrefersTheDefaultTrack)
{
    fake_tools(R"({"streams": [
        {"index": 2, "codec_type": "subtitle", "codec_name": "subrip", "tags": {"language": "fre"},
         "disposition": {"default": 1}},
        {"index": 3, "codec_type": "subtitle", "codec_name": "hdmv_pgs_subtitle"},
        {"index": 4, "codec_type": "subtitle", "codec_name": "ass", "tags": {"language": "eng"}}]})");
    const Picker best = pick(world.dir.write("Film.mkv", "video"), true);
    ASSERT_EQ(best.items.size(), 1);
    // The default mark outweighs the preference for English seen in the test above.
    EXPECT_EQ(best.items[0].toMap()["stream_index"], 2);
    EXPECT_EQ(best.items[0].toMap()["label"], "French");
    EXPECT_EQ(best.items[0].toMap()["default"], 1);
}

TEST_F(Subtitles_PickerItems, SlowTrackFailsOnItsTimeLimit)
{
    fake_tools(R"({"streams": [{"index": 0, "codec_type": "subtitle", "codec_name": "subrip"}]})");
    // Has to come after fake_tools, which installs an ffmpeg that succeeds; this one replaces it.
    test::write_fake_tool(world.tool_dir(), "ffmpeg",
                          test::FakeStep{.last_arg_text = "1\n00:00", .sleep_s = 60});
    ScopedSubtitleToolLimits limits({0.5, 0.5});
    const Picker p = pick(world.dir.write("Film.mkv", "video"));
    ASSERT_EQ(p.items.size(), 1);
    // A track that runs out of time stays in the list with a marker built from its stream index,
    // so the time-limit exception does not reach the caller.
    EXPECT_EQ(p.items[0].toMap()["data"], "embedded-failed:0");
    EXPECT_EQ(p.items[0].toMap()["label"], "Subtitle 1 (extraction failed)");
    EXPECT_TRUE(world.files_in_session_subdir("embedded_subs").isEmpty());
    // The failed track still counts as a text candidate, and nothing was saved, so there is no
    // folder note.
    EXPECT_EQ(p.messages.last(),
              "Embedded subtitle tracks found: 1 total, 1 text/candidate, 0 image/unsupported.");
}

TEST_F(Subtitles_PickerItems, CancelDuringATrackKeepsTheEarlierItems)
{
    fake_tools(R"({"streams": [
        {"index": 0, "codec_type": "subtitle", "codec_name": "subrip", "tags": {"language": "eng"}},
        {"index": 1, "codec_type": "subtitle", "codec_name": "subrip", "tags": {"language": "eng"}},
        {"index": 2, "codec_type": "subtitle", "codec_name": "subrip"}]})");
    bool cancel = false;
    Picker p;
    p.items = _embedded_subtitle_picker_items_for_video_path(
        world.dir.write("Film.mkv", "video"),
        [&](const QString &m) {
            p.messages.append(m);
            // The flag turns true when the second extraction is announced. The first track is
            // finished by then and the third has not begun, so exactly one item is expected.
            cancel = cancel || m == "Extracting embedded subtitle 2...";
        },
        [&] { return cancel; });
    // Labels are not made unique and no summary comes.
    EXPECT_EQ(labels(p.items), QStringList{"English"});
    EXPECT_FALSE(p.messages.last().startsWith("Embedded subtitle tracks found"));
}

TEST_F(Subtitles_PickerItems, NoSubtitleStreams)
{
    fake_tools(R"({"streams": [{"index": 0, "codec_type": "video"}]})");
    const Picker p = pick(world.dir.write("Film.mkv", "video"));
    EXPECT_TRUE(p.items.isEmpty());
    // Without subtitle streams the call ends after the scan message, and no summary with zero
    // counts is sent.
    EXPECT_EQ(p.messages, QStringList{"Scanning embedded subtitles in media..."});
}

} // namespace
} // namespace purlo
