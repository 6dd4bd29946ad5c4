/*
 * Checks which subtitle files beside a video are matched to it, and in what order. The files hold
 * placeholder content, so the results rest on names and on whether an entry is a regular file.
 */
#include "subtitles/sidecar_subtitles.h"

#include "subtitle_test_support.h"
#include "temp_dir.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace purlo {
namespace {

QStringList names(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out.append(QFileInfo(p).fileName());
    return out;
}

TEST(Subtitles_Sidecar, OrdersTheElevenFileFolder)
{
    test::TempDir dir;
    const QString video = dir.write("Movie.mkv", "v");
    for (const char *name :
         {"Movie.srt", "movie.VTT", "Movie.en.srt", "Movie-forced.srt", "Movie (Director).ass",
          "Movie[eng].ssa", "Movie_fr.sub", "MovieX.srt", "Movie2.srt", "Other.srt", "movie.txt"})
        dir.write(name, "x");
    // A folder with a fitting name must not be listed, nor the "embedded-track" file below,
    // although both begin with "Movie.".
    QDir().mkpath(dir.file("Movie.de.srt"));
    dir.write("Movie.embedded-track2.0123456789ab.srt", "x");
    dir.write(".srt", "x");
    // Exact names come first, then the rest by extension: srt, ass, ssa, sub. "MovieX" and
    // "Movie2" fail because no separator follows the video's name.
    EXPECT_EQ(names(_matching_subtitles_for_video_path(video)),
              (QStringList{"Movie.srt", "movie.VTT", "Movie-forced.srt", "Movie.en.srt",
                           "Movie (Director).ass", "Movie[eng].ssa", "Movie_fr.sub"}));
}

TEST(Subtitles_Sidecar, NamesAndCaseFolding)
{
    test::TempDir dir;
    const QString show = dir.write("Show.S01E02.mkv", "v");
    dir.write("Show.S01E02.en.SRT", "x");
    dir.write("Show.srt", "x");
    // Only the last suffix is cut from the video's name, so "Show.srt" does not match.
    EXPECT_EQ(names(_matching_subtitles_for_video_path(show)), QStringList{"Show.S01E02.en.SRT"});

    // Needs full case folding, which turns the sharp s into "ss"; lower-casing alone would miss
    // the match.
    const QString strasse = dir.write(QStringLiteral(u"Stra\u00dfe.mkv"), "v");
    dir.write("STRASSE.srt", "x");
    EXPECT_EQ(names(_matching_subtitles_for_video_path(strasse)), QStringList{"STRASSE.srt"});

    EXPECT_TRUE(_matching_subtitles_for_video_path(dir.file("missing.mkv")).isEmpty());
    EXPECT_TRUE(_matching_subtitles_for_video_path(QString()).isEmpty());
}

} // namespace
} // namespace purlo
