// Output pairs given to the jobs of one batch.

#include "file_links.h"
#include "media_fixtures.h"
#include "temp_dir.h"
#include "ui/window/batch/batch_export.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace purlo::test {
namespace {

// Checks which media and subtitle path BatchExport gives a batch job, and which requests it
// refuses with a BatchOutputError. Calls within a test share one `used` set of path keys, which
// stands for the batch so far: a successful call adds the keys of its pair, and later calls must
// avoid them. The order of calls is therefore part of each expectation. The helpers wrap the
// numbering call, turn a refusal into its text and build jobs. Real files in a temporary folder
// supply the names already taken on disk.
std::pair<QString, QString> numbered(const QString &video, const QString &out_dir,
                                     QSet<QString> &used)
{
    return BatchExport::_unique_batch_outputs(video, out_dir, used);
}

// Gives the refusal text, or an empty string when the outputs are accepted. An accepted call is
// not a dry run: its pair goes into `used` and affects the calls after it. `inputs` holds keys as
// made by _batch_output_key, not plain paths.
QString conflict(const BatchJob &job, const QString &out_dir, QSet<QString> &used,
                 const QSet<QString> &inputs = {}, PathRule rule = _platform_path_rule())
{
    try {
        BatchExport::_resolve_batch_outputs_for_job(job, out_dir, used, inputs, rule);
    } catch (const BatchOutputError &e) {
        return e.text;
    }
    return {};
}

// An output left as nullopt means that the row names none. The subtitle source is the full video
// name plus ".srt", so "/s/a.mp4" gets "/s/a.mp4.srt"; the expected "a.srt" outputs therefore come
// from the media output's stem, not from this field.
BatchJob job(const QString &video, std::optional<QString> out_video = std::nullopt,
             std::optional<QString> out_srt = std::nullopt)
{
    BatchJob j;
    j.video = video;
    j.srt = video + ".srt";
    j.out_video = out_video;
    j.out_srt = out_srt;
    return j;
}

TEST(BatchOutputs, NumberedNamesTable)
{
    TempDir dir;
    const QString out = dir.file("out");
    QDir().mkpath(out);
    QSet<QString> used;
    // Missing sources: the probe fails and the own extension stays.
    EXPECT_EQ(numbered("/src/clip.mkv", out, used),
              std::make_pair(out + "/clip_1.mkv", out + "/clip_1.srt"));
    // The same stem again in this batch: the next number.
    EXPECT_EQ(numbered("/other/clip.mkv", out, used).first, out + "/clip_2.mkv");
    // Only the subtitle of a number exists on disk: the whole number is skipped.
    dir.write("out/take_1.srt", "x");
    // The extension keeps its case; only the number changes.
    EXPECT_EQ(numbered("/src/take.MKV", out, used).first, out + "/take_2.MKV");
    // Nothing of a stem made only of percent signs is kept, so the fallback name output_cut is
    // numbered instead.
    EXPECT_EQ(numbered("/src/%%%.mkv", out, used).first, out + "/output_cut_1.mkv");
    EXPECT_EQ(numbered("/src/noext", out, used).first, out + "/noext_1.mp4");
    // Five calls with two keys each. The skipped take_1 adds none, although its subtitle was found
    // on disk.
    EXPECT_EQ(used.size(), 10);
}

TEST(BatchOutputs, NoExtensionFollowsTheStreams)
{
    TempDir dir;
    const QString out = dir.file("out");
    QDir().mkpath(out);
    // The copies have no extension, so the expected one can come only from the streams inside the
    // file.
    const QString audio = dir.file("song");
    ASSERT_TRUE(QFile::copy(media_fixture(audio_only_recipe(1.0)), audio));
    const QString video = dir.file("movie");
    ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(1.0)), video));
    // An audio file with a cover picture has a video stream: not audio-only.
    const QString covered = dir.file("covered");
    // ffmpeg picks the container from the output name, so the file is made as .m4a and loses its
    // extension only afterwards.
    const QString cover_src = dir.file("cover_src.m4a");
    ASSERT_EQ(run_program(ffmpeg_path(), {"-v",
                                          "error",
                                          "-y",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=d=1",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "color=red:s=32x32:d=1",
                                          "-map",
                                          "0:a",
                                          "-map",
                                          "1:v",
                                          "-frames:v",
                                          "1",
                                          "-c:a",
                                          "aac",
                                          "-c:v",
                                          "mjpeg",
                                          "-disposition:v",
                                          "attached_pic",
                                          cover_src}),
              0);
    ASSERT_TRUE(QFile::rename(cover_src, covered));
    QSet<QString> used;
    EXPECT_EQ(numbered(audio, out, used).first, out + "/song_1.m4a");
    EXPECT_EQ(numbered(video, out, used).first, out + "/movie_1.mp4");
    EXPECT_EQ(numbered(covered, out, used).first, out + "/covered_1.mp4");
}

