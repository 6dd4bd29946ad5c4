/*
 * Checks how a subtitle track inside a media file is turned into a cached SRT file, from the cache
 * name and the ffmpeg stream selectors to the runs themselves. The run tests switch to fake tools
 * and then install an ffmpeg that logs its call, hands over to the real program, or writes part of
 * a cue and sleeps. Counting the logged runs shows whether a result came from the cache. The
 * failure, time-limit and cancel tests also check that no file is left in the session's
 * embedded_subs folder.
 */
#include "subtitles/embedded_subtitle_extract.h"

#include "fake_tool.h"
#include "media_fixtures.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "subtitle_test_support.h"
#include "subtitles/srt_parser.h"
#include "subtitles/subtitle_tool_limits.h"
#include "subtitles/text_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>

namespace purlo {
namespace {

// Lines with LF or CR LF ends (the log has the platform's).
QStringList read_lines(const QString &path)
{
    QFile f(path);
    // Text mode turns CR LF into LF, so a split on LF works on each platform. A file that cannot
    // be opened gives an empty list, the same as a log without lines.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

TEST(Subtitles_EmbeddedExtract, CacheNames)
{
    test::SubtitleTestWorld world;
    const QString film = world.dir.write("Film.2020 (1080p).mkv", "video");
    const QString name = QFileInfo(_embedded_subtitle_extract_cache_path(film, 2)).fileName();
    // A run of other characters becomes one underscore and none is left at the end: "Film.2020
    // (1080p)" gives "Film_2020_1080p". The 12 hex digits tell apart tracks and versions of the
    // file.
    EXPECT_TRUE(QRegularExpression("^Film_2020_1080p\\.embedded-track2\\.[0-9a-f]{12}\\.srt$")
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    EXPECT_EQ(_embedded_subtitle_extract_cache_path(film, 2),
              _embedded_subtitle_extract_cache_path(film, 2));
    // Parts between dots count from 0: the film name, "embedded-track2", then the digest. This
    // works because the dots of the film name were replaced.
    const QString digest = name.section('.', 2, 2);
    // Compares the digest alone, since the whole name would differ by the track number anyway.
    EXPECT_NE(
        QFileInfo(_embedded_subtitle_extract_cache_path(film, 3)).fileName().section('.', 2, 2),
        digest);
    QFile f(film);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Moving the modification time back by 100 s must change the digest, so an extract of an older
    // state of the film is not reused.
    f.setFileTime(QDateTime::currentDateTime().addSecs(-100), QFileDevice::FileModificationTime);
    f.close();
    EXPECT_NE(
        QFileInfo(_embedded_subtitle_extract_cache_path(film, 2)).fileName().section('.', 2, 2),
        digest);
    // A name with no usable character falls back to "subtitle".
    EXPECT_TRUE(QFileInfo(_embedded_subtitle_extract_cache_path(world.dir.write("@@@.mkv", "v"), 0))
                    .fileName()
                    .startsWith("subtitle.embedded-track0."));
}

TEST(Subtitles_EmbeddedExtract, MarkerAndCopyExtension)
{
    // The extension has to be .srt in any case, and the marker may stand without a track number
    // and digest.
    const std::pair<QString, bool> markers[] = {
        {QStringLiteral("/x/Film.embedded-track3.0a1b2c3d4e5f.SRT"), true},
        {QStringLiteral("Film.purlo.embedded-track.srt"), true},
        {QStringLiteral("Film.embedded-track3.0a1b2c3d4e5f.vtt"), false},
        {QStringLiteral("Film.en.srt"), false},
    };
    for (const auto &[path, expected] : markers)
        EXPECT_EQ(_is_purlo_embedded_extracted_subtitle(path), expected) << path.toStdString();
    EXPECT_EQ(_subtitle_copy_output_extension(QStringLiteral(" SubRip ")), ".srt");
    // With an empty codec name the second argument decides; when neither is recognised the result
    // is ".sub".
    EXPECT_EQ(_subtitle_copy_output_extension({}, QStringLiteral("s_hdmv/pgs")), ".sup");
    EXPECT_EQ(_subtitle_copy_output_extension(QStringLiteral("mov_text")), ".sub");
    EXPECT_EQ(_subtitle_copy_output_extension({}), ".sub");
    EXPECT_EQ(_subtitle_copy_output_extension(QStringLiteral("webvtt")), ".vtt");
}

TEST(Subtitles_EmbeddedExtract, MapSpecifiers)
{
    // An ID is offered in both notations, the given one first: 0x20 is 32, so "0:i:0x20" is
    // followed by "0:i:32".
    EXPECT_EQ(_embedded_subtitle_map_specifiers(3, 1, QStringLiteral("0x20")),
              (QStringList{"0:3", "0:s:1", "0:i:0x20", "0:i:32"}));
    EXPECT_EQ(_embedded_subtitle_map_specifiers(3, std::nullopt, QStringLiteral(" 7 ")),
              (QStringList{"0:3", "0:i:7", "0:i:0x7"}));
    // A negative ordinal is treated like a missing one, and an empty ID adds no selector.
    EXPECT_EQ(_embedded_subtitle_map_specifiers(3, -1, QString()), (QStringList{"0:3"}));
}

TEST(Subtitles_EmbeddedExtract, TriesEverySpecifierAndStrategyInOrder)
{
    test::SubtitleTestWorld world;
    world.use_fake_tools();
    const QString log = world.dir.file("calls");
    // Records "-map <selector> ... -c:s <codec>" and writes nothing.
    test::write_fake_tool(
        world.tool_dir(), "ffmpeg",
        test::FakeStep{.log = {{log, "{after:-map} {after:-c:s}"}}, .stdout_text = "no luck\n"});
    const QString media = world.dir.write("Film.mkv", "video");
    const QString cache = _embedded_subtitle_extract_cache_path(media, 3);
    QFile(cache).open(QIODevice::WriteOnly); // a 0-byte cache file is not reused
    EXPECT_EQ(extract_embedded_subtitle_stream_to_srt(media, 3, 1, QStringLiteral("ass"),
                                                      QStringLiteral("0x20")),
              std::nullopt);
    // Four selectors with five codecs each make 20 runs, and all codecs are tried on one selector
    // before the next. The ID 0x20 accounts for the last two selectors.
    QStringList expected;
    for (const char *selector : {"0:3", "0:s:1", "0:i:0x20", "0:i:32"})
        for (const char *codec : {"copy", "srt", "webvtt", "ass", "subrip"})
            expected.append(QString("%1 %2").arg(selector, codec));
    EXPECT_EQ(read_lines(log), expected);
    // The empty cache file made above must be gone too, not just left unused.
    EXPECT_TRUE(world.files_in_session_subdir("embedded_subs").isEmpty());
    const QStringList failures = read_lines(app_log_file_path()).filter("[embedded-subtitle]");
    // One line is logged per selector, not per run: 4 lines for 20 runs.
    ASSERT_EQ(failures.size(), 4);
    EXPECT_EQ(
        failures[0],
        "[embedded-subtitle] Extraction failed for Film.mkv stream=3 ordinal=1 map=0:3: no luck");
    EXPECT_EQ(extract_embedded_subtitle_stream_to_srt(media, -1), std::nullopt);
    // A negative stream index returns before any tool is started, so the log does not grow.
    EXPECT_EQ(read_lines(log).size(), expected.size());
}

TEST(Subtitles_EmbeddedExtract, RealTracksExtractOnceAndComeFromTheCache)
{
    test::SubtitleTestWorld world;
    const QString mkv = test::subtitle_tracks_mkv();
    world.use_fake_tools();
    const QString log = world.dir.file("runs");
    // Logs each start and then runs the real ffmpeg, so the output is genuine and the runs can
    // still be counted.
    test::write_fake_tool(
        world.tool_dir(), "ffmpeg",
        test::FakeStep{.log = {{log, "run"}}, .exec = test::exec_real(test::ffmpeg_path())});
    const auto first = extract_embedded_subtitle_stream_to_srt(mkv, 1, 0, QStringLiteral("subrip"));
    ASSERT_TRUE(first);
    EXPECT_EQ(read_lines(log).size(), 1);
    const auto cues = parse_srt_file(*first);
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].text, "Hello there");
    EXPECT_EQ(extract_embedded_subtitle_stream_to_srt(mkv, 1, 0, QStringLiteral("subrip")), first);
    // The count is still 1, so the second call was answered from the cache.
    EXPECT_EQ(read_lines(log).size(), 1);

    const auto ass = extract_embedded_subtitle_stream_to_srt(mkv, 2, 1, QStringLiteral("ass"));
    ASSERT_TRUE(ass);
    EXPECT_EQ(subtitle_display_text(parse_srt_file(*ass).at(0).text), "Bonjour");

    // Index 1 counts all streams of the file, while ordinal 0 counts just the subtitle streams.
    const auto mov = extract_embedded_subtitle_stream_to_srt(test::mov_text_mp4(), 1, 0,
                                                             QStringLiteral("mov_text"));
    ASSERT_TRUE(mov);
    EXPECT_EQ(parse_srt_file(*mov).size(), 2u);
}

TEST(Subtitles_EmbeddedExtract, TimeLimitEndsTheTrackWithoutACacheFile)
{
    test::SubtitleTestWorld world;
    world.use_fake_tools();
    // Writes half a cue into the output file and then sleeps far beyond the limit, so there is a
    // partial file to clean up.
    test::write_fake_tool(world.tool_dir(), "ffmpeg",
                          test::FakeStep{.last_arg_text = "1\n00:00:01,000 --> ", .sleep_s = 60});
    const QString media = world.dir.write("Film.mkv", "video");
    ScopedSubtitleToolLimits limits({0.5, 0.5});
    // Running out of time throws, unlike a failed run, which leads on to the next attempt and ends
    // in nullopt.
    EXPECT_THROW(extract_embedded_subtitle_stream_to_srt(media, 0, 0, QStringLiteral("subrip")),
                 ProcessTimeoutError);
    EXPECT_TRUE(world.files_in_session_subdir("embedded_subs").isEmpty());
}

TEST(Subtitles_EmbeddedExtract, CancelDuringARunLeavesNoCacheFile)
{
    test::SubtitleTestWorld world;
    world.use_fake_tools();
    test::write_fake_tool(world.tool_dir(), "ffmpeg",
                          test::FakeStep{.last_arg_text = "1\n00:00:01,000 --> ", .sleep_s = 60});
    const QString media = world.dir.write("Film.mkv", "video");
    std::atomic<bool> started{false};
    // The cancel check answers true only once a child process has been handed over, so the cancel
    // falls within a run and not before it.
    const auto previous = _push_thread_subprocess_cancel_context(
        [&] { return started.load(); }, [&](ChildProcessPtr p) { started = started || bool(p); });
    EXPECT_THROW(extract_embedded_subtitle_stream_to_srt(media, 0, 0, QStringLiteral("subrip")),
                 SubprocessCancellationRequested);
    // The callbacks hold references to this test's locals, so they must be taken off the thread
    // before the test returns.
    _restore_thread_subprocess_cancel_context(previous);
    EXPECT_TRUE(started);
    EXPECT_TRUE(world.files_in_session_subdir("embedded_subs").isEmpty());
}

} // namespace
} // namespace purlo
