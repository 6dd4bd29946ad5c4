#pragma once

// Files set up as a test needs them, in each platform's form: times in
// nanoseconds (Linux keeps every one, Windows 100 ns steps) and hard links.

#include <QString>
#include <QtGlobal>

namespace purlo::test {

// The finest step of file times here: 1 ns on Linux, 100 ns on Windows.
qint64 file_time_step_ns();

// Sets the modification and access times of `path` to `ns` after the epoch
// (links followed) and returns the time the file now carries: `ns` rounded
// down to the platform's step. Fails the current test when it cannot.
qint64 set_file_time_ns(const QString &path, qint64 ns);

// Makes `link` a second name of the file `target`; false when it cannot.
bool make_hard_link(const QString &target, const QString &link);

} // namespace purlo::test