TEST(BatchOutputs, ExplicitOutputsAndTheirConflicts)
{
    TempDir dir;
    const QString out = dir.file("out");
    QDir().mkpath(out + "/sub");
    QSet<QString> used;
    // A relative output is placed under the output folder, and the subtitle takes the media
    // output's folder and stem.
    const auto first =
        BatchExport::_resolve_batch_outputs_for_job(job("/s/a.mp4", "sub/a.mp4"), out, used);
    EXPECT_EQ(first, std::make_pair(out + "/sub/a.mp4", out + "/sub/a.srt"));
    // An explicit subtitle without an explicit media output is ignored.
    EXPECT_EQ(BatchExport::_resolve_batch_outputs_for_job(job("/s/b.mp4", std::nullopt, "x.srt"),
                                                          out, used)
                  .second,
              out + "/b_1.srt");

    // With no subtitle named, one is derived by putting .srt on the media stem. For "x.srt" that
    // is the same file, so the pair collides with itself.
    EXPECT_EQ(conflict(job("/s/c.mp4", "x.srt"), out, used),
              "Output media and subtitle are the same path:\n" + out + "/x.srt");
    // Both names were taken by the first job. The two problems arrive in one message, separated by
    // a blank line, rather than only the first one found.
    EXPECT_EQ(conflict(job("/s/d.mp4", "sub/a.mp4", "sub/a.srt"), out, used),
              "Output media already used in this batch:\n" + out +
                  "/sub/a.mp4\n\nOutput subtitle already used in this batch:\n" + out +
                  "/sub/a.srt");
    EXPECT_EQ(used.size(), 4); // failed calls record nothing
}

// A row without a typed name is numbered the same whether it holds a default name the window
// showed or none: an older export of the shown name is never replaced, and a name typed for
// another row is skipped.
TEST(BatchOutputs, DefaultNamesAreNumberedAsRowsWithoutOne)
{
    TempDir dir;
    const QString out = dir.file("out");
    const QString picked = dir.file("picked");
    QDir().mkpath(out);
    QDir().mkpath(picked);
    const auto key = [](const QString &p) { return BatchExport::_batch_output_key(p); };
    dir.write("out/a_1.mp4", "an older export");
    dir.write("out/b_2.srt", "the user's");
    // Both keys of the typed pair are listed, in the form that the numbering compares.
    const QSet<QString> typed{key(out + "/b_1.mp4"), key(out + "/b_1.srt")};
    struct Case
    {
        const char *source;
        std::optional<QString> stored; // the default name the row holds, if any
        QSet<QString> typed;
        QString media, srt;
    } cases[] = {
        {"/s/a.mp4", std::nullopt, {}, out + "/a_2.mp4", out + "/a_2.srt"},
        {"/s/a.mp4", out + "/a_1.mp4", {}, out + "/a_3.mp4", out + "/a_3.srt"},
        {"/s/b.mp4", out + "/b_1.mp4", typed, out + "/b_3.mp4", out + "/b_3.srt"},
        {"/s/b.mp4", std::nullopt, typed, out + "/b_4.mp4", out + "/b_4.srt"},
        // Placed by a folder chosen for all rows: that folder, numbered the same way.
        {"/s/a.mp4", picked + "/a_7.mp4", {}, picked + "/a_1.mp4", picked + "/a_1.srt"},
    };
    // The cases run in order on one set. The first takes a_2 because a_1.mp4 is on disk, so the
    // second moves on to a_3. For b, number 1 is typed and number 2 has a subtitle on disk, which
    // leaves 3 and then 4.
    QSet<QString> used;
    for (const Case &c : cases) {
        const auto pair =
            BatchExport::_numbered_outputs_for_job(job(c.source, c.stored), out, used, c.typed);
        EXPECT_EQ(pair, std::make_pair(c.media, c.srt)) << c.source;
    }
    // Two keys for each of the five cases; the typed names are avoided but not added here.
    EXPECT_EQ(used.size(), 10);
}

