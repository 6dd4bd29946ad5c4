/*
 * Checks how the ffprobe document of a media file is fetched, cached and picked apart. A lookup
 * finds the tool, builds a key from the media path, its time and size and the tool path, and runs
 * ffprobe on a miss; codec, stream and audio row questions are then answered from the stored
 * document. The selector and key tests work on plain values and start no tool, the cache tests
 * count the runs of a fake one, and the closing tests probe real files. The cache outlives a test,
 * so it is emptied before those that use it.
 */
#include "media/ffprobe_cache.h"

#include "media_test_support.h"

#include "env_guard.h"
#include "file_fixtures.h"
#include "media_fixtures.h"
#include "temp_dir.h"

#include "runtime/subprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace purlo;
using purlo::test::FakeFfprobe;
using purlo::test::TempDir;

namespace {

// Text that does not parse, or is no object, silently becomes an empty object, so a typo in a
// test's JSON shows up as missing streams.
QJsonObject doc_of(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

QList<int> indexes(const QList<QJsonObject> &streams)
{
    QList<int> out;
    // -1 marks a stream without an index, which would otherwise look like stream 0.
    for (const QJsonObject &s : streams)
        out.append(s.value("index").toInt(-1));
    return out;
}

// Stream 2 has blanks and a capital in its type to show that both are ignored. Stream 4 has no
// type, so just the empty selector reaches it.
const char *kFourStreams = R"({"streams":[
    {"index":0,"codec_type":"video"},
    {"index":1,"codec_type":"audio"},
    {"index":2,"codec_type":" Audio "},
    {"index":3,"codec_type":"subtitle"},
    {"index":4}]})";

struct SelectorCase
{
    const char *selector;
    QList<int> expected;
};

class Media_ProbeCache : public ::testing::Test
{
protected:
    void SetUp() override { _ffprobe_media_cache_clear(); }
};

} // namespace

TEST(Media_StreamSelector, SelectsByTypeAndPosition)
{
    const QJsonObject doc = doc_of(kFourStreams);
    // The position counts within the type: "a:1" is the second audio stream, index 2. Blanks are
    // accepted around the whole selector and after the colon, but "a :1" matches nothing. "v:"
    // means the same as "v". A bad position, an unknown type or a bare number gives an empty list
    // and does not fall back to all streams.
    const SelectorCase cases[] = {
        {"", {0, 1, 2, 3, 4}},
        {"   ", {0, 1, 2, 3, 4}},
        {"v", {0}},
        {"video", {0}},
        {"v:0", {0}},
        {"V:0", {0}},
        {" v:0 ", {0}},
        {"v:", {0}},
        {"a", {1, 2}},
        {"audio:1", {2}},
        {"a:1", {2}},
        {"a: 1", {2}},
        {"a:1 ", {2}},
        {"a :1", {}},
        {"a:-1", {}},
        {"a:x", {}},
        {"a:1:2", {}},
        {":0", {}},
        {"0", {}},
        {"x", {}},
        {"a:5", {}},
        {"s", {3}},
        {"subtitle:0", {3}},
        {"d", {}},
        {"t", {}},
    };
    for (const SelectorCase &c : cases)
        EXPECT_EQ(indexes(_ffprobe_select_streams_cached(doc, c.selector)), c.expected)
            << "selector '" << c.selector << "'";
}

TEST(Media_StreamSelector, MalformedDocumentsGiveNoStreams)
{
    EXPECT_TRUE(_ffprobe_streams_from_cached(doc_of("{}")).isEmpty());
    EXPECT_TRUE(_ffprobe_streams_from_cached(doc_of(R"({"streams":{"a":1}})")).isEmpty());
    EXPECT_TRUE(_ffprobe_streams_from_cached(QJsonValue(QJsonArray{1, 2})).isEmpty());
    // Entries that are not objects are skipped one by one and do not spoil the list; the object is
    // kept even though it has no type.
    EXPECT_EQ(
        indexes(_ffprobe_streams_from_cached(doc_of(R"({"streams":[1,"x",null,{"index":7},[]]})"))),
        QList<int>({7}));
    EXPECT_TRUE(_ffprobe_select_streams_cached(QJsonValue("text"), "v").isEmpty());
}

