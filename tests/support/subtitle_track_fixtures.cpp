/*
 * Builds a short Matroska file with three subtitle tracks that differ in format, language and
 * title. The subtitle texts are constants written to the fixture cache first, as ffmpeg reads them
 * as input files. Each is named by a hash of its content, and these paths enter the recipe that
 * media_fixture hashes in turn, so editing a text leads to a new source file and a new video
 * instead of a stale cached one.
 */
#include "subtitle_track_fixtures.h"

#include "media_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <stdexcept>

namespace purlo::test {

QString cached_fixture_source(const QByteArray &bytes, const QString &suffix)
{
    QString cache = qEnvironmentVariable("PURLO_TEST_FIXTURE_CACHE");
    if (cache.isEmpty())
        cache = QStringLiteral(PURLO_TEST_FIXTURE_DEFAULT);
    QDir().mkpath(cache);
    const QString target =
        cache + "/src-" +
        QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16)) +
        suffix;
    // A missing file reports size 0 and so goes on to be written.
    if (QFileInfo(target).size() == bytes.size())
        return target;
    // The random name keeps test processes that write the same source at once out of each other's
    // file.
    const QString partial = cache + "/part-" + QUuid::createUuid().toString(QUuid::Id128) + suffix;
    QFile f(partial);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write fixture source");
    // Closing writes out what is still buffered, so the file is complete before it gets its final
    // name.
    f.close();
    publish_fixture_file(partial, target);
    return target;
}

namespace {

// The cues of all three texts end by 1.8 s, inside the 2 s of video they are joined with.
const QByteArray ENGLISH_SRT = "1\n00:00:00,200 --> 00:00:00,900\nHello there\n\n"
                               "2\n00:00:01,000 --> 00:00:01,800\nSecond line\n";
const QByteArray COMMENTARY_SRT = "1\n00:00:00,300 --> 00:00:01,500\nDirector speaking\n";
// Sizes count in the script's own 320x240 grid, so on the 160x120 video the font size of 20 is
// drawn at half that.
const QByteArray FRENCH_ASS =
    "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
    "OutlineColour, "
    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
    "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: "
    "Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,"
    "10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.20,0:00:01.50,Default,,0,0,0,,Bonjour\n";

} // namespace

QString subtitle_tracks_mkv()
{
    const QString eng = cached_fixture_source(ENGLISH_SRT, ".srt");
    const QString fre = cached_fixture_source(FRENCH_ASS, ".ass");
    const QString und = cached_fixture_source(COMMENTARY_SRT, ".srt");
    // Input 0 is the generated video and inputs 1 to 3 are the subtitle files in the order given.
    // The explicit maps are needed because ffmpeg by default takes just one subtitle stream. Their
    // order also numbers the output tracks: s:0 is English, s:1 French and s:2 the commentary, so
    // the codec and metadata options must change along with it.
    return media_fixture({{"-f",
                           "lavfi",
                           "-i",
                           "testsrc2=size=160x120:rate=10:duration=2",
                           "-i",
                           eng,
                           "-i",
                           fre,
                           "-i",
                           und,
                           "-map",
                           "0:v",
                           "-map",
                           "1:s",
                           "-map",
                           "2:s",
                           "-map",
                           "3:s",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-pix_fmt",
                           "yuv420p",
                           "-c:s:0",
                           "srt",
                           "-c:s:1",
                           "ass",
                           "-c:s:2",
                           "srt",
                           "-metadata:s:s:0",
                           "language=eng",
                           "-metadata:s:s:1",
                           "language=fre",
                           "-metadata:s:s:1",
                           "title=French (SDH)",
                           "-metadata:s:s:2",
                           "language=und",
                           "-metadata:s:s:2",
                           "title=Commentary (Director)"},
                          ".mkv"});
}

} // namespace purlo::test
