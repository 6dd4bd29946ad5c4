#pragma once

// What the process does before the application entry: search paths, the
// constants in their order, and the runtime's exit hooks. No Qt application
// object exists yet and nothing is logged.

namespace purlo {

void _run_module_startup();

} // namespace purlo