TEST(BatchOutputs, CaseAndSlashUnderTheWindowsRule)
{
    TempDir dir;
    const QString out = dir.file("out");
    QDir().mkpath(out);
    QSet<QString> used;
    // The rule is passed in explicitly, so case and slash folding is tested on other platforms
    // too.
    BatchExport::_resolve_batch_outputs_for_job(job("/s/a.mp4", out + "/A.mp4"), out, used, {},
                                                PathRule::Windows);
    // The separate b.srt leaves the media path as the only clash: "\a.MP4" and "/A.mp4" must give
    // the same key.
    EXPECT_TRUE(
        conflict(job("/s/b.mp4", out + "\\a.MP4", out + "/b.srt"), out, used, {}, PathRule::Windows)
            .startsWith("Output media already used in this batch:\n"));
}

TEST(BatchOutputs, ResolvedKeysCatchDotDotAndLinks)
{
    TempDir dir;
    const QString out = dir.file("out");
    QDir().mkpath(out + "/sub");
    QSet<QString> used;
    BatchExport::_resolve_batch_outputs_for_job(job("/s/a.mp4", "a.mp4"), out, used);
    EXPECT_TRUE(conflict(job("/s/b.mp4", "sub/../a.mp4", "b.srt"), out, used)
                    .startsWith("Output media already used in this batch:\n"));
    // Numbered names skip what an explicit output reached through "..".
    BatchExport::_resolve_batch_outputs_for_job(job("/s/d.mp4", "sub/../clip_1.mp4"), out, used);
    // "sub/../clip_1.mp4" is recorded as out/clip_1.mp4, so number 1 is taken even though no such
    // file was written.
    EXPECT_EQ(numbered("/s/clip.mp4", out, used).first, out + "/clip_2.mp4");
    // The skip comes after the ".." checks, so those still count where links can't be created.
    if (!make_symlink(out, dir.file("link")))
        GTEST_SKIP() << "the link half: " << kNoSymlinkReason;
    // The link points to the output folder, so this path leads to the a.mp4 taken by the first
    // job.
    EXPECT_TRUE(conflict(job("/s/c.mp4", dir.file("link") + "/a.mp4", "c.srt"), out, used)
                    .startsWith("Output media already used in this batch:\n"));
}

TEST(BatchOutputs, ExplicitOutputOnAnotherRowsInput)
{
    TempDir dir;
    const QString out = dir.file("out");
    QDir().mkpath(out);
    const QString later_media = dir.write("later.mp4", "x");
    const QString later_srt = dir.write("later.srt", "x");
    const QSet<QString> inputs{BatchExport::_batch_output_key(later_media),
                               BatchExport::_batch_output_key(later_srt)};
    QSet<QString> used;
    // Only the media output is named, yet both inputs are hit: the subtitle derived from later.mp4
    // is later.srt.
    EXPECT_EQ(conflict(job("/s/a.mp4", later_media), out, used, inputs),
              "Output media would overwrite a batch input:\n" + later_media +
                  "\n\nOutput subtitle would overwrite a batch input:\n" + later_srt);
    // A refused job must leave its names free for the rows after it.
    EXPECT_TRUE(used.isEmpty());
}

} // namespace
} // namespace purlo::test
