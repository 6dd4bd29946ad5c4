/*
 * Keeps the shared set of child processes that may still have to be ended, behind one lock.
 * Handles are added and removed by their owners, and a snapshot also drops those it finds ended or
 * unable to answer. Ending them all works from such a snapshot, outside the lock. Standard
 * exceptions raised while the set is handled are swallowed, so a failure there does not reach the
 * caller.
 */
#include "runtime/subprocess.h"

#include <mutex>
#include <unordered_set>

namespace purlo {

namespace {

// Plain lock, held only for set operations and non-blocking polls. Both live
// until the very end, so the exit hook that ends tracked children still has them.
std::mutex &registry_lock()
{
    static auto *m = new std::mutex;
    return *m;
}

std::unordered_set<ChildProcessPtr> &registry()
{
    static auto *set = new std::unordered_set<ChildProcessPtr>;
    return *set;
}

// A size that triggers a sweep, not a limit: if all the children are still running, the set grows
// past it.
constexpr std::size_t kSweepThreshold = 256;

// True when the handle is known to have ended or cannot be asked.
bool gone(const ChildProcessPtr &p)
{
    try {
        return p->poll().has_value();
    } catch (const std::exception &) {
        return true;
    }
}

} // namespace

void _register_subprocess(ChildProcessPtr process)
{
    if (!process)
        return;
    try {
        std::lock_guard lock(registry_lock());
        auto &set = registry();
        set.insert(process);
        if (set.size() > kSweepThreshold) {
            // Erasing from the set while looping over it would invalidate the loop's iterator, so
            // the loop runs over a copy.
            const std::vector<ChildProcessPtr> copy(set.begin(), set.end());
            for (const ChildProcessPtr &p : copy)
                if (gone(p))
                    set.erase(p);
        }
    } catch (const std::exception &) {
    }
}

void _unregister_subprocess(ChildProcessPtr process)
{
    if (!process)
        return;
    try {
        std::lock_guard lock(registry_lock());
        registry().erase(process);
    } catch (const std::exception &) {
    }
}

std::vector<ChildProcessPtr> _tracked_subprocess_snapshot(bool running_only)
{
    std::vector<ChildProcessPtr> out;
    try {
        std::lock_guard lock(registry_lock());
        auto &set = registry();
        const std::vector<ChildProcessPtr> copy(set.begin(), set.end());
        for (const ChildProcessPtr &p : copy) {
            std::optional<int> rc;
            try {
                rc = p->poll();
            } catch (const std::exception &) {
                set.erase(p);
                continue;
            }
            // With running_only false, an ended child is still returned and stays in the set; only
            // a handle whose poll throws is dropped.
            if (running_only && rc) {
                set.erase(p);
                continue;
            }
            out.push_back(p);
        }
    } catch (const std::exception &) {
    }
    return out;
}

int _terminate_all_tracked_subprocesses()
{
    // The snapshot has released the lock by the time it returns. It must be free here, because
    // ending a tree unregisters the process through the same non-recursive mutex and would
    // otherwise deadlock.
    const std::vector<ChildProcessPtr> running = _tracked_subprocess_snapshot(true);
    for (const ChildProcessPtr &p : running)
        _terminate_subprocess_tree_blocking(p);
    // Counts the children found running at the snapshot, not those confirmed to have ended.
    return int(running.size());
}

} // namespace purlo
