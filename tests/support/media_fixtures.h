#pragma once

#include <QString>
#include <QStringList>

namespace purlo::test {

// A media file made by the real ffmpeg from lavfi sources. `args` are the
// ffmpeg arguments between the global options and the output path; `suffix`
// is the output's file suffix, e.g. ".mp4".
struct MediaRecipe
{
    QStringList args;
    QString suffix;
};

// Path of the file the recipe makes, built once and cached in the build tree
// by recipe; written under a temporary name and renamed, so parallel tests
// never see half a file.
QString media_fixture(const MediaRecipe &recipe);

// Moves a finished fixture file `partial` to `target` unless another process
// got there first: an existing target is never replaced, so tests already
// using it keep the same file (inode and time stamps). `partial` is removed.
void publish_fixture_file(const QString &partial, const QString &target);

// Common recipes: testsrc2 video (H.264, yuv420p) with a sine tone (AAC).
MediaRecipe video_audio_recipe(double seconds = 3.0, int width = 320, int height = 240,
                               int fps = 25, int gop = 25);
MediaRecipe video_only_recipe(double seconds = 3.0, int width = 320, int height = 240,
                              int fps = 25);
MediaRecipe audio_only_recipe(double seconds = 3.0, int frequency = 440,
                              const QString &suffix = ".m4a");

// Sync fixture: testsrc2 video (a distinct picture per frame) whose frame 10
// of every second (0.4 s in) is a white flash, with a 1 kHz tone burst over
// [k + 0.4, k + 0.44) of every second k and silence elsewhere (48 kHz AAC).
// `video_args` are the video encoder's arguments; 25 fps.
MediaRecipe flash_burst_recipe(const QStringList &video_args, const QString &suffix,
                               double seconds = 10.0);
// Encoder arguments for the recipe: H.264 with the encoder's default
// B-frames and a key frame every second; HEVC likewise (B-frames, or none).
QStringList h264_bframes_args();
QStringList hevc_args(bool bframes);

// What ffprobe says of a file.
struct ProbeFacts
{
    int width = 0;
    int height = 0;
    double duration_s = 0.0;
    int video_streams = 0;
    int audio_streams = 0;
    int subtitle_streams = 0;
};
ProbeFacts probe_media(const QString &path);

// Runs a program directly (not through Purlo's process layer) and returns its
// exit code; output goes to `out` when given.
int run_program(const QString &program, const QStringList &args, QByteArray *out = nullptr,
                int timeout_ms = 120000);

QString ffmpeg_path();
QString ffprobe_path();

} // namespace purlo::test
