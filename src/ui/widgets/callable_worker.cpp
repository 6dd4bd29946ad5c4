/*
 * Runs the stored call and turns its outcome into a signal: the value through finished, an
 * exception, once logged, through failed.
 */
#include "ui/widgets/callable_worker.h"

#include "services/app_log.h"

namespace purlo {

CallableWorker::CallableWorker(std::function<QVariant()> fn) : _fn(std::move(fn)) {}

void CallableWorker::run()
{
    try {
        // An empty function counts as success with a null result.
        const QVariant result = _fn ? _fn() : QVariant();
        emit finished(result);
    } catch (const std::exception &e) {
        log_exception(e);
        emit failed(QString::fromUtf8(e.what()));
    } catch (...) {
        log_exception(std::current_exception());
        emit failed(QStringLiteral("unexpected internal error"));
    }
}

} // namespace purlo
