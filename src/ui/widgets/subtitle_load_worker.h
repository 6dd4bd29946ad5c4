#pragma once

// Loads a subtitle file as cues off the GUI thread, converting it to SRT
// first when needed.

#include "model/srt_cue.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <vector>

namespace purlo {

class SubtitleLoadWorker : public QObject
{
    Q_OBJECT

public:
    SubtitleLoadWorker(QString src_path, int token);

    const QString src_path;
    const int token;

    // Any thread; a running conversion ends within the subprocess layer's poll.
    void cancel();
    bool _is_cancelled() const { return _cancelled.load(); }

public slots:
    void run();

signals:
    void finished(int token, const QString &src_path, const QString &srt_path,
                  const std::vector<purlo::SrtCue> &cues);
    void failed(int token, const QString &message);

private:
    std::atomic_bool _cancelled{false};
};

} // namespace purlo
