#include "update/background_call.h"

#include "services/app_log.h"

#include "temp_dir.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPaintEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

using namespace purlo;
using purlo::test::TempDir;

namespace {

class PaintCounter : public QWidget
{
public:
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
        _close_app_log_text_handle();
        _override_app_log_file_path_for_tests({});
    }
    QByteArray log_text()
    {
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
    QThread *gui = QThread::currentThread();
    std::atomic<bool> off_gui{false};
    const BackgroundCallResult r = _run_background_call(&parent_, [&] {
        off_gui = QThread::currentThread() != gui;
        return QVariant(QVariantMap{{"update_available", false}, {"error", "x"}});
    });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value.toMap().value("error"), QVariant("x"));
    EXPECT_TRUE(off_gui);
}

TEST_F(Update_BackgroundCall, NoValueIsTrueAndNone)
{
    const BackgroundCallResult r = _run_background_call(&parent_, [] { return QVariant(); });
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.value.isValid());
}

TEST_F(Update_BackgroundCall, FailureGivesItsTextAndALogEntry)
{
    BackgroundCallResult r = _run_background_call(
        &parent_, []() -> QVariant { throw std::runtime_error("fetch broke"); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, QVariant("fetch broke"));
    r = _run_background_call(&parent_, []() -> QVariant { throw std::runtime_error(""); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, QVariant(""));
    EXPECT_TRUE(log_text().contains("fetch broke"));
}

TEST_F(Update_BackgroundCall, TimersFireAndTheWindowRepaintsDuringASlowJob)
{
    PaintCounter window;
    window.resize(120, 80);
    window.show();
    QCoreApplication::processEvents();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        window.update();
    });
    timer.start(20);
    const int paints_before = window.paints;
    const BackgroundCallResult r = _run_background_call(&window, [] {
        QThread::msleep(600);
        return QVariant(7);
    });
    timer.stop();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, QVariant(7));
    EXPECT_GE(ticks, 10);
    EXPECT_GE(window.paints - paints_before, 5);
}

TEST_F(Update_BackgroundCall, CallsStartedDuringTheWaitNest)
{
    std::vector<QString> order;
    BackgroundCallResult inner;
    QTimer::singleShot(50, [&] {
        inner = _run_background_call(&parent_, [] {
            QThread::msleep(300);
            return QVariant("inner");
        });
        order.push_back("inner returned");
    });
    const BackgroundCallResult outer = _run_background_call(&parent_, [] {
        QThread::msleep(100);
        return QVariant("outer");
    });
    order.push_back("outer returned");
    EXPECT_TRUE(outer.ok);
    EXPECT_EQ(outer.value, QVariant("outer"));
    EXPECT_TRUE(inner.ok);
    EXPECT_EQ(inner.value, QVariant("inner"));
    EXPECT_EQ(order, (std::vector<QString>{"inner returned", "outer returned"}));
}

TEST_F(Update_BackgroundCall, QuittingTheApplicationEndsTheWaitWithNothing)
{
    std::optional<BackgroundCallResult> r;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
        r = _run_background_call(&parent_, [] {
            QThread::msleep(400);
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
    std::optional<BackgroundCallResult> r;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
        r = _run_background_call(&parent_, [&] {
            QThread::msleep(2200);
            job_done = true;
            return QVariant("late");
        });
    });
    QCoreApplication::exec();
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->ok);
    EXPECT_FALSE(job_done);
    EXPECT_TRUE(log_text().contains("Background call thread still running after 1500 ms"));
    // The job runs to its end; its late report goes nowhere.
    QDeadlineTimer deadline(5000);
    while (!job_done && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(job_done);
    QThread::msleep(100);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
