#include "media_test_support.h"

#include "fake_tool.h"
#include "media_fixtures.h"

#include "services/app_log.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace purlo::test {

namespace {

// A file that cannot be opened reads as empty, so before the first run or log entry runs() gives
// an empty list and LogCapture starts at offset 0.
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
    // The turn is only a tag on the video stream: the copy leaves the coded picture at 320x240,
    // and a reader has to swap the sides itself.
    return media_fixture(
        {{"-i", main_fixture(), "-map", "0", "-c", "copy", "-metadata:s:v", "rotate=90"}, ".mp4"});
}

QString audio_only_fixture()
{
    return media_fixture(audio_only_recipe(3.0, 440, ".m4a"));
}

QString two_audio_fixture()
{
    // Inputs 1 and 2 are the 440 Hz and 880 Hz tones, and the order of the -map options makes them
    // a:0 and a:1. The channel counts, languages and titles below refer to those output positions,
    // so reordering the maps would swap them.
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

FakeFfprobe::FakeFfprobe(Mode mode) : mode_(mode)
{
    install();
    env_.set(kToolOverrideEnv, dir_.file("bin").toUtf8());
}

// Replaces output and exit code but keeps a sleep set earlier for the same kind.
FakeFfprobe &FakeFfprobe::answer(const char *kind, const QByteArray &output, int exit_code)
{
    Answer &a = answers_[QString::fromLatin1(kind)];
    a.out_file = dir_.write(QStringLiteral("answer-%1.out").arg(kind), output);
    a.exit_code = exit_code;
    install();
    return *this;
}

// Changes the exit code alone: output from an earlier answer() is still printed. A later answer()
// without a code sets it back to 0.
FakeFfprobe &FakeFfprobe::fail(const char *kind, int exit_code)
{
    answers_[QString::fromLatin1(kind)].exit_code = exit_code;
    install();
    return *this;
}

FakeFfprobe &FakeFfprobe::sleep(const char *kind, double seconds, bool once)
{
    Answer &a = answers_[QString::fromLatin1(kind)];
    a.sleep_s = seconds;
    a.sleep_once = once;
    install();
    return *this;
}

void FakeFfprobe::install()
{
    const QString log = dir_.file("runs.log");
    if (mode_ == CountingRealRuns) {
        // Canned answers play no part in this mode, as answers_ is not read here.
        write_fake_tool(
            dir_.file("bin"), QStringLiteral("ffprobe"),
            FakeStep{.log = {{log, QStringLiteral("run")}}, .exec = exec_real(ffprobe_path())});
        return;
    }
    // The argument that tells each kind; a run with none of them is a PROBE.
    static const std::vector<std::pair<QString, QString>> kinds{
        {QStringLiteral("FORMAT_DURATION"), QStringLiteral("^format=duration$")},
        {QStringLiteral("COUNT_FRAMES"), QStringLiteral("^-count_frames$")},
        {QStringLiteral("KEYFRAMES"), QStringLiteral("^frame=best_effort_timestamp_time$")},
        {QStringLiteral("PACKET_FLAGS"), QStringLiteral("^packet=pts_time,dts_time,flags$")},
        {QStringLiteral("PACKETS"), QStringLiteral("^-show_packets$")},
        {QStringLiteral("PROBE"), QString()},
    };
    FakeTool tool;
    for (const auto &[kind, arg] : kinds) {
        // An empty pattern puts no condition on the arguments, so PROBE has to stay last in the
        // table. PACKET_FLAGS likewise stands before PACKETS, for a run that carries both
        // arguments.
        const QStringList args = arg.isEmpty() ? QStringList() : QStringList{arg};
        // A kind without an entry prints nothing and exits with 0. An entry whose name is not in
        // the table has no effect.
        const Answer a = answers_.count(kind) ? answers_.at(kind) : Answer{};
        FakeStep answered{
            .log = {{log, kind}}, .stdout_file = a.out_file, .exit_code = a.exit_code};
        // A sleeping run is meant to be killed: it prints nothing.
        FakeStep sleeping{.log = {{log, kind}}, .sleep_s = a.sleep_s};
        const QString mark = dir_.file(QStringLiteral("slept-%1").arg(kind));
        // This asks whether a sleep was set, not whether it is above zero: a sleep of 0 seconds
        // still selects a silent run.
        if (a.sleep_s && a.sleep_once) {
            // The answering case goes before the sleeping one and applies once the mark exists.
            // The first run finds no mark and sleeps; the second finds it and answers.
            tool.cases.push_back({FakeWhen{.args = args, .exists = mark}, answered});
            sleeping.sleep_once_mark = mark;
            tool.cases.push_back({FakeWhen{.args = args}, sleeping});
        } else if (a.sleep_s) {
            tool.cases.push_back({FakeWhen{.args = args}, sleeping});
        } else {
            tool.cases.push_back({FakeWhen{.args = args}, answered});
        }
    }
    write_fake_tool(dir_.file("bin"), QStringLiteral("ffprobe"), tool);
}

QStringList FakeFfprobe::runs() const
{
    return QString::fromUtf8(read_all(dir_.file("runs.log"))).split(u'\n', Qt::SkipEmptyParts);
}

LogCapture::LogCapture()
{
    // The variable has to be set before the path is asked for, and the size is taken last so that
    // earlier entries are left out.
    env_.set("LOCALAPPDATA", dir_.path().toUtf8());
    path_ = app_log_file_path();
    start_ = read_all(path_).size();
}

// The cut is made on the raw bytes because start_ is a byte count; after decoding or changing line
// ends it would point elsewhere.
QString LogCapture::text() const
{
    // The log has the platform's line ends; the checks are written with LF.
    QString text = QString::fromUtf8(read_all(path_).mid(start_));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Relies on the LF form from text(), since "\r\n---\r\n" does not contain the separator.
int LogCapture::blocks() const
{
    return static_cast<int>(text().count(QStringLiteral("\n---\n")));
}

} // namespace purlo::test
