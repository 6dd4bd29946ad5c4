#pragma once

// Short-lived detached threads with a name, for work nobody waits for.

#include <functional>
#include <string>

namespace purlo {

// Starts `body` on a detached thread named `name` (cut to the 15 characters
// Linux keeps). Throws std::system_error when no thread can be started.
void start_daemon_thread(const std::string &name, std::function<void()> body);

} // namespace purlo
