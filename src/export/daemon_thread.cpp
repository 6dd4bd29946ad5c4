/*
 * Runs a callable on a named, detached thread; the lambda owns both, so callers may return
 * immediately.
 */
#include "export/daemon_thread.h"

#include <thread>

#include <pthread.h>

namespace purlo {

void start_daemon_thread(const std::string &name, std::function<void()> body)
{
    std::thread([name, body = std::move(body)]() {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        body();
    }).detach();
}

} // namespace purlo
