#include "update/background_call.h"

#include "services/app_log.h"

#include <QEventLoop>
#include <QThread>

#include <memory>

namespace purlo {

BackgroundCallWorker::BackgroundCallWorker(std::function<QVariant()> fn) : fn_(std::move(fn)) {}

void BackgroundCallWorker::run()
{
    try {
        const QVariant result = fn_ ? fn_() : QVariant();
        emit finished(result);
    } catch (const std::exception &e) {
        log_exception(e);
        emit failed(QString::fromUtf8(e.what()));
    } catch (...) {
        log_exception(std::current_exception());
        emit failed(QStringLiteral("unexpected internal error"));
    }
}

namespace {

struct CompletionRecord
{
    bool done = false;
    bool ok = false;
    QVariant value;
};

} // namespace

BackgroundCallResult _run_background_call(QObject *parent, std::function<QVariant()> fn)
{
    auto record = std::make_shared<CompletionRecord>();
    QEventLoop loop(parent);
    // No parent: the thread object must not die with the window while its
    // thread still runs; it deletes itself once finished.
    auto *thread = new QThread();
    auto *worker = new BackgroundCallWorker(std::move(fn));
    worker->moveToThread(thread);

    // Only the first report counts. The loop is the context, so a report that
    // comes after the call has returned goes nowhere.
    auto finish = [record, &loop](bool ok, const QVariant &value) {
        if (record->done)
            return;
        record->done = true;
        record->ok = ok;
        record->value = value;
        loop.quit();
    };
    QObject::connect(
        worker, &BackgroundCallWorker::finished, &loop,
        [finish](const QVariant &value) { finish(true, value); }, Qt::QueuedConnection);
    QObject::connect(
        worker, &BackgroundCallWorker::failed, &loop,
        [finish](const QString &message) { finish(false, message); }, Qt::QueuedConnection);
    QObject::connect(thread, &QThread::started, worker, &BackgroundCallWorker::run);
    // The worker goes with its thread, never while its job may still run.
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);

    thread->start();
    if (!record->done)
        loop.exec();

    try {
        // The loop ended first: the program is ending. A job that heeds the
        // request ends within the wait below and cannot run past the
        // application object.
        if (!record->done)
            thread->requestInterruption();
        thread->quit();
        if (!thread->wait(1500))
            _log_text_line(QStringLiteral(
                "[WARN] Background call thread still running after 1500 ms; left to finish."));
    } catch (const std::exception &e) {
        log_exception(e);
    }
    return {record->ok, record->value};
}

} // namespace purlo
