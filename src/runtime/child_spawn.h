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
};

// Starts the child in a process group of its own with default signal
// handling and an empty signal mask. Returns 0 and sets `pid`, or returns the
// errno of what failed (the program not found, the folder missing).
//
// The kernel sends the parent-death signal when the *thread* that started the
// child ends, not the process; so every child is started from one thread that
// lives as long as Purlo, and a child of a worker thread that finishes keeps
// running.
int spawn_child(const ChildSpawnPlan &plan, pid_t &pid);

} // namespace purlo
#endif
