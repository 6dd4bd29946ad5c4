#pragma once

#include <mutex>

namespace purlo
{

// Guards the prewarm flag; never held together with the runtime lock.
extern std::mutex _AUTO_NUDITY_PREWARM_LOCK;

// Full name of the prewarm thread (the system keeps only its first 15 characters).
inline constexpr const char *AUTO_NUDITY_PREWARM_THREAD_NAME = "PurloAutoNudityPrewarm";

// Loads the detector runtime on a detached background thread and returns at
// once. Does nothing when the runtime is loaded, the pack is incomplete or a
// prewarm is already running. A failed load is only logged.
void start_auto_nudity_runtime_prewarm();

// True from the moment a prewarm is granted until its thread has finished.
bool _auto_nudity_prewarm_active();

} // namespace purlo
