#pragma once

namespace purlo {

// Registers the process-exit hooks: removal of the session temporary folder
// first, termination of every tracked child second, so that at exit the
// children end before their temporary files are removed. Once per process.
void _register_runtime_exit_hooks();

} // namespace purlo
