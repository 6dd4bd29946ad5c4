#pragma once

// One install at a time on the whole machine, speech or pack: two would walk,
// set aside and reset each other's folders. The elevated helper holds the
// lock while its script runs (the script and all it starts end with the
// helper). A named object in the global space can be made first by any user,
// who then denies it to the administrator or holds it for ever; this lock is
// a mutex in a private namespace bounded by the Administrators group, which
// only a process running with administrator rights can make or open.

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace purlo::helper {

class InstallLock
{
public:
    InstallLock(void *name_space, void *mutex);
    InstallLock(const InstallLock &) = delete;
    InstallLock &operator=(const InstallLock &) = delete;
    ~InstallLock();

private:
    void *name_space_;
    void *mutex_;
};

// Takes the lock; `on_wait` is called once when another install holds it,
// which is then waited for up to `limit`. Throws std::runtime_error with a
// plain message when the lock cannot be made, when an account other than the
// administrators and the system owns it, or when the wait runs out.
std::unique_ptr<InstallLock>
_enter_install_lock(const std::function<void()> &on_wait,
                    std::chrono::milliseconds limit = std::chrono::hours(2));

// The mutex's name once the namespace is open: "Purlo\Install".
QString _install_lock_name();

// Tests only: Wine has no private namespaces (no CreatePrivateNamespaceW);
// a value here stands in for the namespace, the mutex then being this plain
// name in the session's space. None: the private namespace.
void _set_install_lock_stand_in_for_tests(std::optional<QString> mutex_name);

} // namespace purlo::helper
#endif
