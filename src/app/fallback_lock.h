#pragma once

// The second single-instance guard beside the channel: a per-user lock file
// in the channel's folder, held for the whole run.

#include <QString>

namespace purlo {

// Three answers: only HeldElsewhere means another instance runs.
enum class FallbackLockResult { Acquired, HeldElsewhere, CouldNotCreate };

// "Local\Kelvaro.Purlo.Fallback." and 16 hex digits (the Windows mutex name).
QString _single_instance_fallback_mutex_name();
// "<runtime folder>/Kelvaro.Purlo.Fallback.<16 hex>.lock".
QString _single_instance_fallback_lock_path();

// Takes the lock unless this process or another holds it. A lock that could
// not be created queues a runtime warning.
FallbackLockResult _acquire_single_instance_fallback_lock();
// Whether this process holds the lock.
bool _single_instance_fallback_lock_held();
// Releases the held lock, if any; never fails.
void _remove_lock();
// Registers _remove_lock to run at process exit, once. Registered after the
// runtime's hooks, it runs before them.
void _register_remove_lock_at_exit();

} // namespace purlo
