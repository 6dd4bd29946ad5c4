#pragma once

// Runs one blocking job on a worker thread of its own while a local event
// loop keeps the GUI thread handling events, and hands back the outcome as
// if the call had been synchronous. Calls made during the wait nest.

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace purlo {

struct BackgroundCallResult
{
    // True when the job returned; false when it threw or the loop ended first.
    bool ok = false;
    // The job's value, the failure's text, or none when the loop ended first.
    QVariant value;
};

// GUI thread only. When the wait ends before the job reports, the job's
// thread is asked to stop (QThread::isInterruptionRequested). A thread that
// outlives the 1500 ms teardown wait is logged and deleted once it has
// finished.
BackgroundCallResult _run_background_call(QObject *parent, std::function<QVariant()> fn);

// The job holder moved onto the worker thread.
class BackgroundCallWorker : public QObject
{
    Q_OBJECT
public:
    explicit BackgroundCallWorker(std::function<QVariant()> fn);

public slots:
    // Runs the job once; a failure is logged and reported by its text.
    void run();

signals:
    void finished(const QVariant &result);
    void failed(const QString &message);

private:
    std::function<QVariant()> fn_;
};

} // namespace purlo
