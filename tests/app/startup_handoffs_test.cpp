// What later starts hand over while this one still starts waits for its
// window, then goes in order, one settled load after the other.

#include "app/startup_handoffs.h"

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace purlo;

namespace {

struct Window
{
    bool busy = false;
    QStringList opened;
    StartupHandoffs handoffs{[this] { return !busy; },
                             [this](const QString &path) {
                                 opened << path;
                                 busy = true; // each open starts a load
                             }};
};

bool wait_until(const std::function<bool()> &done, int ms = 2000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(10);
    return done();
}

} // namespace

TEST(App_StartupHandoffs, HeldUntilTheStartUpFileLoadedThenOneAfterTheOther)
{
    Window w;
    w.handoffs.request("b.mp4");
    w.handoffs.request("c.mp4");
    QTest::qWait(250);
    EXPECT_TRUE(w.opened.isEmpty()) << "nothing before the window took its own file";

    w.opened << "a.mp4"; // the start-up file
    w.busy = true;
    w.handoffs.start();
    QTest::qWait(250);
    EXPECT_EQ(w.opened, QStringList({"a.mp4"})) << "held while a.mp4 loads";

    w.busy = false;
    ASSERT_TRUE(wait_until([&] { return w.opened.size() == 2; }));
    EXPECT_EQ(w.opened.last(), "b.mp4");
    QTest::qWait(250);
    EXPECT_EQ(w.opened.size(), 2) << "c.mp4 waits for b.mp4's load";
    EXPECT_FALSE(w.handoffs.start_up_over());

    w.busy = false;
    ASSERT_TRUE(wait_until([&] { return w.opened.size() == 3; }));
    EXPECT_EQ(w.opened.last(), "c.mp4");
    w.busy = false;
    EXPECT_TRUE(wait_until([&] { return w.handoffs.start_up_over(); }));

    // Afterwards a hand-off to the idle window is opened at once.
    w.handoffs.request("d.mp4");
    EXPECT_EQ(w.opened.last(), "d.mp4");
}

// After the start-up, hand-offs that come while a load runs (back-to-back
// starts) wait for it and go in order; none is refused by the busy window.
TEST(App_StartupHandoffs, AfterTheStartUpOnesHandedOverWhileBusyWaitInOrder)
{
    Window w;
    w.handoffs.start();
    ASSERT_TRUE(wait_until([&] { return w.handoffs.start_up_over(); }));

    QList<QStringList> told;
    QObject::connect(&w.handoffs, &StartupHandoffs::held_changed,
                     [&told](const QStringList &held) { told << held; });
    w.handoffs.request("b.mp4");
    w.handoffs.request("c.mp4");
    w.handoffs.request("d.mp4");
    EXPECT_EQ(w.opened, QStringList({"b.mp4"}));
    // Each one kept is told, for the status bar's note of what waits.
    EXPECT_EQ(told, (QList<QStringList>{{"c.mp4"}, {"c.mp4", "d.mp4"}}));
    QTest::qWait(250);
    EXPECT_EQ(w.opened, QStringList({"b.mp4"})) << "c.mp4 waits for b.mp4's load";

    w.busy = false;
    ASSERT_TRUE(wait_until([&] { return w.opened.size() == 2; }));
    EXPECT_EQ(w.opened.last(), "c.mp4");
    // One handed over now goes behind d.mp4, though the window is idle.
    w.busy = false;
    w.handoffs.request("e.mp4");
    ASSERT_TRUE(wait_until([&] { return w.opened.size() == 3; }));
    EXPECT_EQ(w.opened.last(), "d.mp4");
    w.busy = false;
    ASSERT_TRUE(wait_until([&] { return w.opened.size() == 4; }));
    EXPECT_EQ(w.opened, QStringList({"b.mp4", "c.mp4", "d.mp4", "e.mp4"}));
    w.busy = false;
    QTest::qWait(250);
    EXPECT_EQ(w.opened.size(), 4);
    EXPECT_TRUE(w.handoffs.held().isEmpty());
}

TEST(App_StartupHandoffs, WithoutAStartUpFileHeldOnesGoOnceTheWindowIsIdle)
{
    Window w;
    w.handoffs.request("b.mp4");
    w.handoffs.start();
    ASSERT_TRUE(wait_until([&] { return w.opened == QStringList({"b.mp4"}); }));
    w.busy = false;
    EXPECT_TRUE(wait_until([&] { return w.handoffs.start_up_over(); }));
    EXPECT_EQ(w.opened, QStringList({"b.mp4"}));
}
