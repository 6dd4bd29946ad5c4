#pragma once

// Probes a newly loaded media file off the GUI thread: duration, first video
// and audio codec, frame rate and the variable-frame-rate flag.

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

namespace purlo {

class VideoProbeWorker : public QObject
{
    Q_OBJECT

public:
    VideoProbeWorker(QString path, int token);

    const QString path;
    const int token;

    // Any thread; a running child ends within the subprocess layer's poll.
    void cancel();
    bool _is_cancelled() const { return _cancelled.load(); }

    // The (ffmpeg, ffprobe) lookup; tests replace it to simulate a missing tool.
    using ToolsLookup = std::function<std::pair<std::optional<QString>, std::optional<QString>>()>;
    static void _set_tools_lookup_for_tests(ToolsLookup lookup);

public slots:
    void run();

signals:
    // Absent values stay absent; the VFR flag always has one.
    void finished(int token, std::optional<double> duration, std::optional<QString> video_codec,
                  std::optional<QString> audio_codec, std::optional<double> frame_rate, bool vfr);
    void failed(int token, const QString &message);
    // ffprobe ran and found the file to be no media it can read.
    void not_media(int token, const QString &message);

private:
    std::atomic_bool _cancelled{false};
};

} // namespace purlo
