/*
 * Runs _run_background_call on real threads and checks what the caller gets back: the job's value,
 * the text of its exception, or a failed result without a value when the application quits during
 * the wait. Where timing matters, job and GUI thread meet through atomics: the job polls a flag in
 * job_waits_for while the GUI side ticks, quits or releases it. The quit cases start the call from
 * a zero timer inside exec(), so that QCoreApplication::exit has a running loop to end. The
 * fixture sends the log to a temporary folder, where log_text reads it back.
 */
#include "update/background_call.h"

#include "services/app_log.h"

#include "child_case.h"
#include "temp_dir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QPaintEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#ifndef Q_OS_WIN
#include <malloc.h>
#endif

using namespace purlo;
using purlo::test::TempDir;

namespace {

class PaintCounter : public QWidget
{
public:
    // A plain int, touched on the GUI thread only; the slow-job test passes it to the job through
    // an atomic copy.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

class Update_BackgroundCall : public ::testing::Test
{
protected:
    void SetUp() override { _override_app_log_file_path_for_tests(dir_.file("app.log")); }
    void TearDown() override
    {
        // Closed before the override is lifted and before dir_ goes with the fixture object: on
        // Windows an open file could keep the folder from being removed.
        _close_app_log_text_handle();
        _override_app_log_file_path_for_tests({});
    }
    QByteArray log_text()
    {
        // Closes the log first, so the read does not meet an open writer. An unreadable log comes
        // back empty, which fails a check for some text but passes a check for its absence.
        _close_app_log_text_handle();
        QFile f(dir_.file("app.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    TempDir dir_;
    QObject parent_;
};

} // namespace

TEST_F(Update_BackgroundCall, ReturnsTheJobsValueFromAnotherThread)
{
    // Taken before the call, because currentThread() inside the job names the job's own thread.
    QThread *gui = QThread::currentThread();
    std::atomic<bool> off_gui{false};
    const BackgroundCallResult r = _run_background_call(&parent_, [&] {
        off_gui = QThread::currentThread() != gui;
        return QVariant(QVariantMap{{"update_available", false}, {"error", "x"}});
    });
    EXPECT_TRUE(r.ok);
    // An "error" entry in the map is still a normal return: ok tells whether the job returned, not
    // what its value says.
    EXPECT_EQ(r.value.toMap().value("error"), QVariant("x"));
    EXPECT_TRUE(off_gui);
}

TEST_F(Update_BackgroundCall, NoValueIsTrueAndNone)
{
    const BackgroundCallResult r = _run_background_call(&parent_, [] { return QVariant(); });
    EXPECT_TRUE(r.ok);
    // A quit leaves the value invalid too, so callers need ok to tell the two apart.
    EXPECT_FALSE(r.value.isValid());
}

TEST_F(Update_BackgroundCall, FailureGivesItsTextAndALogEntry)
{
    BackgroundCallResult r = _run_background_call(
        &parent_, []() -> QVariant { throw std::runtime_error("fetch broke"); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, QVariant("fetch broke"));
    // An exception with empty text must still give a failure holding a valid empty string, unlike
    // the invalid value after a quit.
    r = _run_background_call(&parent_, []() -> QVariant { throw std::runtime_error(""); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, QVariant(""));
    EXPECT_TRUE(log_text().contains("fetch broke"));
}

// Polls `ready` every 5 ms on `timer`; once it holds, ends the application's
// event loops, then runs `after`.
void exit_once(QTimer &timer, std::function<bool()> ready, std::function<void()> after = {})
{
    // The timer is held by reference but is also the sender, so the connection ends with it. ready
    // and after are copies and may be temporaries at the call.
    QObject::connect(&timer, &QTimer::timeout, [&timer, ready, after] {
        if (!ready())
            return;
        timer.stop();
        // The exit comes before after(): in the quit test the job is released only once the quit
        // is under way, so its value cannot arrive first.
        QCoreApplication::exit(0);
        if (after)
            after();
    });
    timer.start(5);
}

// Waits on the job's thread, with a long deadline, for what the GUI thread
// does meanwhile.
bool job_waits_for(const std::function<bool()> &done)
{
    // After 20 seconds the wait gives up and returns false, so a broken case fails or moves on
    // instead of hanging the run.
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

TEST_F(Update_BackgroundCall, TimersFireAndTheWindowRepaintsDuringASlowJob)
{
    PaintCounter window;
    window.resize(120, 80);
    window.show();
    QCoreApplication::processEvents();
    std::atomic<int> ticks{0};
    std::atomic<int> paints{0};
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        window.update();
    });
    timer.start(20);
    const int paints_before = window.paints;
    // A second slot on the same timer, called after the first. update() only schedules a paint, so
    // this copy can lag by a tick, which the job's polling absorbs.
    QObject::connect(&timer, &QTimer::timeout, [&] { paints = window.paints - paints_before; });
    // The job ends only once the window has ticked and repainted while it ran.
    const BackgroundCallResult r = _run_background_call(&window, [&] {
        return QVariant(job_waits_for([&] { return ticks >= 10 && paints >= 5; }));
    });
    timer.stop();
    EXPECT_TRUE(r.ok);
    // The value is job_waits_for's own answer: false would mean 20 seconds passed with fewer than
    // 10 ticks or 5 paints, as when the call blocks the GUI thread.
    EXPECT_EQ(r.value, QVariant(true));
}

TEST_F(Update_BackgroundCall, CallsStartedDuringTheWaitNest)
{
    std::vector<QString> order;
    BackgroundCallResult inner;
    std::atomic<bool> inner_started{false};
    std::atomic<bool> outer_done{false};
    // No event loop runs before the outer call, so this fires from that call's wait and stacks the
    // inner call on top of it.
    QTimer::singleShot(0, [&] {
        inner = _run_background_call(&parent_, [&] {
            inner_started = true;
            // Still running when the outer job's result is in.
            job_waits_for([&] { return outer_done.load(); });
            return QVariant("inner");
        });
        order.push_back("inner returned");
    });
    const BackgroundCallResult outer = _run_background_call(&parent_, [&] {
        job_waits_for([&] { return inner_started.load(); });
        outer_done = true;
        return QVariant("outer");
    });
    order.push_back("outer returned");
    EXPECT_TRUE(outer.ok);
    EXPECT_EQ(outer.value, QVariant("outer"));
    EXPECT_TRUE(inner.ok);
    EXPECT_EQ(inner.value, QVariant("inner"));
    // The outer job ends first, yet the inner call returns first: it sits above the outer one on
    // the GUI thread's stack, which cannot unwind past it.
    EXPECT_EQ(order, (std::vector<QString>{"inner returned", "outer returned"}));
}

TEST_F(Update_BackgroundCall, QuittingTheApplicationEndsTheWaitWithNothing)
{
    // Optional, so that a call that never ran is told apart from one that returned a failed
    // result.
    std::optional<BackgroundCallResult> r;
    std::atomic<bool> job_started{false};
    std::atomic<bool> release{false};
    QTimer::singleShot(0, [&] {
        QTimer quit_when_started;
        // The job ends within the call's own wait for its thread.
        exit_once(
            quit_when_started, [&] { return job_started.load(); }, [&] { release = true; });
        r = _run_background_call(&parent_, [&] {
            job_started = true;
            job_waits_for([&] { return release.load(); });
            return QVariant("late");
        });
    });
    // exec() resets the application's quit state when it returns.
    QCoreApplication::exec();
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok);
    EXPECT_FALSE(r->value.isValid());
    // Later calls work again.
    EXPECT_TRUE(_run_background_call(&parent_, [] { return QVariant(1); }).ok);
}

TEST_F(Update_BackgroundCall, AThreadOutlivingTheWaitIsLoggedAndLeftToFinish)
{
    std::atomic<bool> job_done{false};
    std::atomic<bool> release{false};
    std::optional<BackgroundCallResult> r;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
        r = _run_background_call(&parent_, [&] {
            // Held past the call's wait for its thread.
            job_waits_for([&] { return release.load(); });
            job_done = true;
            return QVariant("late");
        });
    });
    QCoreApplication::exec();
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok);
    // The call came back while the job was still held, so it did not wait for the job's end.
    EXPECT_FALSE(job_done);
    EXPECT_TRUE(log_text().contains("Background call thread still running after 1500 ms"));
    // The job runs to its end; its late report goes nowhere.
    release = true;
    // Needed before the test returns: the job still reads release and writes job_done, both locals
    // of this function.
    EXPECT_TRUE(job_waits_for([&] { return job_done.load(); }));
    QCoreApplication::sendPostedEvents();
    // Deferred deletions are sent by name, because the plain call can leave them waiting for an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Update_BackgroundCall, AJobThatHeedsTheStopRequestEndsWithinTheWait)
{
    std::atomic<bool> job_started{false};
    std::atomic<bool> asked_to_stop{false};
    std::optional<BackgroundCallResult> r;
    QTimer::singleShot(0, [&] {
        QTimer quit_when_started;
        exit_once(quit_when_started, [&] { return job_started.load(); });
        r = _run_background_call(&parent_, [&] {
            job_started = true;
            // The flag is polled on the job's own thread every 5 ms, so the job ends soon after
            // the request, well inside the 1500 ms.
            asked_to_stop =
                job_waits_for([] { return QThread::currentThread()->isInterruptionRequested(); });
            return QVariant("late");
        });
    });
    QCoreApplication::exec();
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(asked_to_stop);
    EXPECT_FALSE(log_text().contains("still running"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Update_BackgroundCall, AJobTurningAnEventLoopWhenTheWaitEndsStillReportsSafely)
{
    // In a child process, with freed memory overwritten, so that a report
    // made on a freed worker fails there rather than passing by chance
    // (Windows's heap has no such switch for a program: there it runs plain).
    if (!test::case_runs_in_child([] {
#ifndef Q_OS_WIN
            mallopt(M_PERTURB, 0xA5);
#endif
        }))
        return;
    std::atomic<bool> in_loop{false};
    std::atomic<bool> job_done{false};
    std::optional<BackgroundCallResult> r;
    QTimer::singleShot(0, [&] {
        QTimer quit_when_looping;
        exit_once(quit_when_looping, [&] { return in_loop.load(); });
        r = _run_background_call(&parent_, [&] {
            // As a network request does: the thread's own events are handled
            // while the job waits.
            QEventLoop nested;
            // Three seconds is longer than the 1500 ms the call waits for its thread, so the job
            // is still turning this loop when the call gives up.
            QTimer::singleShot(3000, &nested, &QEventLoop::quit);
            in_loop = true;
            nested.exec();
            QThread::msleep(100);
            job_done = true;
            return QVariant("late");
        });
    });
    QCoreApplication::exec();
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(job_waits_for([&] { return job_done.load(); }));
    // job_done is set before the job returns, so this gives the thread time to make its report
    // before the queued events are sent.
    QThread::msleep(300);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
