#pragma once

// The batch intake takes its files on a thread of its own: a test that adds files waits for the
// intake's end before it looks at the rows.

#include "ui/window/batch/batch_list.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

namespace purlo::test {

// Runs the events until the batch list's intake has ended, and not one event more (what the
// window does next is the test's to look at); false when it did not end within `timeout_ms`.
inline bool wait_for_batch_intake(BatchList &b, int timeout_ms = 60000)
{
    if (!b._is_batch_intake_running())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&b, &BatchList::batch_intake_ended, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeout_ms);
    loop.exec();
    return !b._is_batch_intake_running();
}

// _add_batch_items_from_paths, then the wait for the intake it began.
inline void add_batch_items_and_wait(BatchList &b, const QStringList &paths,
                                     bool show_folder_summary = false)
{
    b._add_batch_items_from_paths(paths, show_folder_summary);
    EXPECT_TRUE(wait_for_batch_intake(b)) << "the batch intake did not end";
}

} // namespace purlo::test