// The key is path, time in nanoseconds, size and tool path, joined by "|". For a file that does
// not exist the time and size are left out, while its folder is still resolved.
TEST(Media_ProbeCacheKey, UsesResolvedPathStatAndToolPath)
{
    TempDir tmp;
    const QString file = tmp.write("Clip.mp4", "12345");
    // The expected key uses the time the helper returns, not the literal passed to it.
    const QString ns = QString::number(test::set_file_time_ns(file, 1700000000123456789LL));
    const QString canonical = QFileInfo(file).canonicalFilePath();
    // Absolute on either platform ("/usr/bin/ffprobe" is not on Windows).
    const QString tool = tmp.file("bin/ffprobe");

    // The 5 is the size of "12345".
    EXPECT_EQ(_ffprobe_media_cache_key(file, tool, PathRule::Posix),
              canonical + "|" + ns + "|5|" + tool);
#ifndef Q_OS_WIN // Windows lets only elevated users make symbolic links (Wine: none)
    // A link and its target must share one key, so that the same media is not probed twice under
    // two names.
    ASSERT_TRUE(QFile::link(file, tmp.file("link.mp4")));
    EXPECT_EQ(_ffprobe_media_cache_key(tmp.file("link.mp4"), tool, PathRule::Posix),
              _ffprobe_media_cache_key(file, tool, PathRule::Posix));
#endif
    // A missing file gets the short key.
    EXPECT_EQ(_ffprobe_media_cache_key(tmp.file("none.mp4"), tool, PathRule::Posix),
              QFileInfo(tmp.path()).canonicalFilePath() + "/none.mp4|" + tool);
}

TEST(Media_ProbeCacheKey, WindowsRuleIgnoresCaseAndSeparators)
{
    // The path does not exist, so the key holds just the two names and the comparison cannot
    // depend on a file's time or size.
    const QString a = _ffprobe_media_cache_key("/nonexistent-purlo/Dir/Clip.MP4",
                                               "C:/FFmpeg/ffprobe.exe", PathRule::Windows);
    const QString b = _ffprobe_media_cache_key("/nonexistent-purlo/dir/clip.mp4",
                                               "c:\\ffmpeg\\ffprobe.exe", PathRule::Windows);
    EXPECT_EQ(a, b);
    // The Windows rule folds the tool path to lower case and backslashes.
    EXPECT_TRUE(a.endsWith("|c:\\ffmpeg\\ffprobe.exe")) << a.toStdString();
    // Under the Posix rule names that differ in case are different files and need separate keys.
    EXPECT_NE(_ffprobe_media_cache_key("/nonexistent-purlo/Dir/Clip.MP4", "/x", PathRule::Posix),
              _ffprobe_media_cache_key("/nonexistent-purlo/dir/clip.mp4", "/x", PathRule::Posix));
}

