#pragma once

// Shared pieces of the export tests: job options, fixture media with fixed
// keyframe spacing, a recorder of the worker's signals, a prepared run
// context, frame comparison and fake FFmpeg folders.

#include "export/export_run_context.h"
#include "export/export_worker.h"
#include "temp_dir.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace purlo::test {

// Options of a plain job: no censoring, no effects, "libx264"/"aac".
ExportOptions job_options(const QString &video, const QString &out_video,
                          std::vector<Range> cuts = {});

// 320x240 25 fps testsrc2 with a keyframe exactly every `gop` frames.
QString h264_fixture(double seconds = 10.0, const QString &suffix = QStringLiteral(".mp4"),
                     bool with_audio = true, int gop = 25);
// Without B-frames: this FFmpeg's stream copy with an output "-ss"/"-t"
// drops frames of B-frame HEVC, which the hybrid cut's drift check refuses.
QString hevc_mkv_fixture(double seconds = 10.0);
QString vp9_mkv_fixture(double seconds = 10.0);
// Audio only: ".m4a", ".mp3", ".wav", ".opus".
QString audio_fixture(const QString &suffix, double seconds = 4.0);
// MP3 with a cover image (a video stream marked attached_pic).
QString mp3_with_cover_fixture();
// H.264 MP4 with two audio streams (440 Hz at index 1, 880 Hz at index 2).
QString two_audio_fixture();

// Everything the worker emits, in order, on the thread of this object.
class SignalRecorder : public QObject
{
public:
    explicit SignalRecorder(ExportWorker &w);
    QStringList lines;
    QList<int> pcts;
    QList<SmartCutFallbackNotice> notices;
    QStringList smart_cut_notes;
    QStringList finished_paths;
    QStringList failures;
    int cancelled_count = 0;
    int terminal_count() const
    {
        return int(finished_paths.size() / 2) + int(failures.size()) + cancelled_count;
    }
    bool has_line(const QString &line) const { return lines.contains(line); }
    bool has_line_starting(const QString &prefix) const;
    int count_lines_starting(const QString &prefix) const;
    // The ">> " command lines, without the marker.
    QStringList commands() const;
};

// A worker and a run context prepared by the first stage over a workspace
// of its own (`td`), as run would leave them before the cut.
struct PreparedCut
{
    TempDir td;
    std::unique_ptr<ExportWorker> worker;
    std::unique_ptr<SignalRecorder> rec;
    ExportRunContext ctx;
};
// `workspace_name`: a sub-folder of `td` to work in instead of `td` itself.
std::unique_ptr<PreparedCut> prepare_cut(const ExportOptions &options,
                                         const QString &workspace_name = QString());

// Dominant frequency of the first audio stream over its first second,
// from zero crossings.
double audio_frequency_hz(const QString &media);

// Processes events until `done` or the time runs out; true when done.
bool wait_until(const std::function<bool()> &done, int timeout_ms = 120000);

// Luma plane of the frame shown at `t_s` (first frame at or after it).
QByteArray luma_frame_at(const QString &media, double t_s, int width = 320, int height = 240);
double psnr(const QByteArray &a, const QByteArray &b);

double media_duration_s(const QString &media);

// Keyframe times from the packet flags (the frame scan lists every VP9 frame).
std::vector<double> packet_keyframes(const QString &media);

// The end of the first stream of `kind` ("v" or "a"), or of the stream a
// selector names ("a:1"): its last packet's time plus its length.
double stream_end_s(const QString &media, const char *kind);
// Where the stream a selector names ("v:0") starts, as ffprobe prints it.
double stream_start_s(const QString &media, const char *selector);
// ".ts", ".m2ts" and ".mts".
bool is_suffix_ts(const QString &suffix);

} // namespace purlo::test
