/*
 * Loads the detector runtime ahead of use on a detached thread, with a mutex-guarded flag that
 * admits one prewarm at a time. The starter raises the flag before the thread exists, and the
 * thread lowers it as its last step whether or not the load succeeded.
 */
#include "detect/detector_prewarm.h"

#include "detect/detector_runtime.h"
#include "runtime/optional_modules.h"
#include "services/app_log.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

namespace purlo
{

std::mutex _AUTO_NUDITY_PREWARM_LOCK;

namespace
{

bool _AUTO_NUDITY_PREWARM_ACTIVE = false;

void set_prewarm_active(bool active)
{
    std::lock_guard<std::mutex> lock(_AUTO_NUDITY_PREWARM_LOCK);
    _AUTO_NUDITY_PREWARM_ACTIVE = active;
}

void prewarm_body()
{
    const std::string name(AUTO_NUDITY_PREWARM_THREAD_NAME);
    // Linux refuses a longer name outright instead of shortening it.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    // An exception leaving a thread function would end the process; catching everything also lets
    // control reach the flag reset.
    try {
        _load_auto_nudity_detector_runtime();
    } catch (const std::exception &e) {
        log_exception(e);
    } catch (...) {
        log_exception(std::current_exception());
    }
    set_prewarm_active(false);
}

} // namespace

bool _auto_nudity_prewarm_active()
{
    std::lock_guard<std::mutex> lock(_AUTO_NUDITY_PREWARM_LOCK);
    return _AUTO_NUDITY_PREWARM_ACTIVE;
}

void start_auto_nudity_runtime_prewarm()
{
    if (_auto_nudity_detector_runtime_cached())
        return;
    if (!has_auto_nudity_runtime_dependencies().first)
        return;
    {
        std::lock_guard<std::mutex> lock(_AUTO_NUDITY_PREWARM_LOCK);
        // Checked again under the lock, since another caller may have got here first.
        if (_auto_nudity_detector_runtime_cached() || _AUTO_NUDITY_PREWARM_ACTIVE)
            return;
        _AUTO_NUDITY_PREWARM_ACTIVE = true;
    }
    try {
        // Detached: the process never waits for a load in progress at exit.
        std::thread(prewarm_body).detach();
    } catch (const std::system_error &) {
        // No thread exists to lower the flag, and left raised it would block every later prewarm.
        set_prewarm_active(false);
    }
}

} // namespace purlo