TEST_F(Media_ProbeCache, AudioRowsFromACannedDocument)
{
    FakeFfprobe fake;
    // Six audio streams, out of order. The mp3 one has no index and is left out of the rows, which
    // is why five are expected below.
    fake.answer("PROBE", R"({"streams":[
        {"index":5,"codec_type":"audio","codec_name":" AAC ","channels":2,
         "tags":{"language":" ENG ","title":" Main Mix "}},
        {"codec_type":"audio","codec_name":"mp3"},
        {"index":"3","codec_type":"AUDIO","codec_name":"Opus","channels":"6","tags":"x"},
        {"index":4,"codec_type":"audio","channels":null},
        {"index":2,"codec_type":"audio","channels":""},
        {"index":1,"codec_type":"audio","channels":"stereo"},
        {"index":0,"codec_type":"video","codec_name":" H264 "}]})");
    TempDir tmp;
    const QString media = tmp.write("a.mkv", "x");

    const QVariantList rows = ffprobe_audio_streams(media);
    ASSERT_EQ(rows.size(), 5);
    QList<qlonglong> order;
    for (const QVariant &r : rows)
        order.append(r.toMap().value("index").toLongLong());
    // Rows are sorted by stream index, not kept in document order.
    EXPECT_EQ(order, QList<qlonglong>({1, 2, 3, 4, 5}));
    const QVariantMap first = rows.last().toMap();
    EXPECT_EQ(first.value("codec_name").toString(), "aac");
    EXPECT_EQ(first.value("channels").toLongLong(), 2);
    EXPECT_EQ(first.value("language").toString(), "eng");
    EXPECT_EQ(first.value("title").toString(), "Main Mix");
    EXPECT_EQ(first.keys().size(), 5);
    // The row with index 3. Its index and channel count are given as text and still read as
    // numbers, and tags that are not an object leave language and title empty.
    const QVariantMap three = rows.at(2).toMap();
    EXPECT_EQ(three.value("codec_name").toString(), "opus");
    EXPECT_EQ(three.value("channels").toLongLong(), 6);
    EXPECT_EQ(three.value("language").toString(), "");
    EXPECT_EQ(three.value("title").toString(), "");
    // Unknown channel counts (null, "", a word) read as 0.
    EXPECT_EQ(rows.at(0).toMap().value("channels").toLongLong(), 0);
    EXPECT_EQ(rows.at(1).toMap().value("channels").toLongLong(), 0);
    EXPECT_EQ(rows.at(3).toMap().value("channels").toLongLong(), 0);

    // Here the codec name is trimmed but keeps its case, unlike in the audio rows, where " AAC "
    // became "aac".
    EXPECT_EQ(ffprobe_codec(media, "v:0").value_or(""), "H264");
    // Selectors do count the stream that the rows leave out, so "a:1" is the mp3 one and "a:5"
    // below still exists.
    EXPECT_EQ(ffprobe_codec(media, "a:1").value_or(""), "mp3");
    EXPECT_FALSE(ffprobe_codec(media, "a:3").has_value()); // no codec_name
    EXPECT_FALSE(ffprobe_codec(media, "s").has_value());
    EXPECT_TRUE(ffprobe_has_stream(media, "a:5"));
    EXPECT_FALSE(ffprobe_has_stream(media, "a:6"));
    // All the questions above were answered from one run.
    EXPECT_EQ(fake.run_count(), 1);
}

TEST_F(Media_ProbeCache, EmptyOrGarbageOutputCachesTheEmptyObject)
{
    for (const QByteArray &output :
         {QByteArray(), QByteArray("not json {"), QByteArray("[1,2]"), QByteArray("  \n")}) {
        _ffprobe_media_cache_clear();
        FakeFfprobe fake;
        // No exit code is given, so the run itself succeeds and just its output is useless. The
        // array is valid JSON but no object, and is treated like garbage.
        fake.answer("PROBE", output);
        TempDir tmp;
        const QString media = tmp.write("a.mp4", "x");
        EXPECT_TRUE(_ffprobe_media_json(media)->isEmpty());
        EXPECT_FALSE(ffprobe_has_stream(media, "v:0"));
        EXPECT_FALSE(ffprobe_codec(media, "a:0").has_value());
        EXPECT_TRUE(ffprobe_audio_streams(media).isEmpty());
        EXPECT_EQ(fake.run_count(), 1) << output.toStdString();
        // The empty result takes a cache entry, so a file ffprobe says nothing about is not probed
        // again for each question.
        EXPECT_EQ(_ffprobe_media_cache_size(), 1);
    }
}

