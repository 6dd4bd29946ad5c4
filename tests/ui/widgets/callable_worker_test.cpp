/*
 * Checks that CallableWorker runs its function off the calling thread and reports each outcome
 * through one signal: finished for a returned value, even an invalid one, and failed for an
 * exception. The tests go through call(), which runs one worker to its end and gathers what the
 * signals delivered.
 */
#include "worker_test_support.h"

#include "ui/widgets/callable_worker.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace purlo;
using namespace purlo::test;

namespace {

// Lists, so that a signal sent twice, or both signals sent, shows up in the checks.
struct CallOutcome
{
    std::vector<QVariant> finished;
    QStringList failed;
    bool on_gui_thread = true;
};

CallOutcome call(std::function<QVariant()> fn)
{
    CallOutcome out;
    WorkerRun<CallableWorker> run(new CallableWorker(std::move(fn)));
    // Connected before start(), so no signal is missed.
    QObject::connect(run.worker(), &CallableWorker::finished, run.receiver(),
                     [&](const QVariant &v) { out.finished.push_back(v); });
    QObject::connect(run.worker(), &CallableWorker::failed, run.receiver(),
                     [&](const QString &m) { out.failed << m; });
    run.start();
    // An ASSERT macro cannot be used here, as it returns without a value.
    EXPECT_TRUE(run.wait_done());
    return out;
}

} // namespace

TEST(CallableWorker, ValuesAndNoValueBothFinish)
{
    QThread *gui = QThread::currentThread();
    QThread *ran_on = nullptr;
    const CallOutcome value = call([&] {
        ran_on = QThread::currentThread();
        return QVariant(QStringLiteral("42"));
    });
    EXPECT_NE(ran_on, gui);
    // Stops the test before finished[0] would index an empty vector.
    ASSERT_EQ(value.finished.size(), 1u);
    EXPECT_EQ(value.finished[0], QVariant(QStringLiteral("42")));
    EXPECT_TRUE(value.failed.isEmpty());

    const CallOutcome none = call([] { return QVariant(); });
    ASSERT_EQ(none.finished.size(), 1u);
    EXPECT_FALSE(none.finished[0].isValid());
    EXPECT_TRUE(none.failed.isEmpty());
}

TEST(CallableWorker, ErrorsFailWithTheirText)
{
    struct Case
    {
        std::function<QVariant()> fn;
        QString message;
    };
    // An int carries no message, so a fixed text is expected for it.
    const Case cases[] = {
        {[]() -> QVariant { throw std::runtime_error("network down"); },
         QStringLiteral("network down")},
        {[]() -> QVariant { throw 42; }, QStringLiteral("unexpected internal error")},
    };
    for (const Case &c : cases) {
        const CallOutcome out = call(c.fn);
        EXPECT_TRUE(out.finished.empty());
        EXPECT_EQ(out.failed, QStringList{c.message});
    }
}
