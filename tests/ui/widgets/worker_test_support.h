#pragma once

// Runs a worker as the window does: moved onto its own QThread, run when the
// thread starts, signals received queued on this (the GUI) thread.

#include "fake_tool.h"
#include "process_state.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <memory>

namespace purlo::test {

template <class Worker> class WorkerRun
{
public:
    explicit WorkerRun(Worker *worker) : worker_(worker)
    {
        worker_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::started, worker_, [w = worker_] {
            w->run();
            QThread::currentThread()->quit();
        });
    }
    ~WorkerRun()
    {
        thread_.quit();
        thread_.wait();
        delete worker_;
    }
    Worker *worker() const { return worker_; }
    // The receiver that lives on the GUI thread: connecting with it as the
    // context makes every delivery queued.
    QObject *receiver() { return &receiver_; }
    void start() { thread_.start(); }
    // Waits for run to return, then delivers what it queued.
    bool wait_done(int timeout_ms = 60000)
    {
        const bool ok = QTest::qWaitFor([&] { return thread_.isFinished(); }, timeout_ms);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return ok;
    }

private:
    Worker *worker_;
    QThread thread_;
    QObject receiver_;
};

// A fake tool that starts a sleeping grandchild and waits on it, writing both
// pids (its own first) to `pid_file`.
inline QString write_sleeping_tool(const QString &dir, const QString &name, const QString &pid_file)
{
    return write_fake_tool(dir, name,
                           FakeStep{.pid_file = pid_file,
                                    .grandchild_sleep_s = 30,
                                    .grandchild_pid_file = pid_file,
                                    .wait_grandchild = true});
}

inline QList<qint64> read_pids(const QString &pid_file)
{
    QFile f(pid_file);
    QList<qint64> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out.append(line.trimmed().toLongLong());
    return out;
}

// How soon a cancelled run's tree has ended. On Windows the tree is ended by
// running taskkill, a process start of its own, which a busy machine can
// hold up for seconds; a tree left running still outlasts it.
#ifdef Q_OS_WIN
inline constexpr int kTreeEndMs = 10000;
#else
inline constexpr int kTreeEndMs = 1000;
#endif

inline bool all_ended_within(const QList<qint64> &pids, int timeout_ms)
{
    return QTest::qWaitFor(
        [&] {
            for (qint64 pid : pids)
                if (!process_ended(pid))
                    return false;
            return true;
        },
        timeout_ms);
}

} // namespace purlo::test
