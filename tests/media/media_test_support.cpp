#include "media_test_support.h"

#include "fake_tool.h"
#include "media_fixtures.h"

#include "services/app_log.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace purlo::test
{

namespace
{

QByteArray read_all(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

QString media_test_source_dir()
{
    return QStringLiteral(PURLO_TEST_SOURCE_DIR);
}

QString main_fixture()
{
    return media_fixture(video_audio_recipe(10.0, 320, 240, 25, 25));
}

QString ts_fixture()
{
    return media_fixture(
        {{"-i", main_fixture(), "-map", "0", "-c", "copy", "-f", "mpegts"}, ".ts"});
}

QString rotated_fixture()
{
    return media_fixture(
        {{"-i", main_fixture(), "-map", "0", "-c", "copy", "-metadata:s:v", "rotate=90"}, ".mp4"});
}

QString audio_only_fixture()
{
    return media_fixture(audio_only_recipe(3.0, 440, ".m4a"));
}

QString two_audio_fixture()
{
    return media_fixture({{"-f",
                           "lavfi",
                           "-i",
                           "testsrc2=size=320x240:rate=25:duration=3",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=440:sample_rate=48000:duration=3",
                           "-f",
                           "lavfi",
                           "-i",
                           "sine=frequency=880:sample_rate=48000:duration=3",
                           "-map",
                           "0:v",
                           "-map",
                           "1:a",
                           "-map",
                           "2:a",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-pix_fmt",
                           "yuv420p",
                           "-c:a",
                           "aac",
                           "-ac:a:0",
                           "2",
                           "-ac:a:1",
                           "1",
                           "-metadata:s:a:0",
                           "language=eng",
                           "-metadata:s:a:0",
                           "title=Main",
                           "-metadata:s:a:1",
                           "language=deu",
                           "-metadata:s:a:1",
                           "title=Commentary",
                           "-shortest"},
                          ".mkv"});
}

FakeFfprobe::FakeFfprobe(const QString &script)
{
    const QByteArray body = read_all(media_test_source_dir() + "/fake_tools/" + script);
    if (body.isEmpty())
        throw std::runtime_error("missing fake tool script " + script.toStdString());
    write_fake_tool(dir_.file("bin"), QStringLiteral("ffprobe"), QString::fromUtf8(body));
    env_.set(kToolOverrideEnv, dir_.file("bin").toUtf8());
    env_.set("PURLO_FAKE_RUN_LOG", dir_.file("runs.log").toUtf8());
    env_.set("PURLO_FAKE_REAL_FFPROBE", ffprobe_path().toUtf8());
}

FakeFfprobe &FakeFfprobe::answer(const char *kind, const QByteArray &output, int exit_code)
{
    const QString file = dir_.write(QStringLiteral("answer-%1.out").arg(kind), output);
    env_.set(QByteArray("PURLO_FAKE_") + kind + "_OUT", file.toUtf8());
    env_.set(QByteArray("PURLO_FAKE_") + kind + "_EXIT", QByteArray::number(exit_code));
    return *this;
}

FakeFfprobe &FakeFfprobe::fail(const char *kind, int exit_code)
{
    env_.set(QByteArray("PURLO_FAKE_") + kind + "_EXIT", QByteArray::number(exit_code));
    return *this;
}

FakeFfprobe &FakeFfprobe::sleep(const char *kind, double seconds, bool once)
{
    env_.set(QByteArray("PURLO_FAKE_") + kind + "_SLEEP", QByteArray::number(seconds));
    if (once)
        env_.set(QByteArray("PURLO_FAKE_") + kind + "_SLEEP_ONCE_MARK",
                 dir_.file(QStringLiteral("slept-%1").arg(kind)).toUtf8());
    return *this;
}

QStringList FakeFfprobe::runs() const
{
    return QString::fromUtf8(read_all(dir_.file("runs.log"))).split(u'\n', Qt::SkipEmptyParts);
}

LogCapture::LogCapture()
{
    env_.set("LOCALAPPDATA", dir_.path().toUtf8());
    path_ = app_log_file_path();
    start_ = read_all(path_).size();
}

QString LogCapture::text() const
{
    return QString::fromUtf8(read_all(path_).mid(start_));
}

int LogCapture::blocks() const
{
    return static_cast<int>(text().count(QStringLiteral("\n---\n")));
}

} // namespace purlo::test
