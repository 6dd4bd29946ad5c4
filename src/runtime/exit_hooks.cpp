#include "runtime/exit_hooks.h"

#include "runtime/session_temp.h"
#include "runtime/subprocess.h"

#include <cstdlib>
#include <mutex>

namespace purlo {

namespace {

void cleanup_session_temp_at_exit()
{
    _cleanup_purlo_session_temp();
}

void terminate_tracked_at_exit()
{
    try {
        _terminate_all_tracked_subprocesses();
    } catch (...) {
    }
}

} // namespace

void _register_runtime_exit_hooks()
{
    static std::once_flag once;
    // atexit runs its hooks in reverse order of registration.
    std::call_once(once, [] {
        std::atexit(cleanup_session_temp_at_exit);
        std::atexit(terminate_tracked_at_exit);
    });
}

} // namespace purlo
