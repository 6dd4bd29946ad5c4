#pragma once

// Collects the subtitle choices for a media file off the GUI thread: the
// sidecar files beside it and, when asked, its embedded tracks. With the
// embedded tracks the media is probed first: a file that is no media is told
// before any subtitle is looked for.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>

namespace purlo {

class SubtitlePickerWorker : public QObject
{
    Q_OBJECT

public:
    SubtitlePickerWorker(QString video_path, int token, bool include_embedded = true,
                         bool extract_best_embedded_only = false);

    const QString video_path;
    const int token;
    const bool include_embedded;
    const bool extract_best_embedded_only;

    // Any thread; a running extraction ends within the subprocess layer's poll.
    void cancel();
    bool _is_cancelled() const { return _cancelled.load(); }
    // Worker thread; silent once cancelled.
    void _emit_progress(const QString &message);

public slots:
    void run();

signals:
    void progress(int token, const QString &message);
    // Sidecar paths best first; embedded items as the picker item maps.
    void finished(int token, const QString &video_path, const QStringList &sidecars,
                  const QVariantList &embedded_items);
    void failed(int token, const QString &video_path, const QString &message);
    // ffprobe cannot read the file as media; nothing else was looked at.
    void media_unreadable(int token, const QString &video_path, const QString &message);
    void cancelled(int token);

private:
    std::atomic_bool _cancelled{false};
};

} // namespace purlo
