#pragma once

// The start-up entry a started build of Purlo leaves behind.

namespace purlo::test {

// Removes the user's start-up entry "Purlo" when it starts this build's
// program. On Windows a window or a started Purlo.exe writes its Run-key
// entry into the user's own registry, which no test folder stands in for,
// and the next sign-in (under Wine: the next Wine session) would start it.
// Elsewhere the entry goes into the test's config folder: nothing to do.
void remove_build_autostart_entry();

} // namespace purlo::test
