/*
 * Gives the subtitle tests their surroundings and input files. A SubtitleTestWorld points the
 * temporary and application data variables into its own folder, and use_fake_tools() additionally
 * redirects the tool lookup there. The environment must therefore be in place before the code
 * under test asks for those folders or tools.
 */
#include "subtitle_test_support.h"

#include "media_fixtures.h"
#include "subtitle_track_fixtures.h"
#include "runtime/session_temp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>
#include <stdexcept>

namespace purlo::test {

SubtitleTestWorld::SubtitleTestWorld()
{
    QDir().mkpath(dir.file("tmp"));
    env_.set("TMPDIR", QFile::encodeName(dir.file("tmp")));
    // The application log of the failure lines stays in this test's folder too.
    env_.set("LOCALAPPDATA", QFile::encodeName(dir.file("appdata")));
}

SubtitleTestWorld::~SubtitleTestWorld()
{
    // A destructor's body runs before its members are destroyed, so the session folder is cleaned
    // while dir and env_ are still alive.
    _cleanup_purlo_session_temp();
}

void SubtitleTestWorld::use_fake_tools()
{
    QDir().mkpath(tool_dir());
    env_.set("PURLO_TEST_TOOL_DIR", QFile::encodeName(tool_dir()));
}

QStringList SubtitleTestWorld::files_in_session_subdir(const QString &name) const
{
    // Hidden files are listed too, so a leftover with a hidden name also shows up when a test
    // expects an empty folder.
    return QDir(_purlo_session_temp_subdir(name)).entryList(QDir::Files | QDir::Hidden);
}

void write_file_at(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure, so no test goes on with half a fixture.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

namespace {

const QByteArray ENGLISH_SRT = "1\n00:00:00,200 --> 00:00:00,900\nHello there\n\n"
                               "2\n00:00:01,000 --> 00:00:01,800\nSecond line\n";

} // namespace

QString mov_text_mp4()
{
    // The SRT becomes ffmpeg's second input, hence the map "1:s"; its last cue ends at 1.8 s,
    // inside the 2 s video.
    const QString eng = cached_fixture_source(ENGLISH_SRT, ".srt");
    return media_fixture({{"-f",
                           "lavfi",
                           "-i",
                           "testsrc2=size=160x120:rate=10:duration=2",
                           "-i",
                           eng,
                           "-map",
                           "0:v",
                           "-map",
                           "1:s",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-pix_fmt",
                           "yuv420p",
                           "-c:s",
                           "mov_text",
                           "-metadata:s:s:0",
                           "language=eng"},
                          ".mp4"});
}

} // namespace purlo::test
