#pragma once

// The slow half of the batch intake, off the GUI thread: for each media file in turn its audio
// streams, the subtitles beside it and its embedded subtitle tracks (text tracks extracted). The
// choices and questions stay with the window, which takes each file's facts as they come.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>

namespace purlo {

// What the probes found out about one media file.
struct BatchIntakeFacts
{
    // Audio stream rows (_audio_stream_rows_from_streams).
    QList<QVariantMap> audio_rows;
    // Set when ffprobe ran and rejected the file: its reason.
    QString unreadable_reason;
    bool unreadable = false;
    QStringList external_subtitles;
    QVariantList embedded_items;
};

class BatchIntakeProbeWorker : public QObject
{
    Q_OBJECT

public:
    BatchIntakeProbeWorker(QStringList videos, int token);

    const QStringList videos;
    const int token;

    // Any thread; a running ffprobe or extraction is ended within the subprocess layer's poll.
    void cancel();
    bool _is_cancelled() const { return _cancelled.load(); }

    // The probes of one file, on the calling thread.
    static BatchIntakeFacts probe(const QString &video,
                                  const std::function<void(const QString &)> &progress = {},
                                  const std::function<bool()> &is_cancelled = {});

public slots:
    void run();

signals:
    // The probes of the file at `index` begin.
    void probing(int token, int index);
    // A progress text of the file at `index`.
    void progress(int token, int index, const QString &message);
    // The facts of the file at `index` (a BatchIntakeFacts); emitted in order.
    void probed(int token, int index, const QVariant &facts);
    // Every file probed. A cancelled worker emits nothing more.
    void finished(int token);

private:
    std::atomic_bool _cancelled{false};
};

} // namespace purlo

Q_DECLARE_METATYPE(purlo::BatchIntakeFacts)
