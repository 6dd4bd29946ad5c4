#pragma once

namespace purlo::test {

// True when a Windows build runs under Wine (its ntdll exports
// wine_get_version); false on Linux and on real Windows. Tests use it only to
// skip or stand in for what Wine itself cannot do.
bool running_under_wine();

} // namespace purlo::test
