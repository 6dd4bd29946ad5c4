#pragma once

// Lists the media files in a folder tree off the GUI thread, each file once,
// sorted case-folded.

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>

namespace purlo {

class FolderMediaScanWorker : public QObject
{
    Q_OBJECT

public:
    FolderMediaScanWorker(QString root, int token);

    const QString root;
    const int token;

    // Any thread.
    void cancel();
    bool _is_cancelled() const { return _cancelled.load(); }

public slots:
    void run();

signals:
    // Paths as enumerated below the root, not resolved.
    void finished(int token, const QStringList &paths);
    void failed(int token, const QString &message);

private:
    std::atomic_bool _cancelled{false};
};

} // namespace purlo
