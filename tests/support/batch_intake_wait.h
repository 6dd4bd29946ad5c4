#pragma once

// The batch intake takes its files on a thread of its own: a test that adds files waits for the
// intake's end before it looks at the rows.

#include "event_pump.h"
#include "ui/window/batch/batch_list.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace purlo::test {

// Waits (running the events) until the batch list's intake has ended; false when it did not
// within `timeout_ms`.
inline bool wait_for_batch_intake(BatchList &b, int timeout_ms = 60000)
{
    return pump_until([&] { return !b._is_folder_scan_or_intake_running(); }, timeout_ms);
}

// _add_batch_items_from_paths, then the wait for the intake it began.
inline void add_batch_items_and_wait(BatchList &b, const QStringList &paths,
                                     bool show_folder_summary = false)
{
    b._add_batch_items_from_paths(paths, show_folder_summary);
    EXPECT_TRUE(wait_for_batch_intake(b)) << "the batch intake did not end";
}

} // namespace purlo::test
