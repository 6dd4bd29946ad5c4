#pragma once

// Shared pieces of the media tests: the fixture files, a stand-in ffprobe and
// a view of the application log.

#include "env_guard.h"
#include "temp_dir.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace purlo::test
{

// 10 s 320x240 H.264 + AAC, one key frame per second (25 fps, -g 25).
QString main_fixture();
// The same streams copied into MPEG-TS (Annex B H.264).
QString ts_fixture();
// The main fixture with a 90 degree rotation.
QString rotated_fixture();
QString audio_only_fixture();
// Video with two audio streams: eng/"Main" stereo and deu/"Commentary" mono.
QString two_audio_fixture();

// Installs a stand-in ffprobe into a fresh folder and points the tool lookup
// at it. It tells the kind of run (PROBE, FORMAT_DURATION, COUNT_FRAMES,
// KEYFRAMES, PACKET_FLAGS, PACKETS) from its arguments and logs every run by
// kind. A counting one logs "run" and then runs the real ffprobe.
class FakeFfprobe
{
public:
    enum Mode { Canned, CountingRealRuns };
    explicit FakeFfprobe(Mode mode = Canned);
    // Answer runs of `kind` with these bytes (written to -o when given).
    FakeFfprobe &answer(const char *kind, const QByteArray &output, int exit_code = 0);
    FakeFfprobe &fail(const char *kind, int exit_code);
    // Runs of `kind` sleep and print nothing; with `once` only the first.
    FakeFfprobe &sleep(const char *kind, double seconds, bool once = false);
    // The kinds of the runs so far, in order.
    QStringList runs() const;
    int run_count() const { return static_cast<int>(runs().size()); }
    QString folder() const { return dir_.path(); }
    const TempDir &dir() const { return dir_; }

private:
    struct Answer
    {
        QString out_file;
        int exit_code = 0;
        std::optional<double> sleep_s;
        bool sleep_once = false;
    };
    void install();

    Mode mode_;
    std::map<QString, Answer> answers_;
    TempDir dir_;
    EnvGuard env_;
};

// Points the application log into a fresh folder; reads what was added.
class LogCapture
{
public:
    LogCapture();
    QString text() const;
    // Number of exception blocks ("\n---\n") written since construction.
    int blocks() const;

private:
    TempDir dir_;
    EnvGuard env_;
    qsizetype start_ = 0;
    QString path_;
};

// The Qt-side source folder of these tests.
QString media_test_source_dir();

} // namespace purlo::test