TEST_F(Media_ProbeCache, FailedRunCachesNothing)
{
    FakeFfprobe fake;
    // The JSON is valid, but exit code 1 decides: the output is not used and the caller gets the
    // exception.
    fake.answer("PROBE", R"({"streams":[]})", 1);
    TempDir tmp;
    const QString media = tmp.write("a.mp4", "x");
    EXPECT_THROW(_ffprobe_media_json(media), ProcessExitError);
    EXPECT_EQ(_ffprobe_media_cache_size(), 0);
    EXPECT_THROW(ffprobe_has_stream(media, "v:0"), ProcessExitError);
    // Two calls, two runs: a failure may pass, so the next call tries again.
    EXPECT_EQ(fake.run_count(), 2);
}

TEST_F(Media_ProbeCache, ToolIsLookedUpBeforeTheCache)
{
    TempDir tmp;
    const QString media = tmp.write("a.mp4", "x");
    FakeFfprobe first;
    first.answer("PROBE", R"({"streams":[{"codec_type":"video"}]})");
    EXPECT_TRUE(ffprobe_has_stream(media, "v"));
    {
        // Another ffprobe is another key: the cached document is not used.
        FakeFfprobe second;
        // Answers differently from the first fake, so a wrongly shared entry would show as a video
        // stream.
        second.answer("PROBE", R"({"streams":[{"codec_type":"audio"}]})");
        EXPECT_FALSE(ffprobe_has_stream(media, "v"));
        EXPECT_EQ(second.run_count(), 1);
    }
    // With the second fake gone the first tool is found again, and its entry is still cached under
    // its own key. The run count therefore stays at 1.
    EXPECT_TRUE(ffprobe_has_stream(media, "v"));
    EXPECT_EQ(first.run_count(), 1);
}

TEST_F(Media_ProbeCache, TheStoreAfterTheLimitEmptiesTheCacheFirst)
{
    FakeFfprobe fake;
    fake.answer("PROBE", R"({"streams":[{"index":0,"codec_type":"audio"}]})");
    TempDir tmp;
    for (int i = 0; i < 256; ++i)
        _ffprobe_media_json(tmp.write(QString("m%1.mp4").arg(i), "x"));
    EXPECT_EQ(_ffprobe_media_cache_size(), 256);
    // A hit stores nothing.
    _ffprobe_media_json(tmp.file("m0.mp4"));
    EXPECT_EQ(_ffprobe_media_cache_size(), 256);
    _ffprobe_media_json(tmp.write("m256.mp4", "x"));
    EXPECT_EQ(_ffprobe_media_cache_size(), 1);
    // 256 files and the one past the limit; the repeated request for m0 started no run.
    EXPECT_EQ(fake.run_count(), 257);
}

TEST_F(Media_ProbeCache, RefreshRunsAgainAndReplacesTheEntry)
{
    FakeFfprobe fake;
    fake.answer("PROBE", R"({"streams":[{"codec_type":"video"}]})");
    TempDir tmp;
    const QString media = tmp.write("a.mp4", "x");
    const ProbeDocument first = _ffprobe_media_json(media);
    fake.answer("PROBE", R"({"streams":[{"codec_type":"audio"}]})");
    // The fake already answers with audio, so seeing video proves that the cached document is in
    // use.
    EXPECT_TRUE(ffprobe_has_stream(media, "v"));
    // The second argument asks for a new run even though the key is cached; the lookups after it
    // see the replaced entry.
    const ProbeDocument refreshed = _ffprobe_media_json(media, true);
    EXPECT_FALSE(ffprobe_has_stream(media, "v"));
    EXPECT_TRUE(ffprobe_has_stream(media, "a"));
    // The earlier handle stays valid and unchanged.
    EXPECT_EQ(_ffprobe_streams_from_cached(*first).first().value("codec_type").toString(), "video");
    EXPECT_EQ(fake.run_count(), 2);
}

