#pragma once

// Starting a child program on Linux: the file descriptors, process group and
// signal state it begins with, and its end together with Purlo's.

#ifndef _WIN32
#include <array>
#include <sys/types.h>

namespace purlo {

struct ChildSpawnPlan
{
    // What the child's standard input, output and error become.
    enum class Stream {
        Inherit,
        DevNull,
        Descriptor, // the descriptor in `fds`
        SameAsStdout,
    };
    std::array<Stream, 3> streams{Stream::Inherit, Stream::Inherit, Stream::Inherit};
    std::array<int, 3> fds{-1, -1, -1};
    char *const *argv = nullptr; // argv[0] is looked up on PATH
    char *const *envp = nullptr;
    const char *cwd = nullptr; // none = Purlo's working folder
    // False: the child is killed when Purlo ends, however it ends.
    bool outlives_purlo = false;
    // Added to the child's niceness.
    int nice_increment = 0;
};

// Starts the child in a process group of its own with default signal
// handling and an empty signal mask. Returns 0 and sets `pid`, or returns the
// errno of what failed (the program not found, the folder missing).
//
// The kernel sends the parent-death signal when the *thread* that started the
// child ends, not the process; so every child is started from one thread that
// lives as long as Purlo, and a child of a worker thread that finishes keeps
// running.
//
// The parent-death signal reaches only the child itself, so each child also
// tells its process group to a guard process (started with the first child
// and again when it has gone), which kills every group still there when Purlo
// ends: the children's own children go with them, unless they left the group.
int spawn_child(const ChildSpawnPlan &plan, pid_t &pid);

// The guard's pid, or -1 while none runs; it is Purlo's child but no child of a run.
pid_t child_guard_pid();

// The next start fails inside the spawner thread, as a job that throws.
void _fail_next_spawn_job_for_tests();

} // namespace purlo
#endif