TEST_F(Media_ProbeCache, RealFileIsProbedOnceUntilItChanges)
{
    // This mode starts the real ffprobe and counts how often.
    FakeFfprobe counting(FakeFfprobe::CountingRealRuns);
    TempDir tmp;
    const QString media = tmp.file("clip.mp4");
    // Works on a copy, because the test changes the file's modification time.
    ASSERT_TRUE(QFile::copy(purlo::test::main_fixture(), media));

    EXPECT_TRUE(ffprobe_has_stream(media, "v:0"));
    EXPECT_EQ(ffprobe_codec(media, "a:0").value_or(""), "aac");
    EXPECT_EQ(counting.run_count(), 1);

    // A new modification time is a new key.
    test::set_file_time_ns(media, 1000000000LL * 1000000000LL);
    EXPECT_TRUE(ffprobe_has_stream(media, "v:0"));
    EXPECT_EQ(counting.run_count(), 2);
    _ffprobe_media_json(media, true);
    // Forced by the refresh although the file did not change since the run before.
    EXPECT_EQ(counting.run_count(), 3);
    EXPECT_TRUE(ffprobe_has_stream(media, "a:0"));
    EXPECT_EQ(counting.run_count(), 3);
}

TEST_F(Media_ProbeCache, RealSelectorsAndAudioRows)
{
    const QString media = purlo::test::two_audio_fixture();
    const ProbeDocument doc = _ffprobe_media_json(media);
    // The real file has video at index 0 and audio at 1 and 2, so "a:0" gives 1 and not 0.
    const SelectorCase cases[] = {
        {"", {0, 1, 2}}, {"v", {0}},   {"a", {1, 2}}, {"a:0", {1}}, {"a:1", {2}},
        {"a: 1", {2}},   {"a :1", {}}, {"a:2", {}},   {"s", {}},
    };
    for (const SelectorCase &c : cases)
        EXPECT_EQ(indexes(_ffprobe_select_streams_cached(*doc, c.selector)), c.expected)
            << "selector '" << c.selector << "'";

    const QVariantList rows = ffprobe_audio_streams(media);
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap a = rows[0].toMap();
    const QVariantMap b = rows[1].toMap();
    EXPECT_EQ(a.value("index").toLongLong(), 1);
    EXPECT_EQ(a.value("codec_name").toString(), "aac");
    EXPECT_EQ(a.value("channels").toLongLong(), 2);
    EXPECT_EQ(a.value("language").toString(), "eng");
    EXPECT_EQ(a.value("title").toString(), "Main");
    EXPECT_EQ(b.value("index").toLongLong(), 2);
    EXPECT_EQ(b.value("channels").toLongLong(), 1);
    EXPECT_EQ(b.value("language").toString(), "deu");
    EXPECT_EQ(b.value("title").toString(), "Commentary");
    EXPECT_EQ(ffprobe_codec(media, "v:0").value_or(""), "h264");
    EXPECT_FALSE(ffprobe_has_stream(purlo::test::audio_only_fixture(), "v:0"));
    EXPECT_TRUE(ffprobe_has_stream(purlo::test::audio_only_fixture(), "a:0"));
}

TEST_F(Media_ProbeCache, MediaNamesThatLookLikeOptionsAreProbedAsFiles)
{
    TempDir tmp;
    // A leading dash makes the bare name look like a command line option, which ffprobe would
    // reject unless the name is passed to it as a file.
    ASSERT_TRUE(QFile::copy(purlo::test::main_fixture(), tmp.file("-x.mp4")));
    const QString saved = QDir::currentPath();
    // A full path would hide the dash, so the file has to be named relative to the current folder.
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    bool has_video = false;
    // The exception is swallowed so that the folder is put back below; has_video then stays false
    // and the check reports the failure.
    try {
        has_video = ffprobe_has_stream("-x.mp4", "v:0");
    } catch (...) {
    }
    // The current folder belongs to the whole process, and the temporary one goes away with tmp,
    // so later tests must not be left in it.
    QDir::setCurrent(saved);
    EXPECT_TRUE(has_video);
}
