#include "runtime/child_spawn.h"

#ifndef _WIN32
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace purlo {

namespace {

// Runs jobs one at a time on a thread that is never ended. It blocks every
// signal, so a child begins with all signals blocked until its own set-up has
// put the handlers back to their defaults.
class SpawnerThread
{
public:
    static SpawnerThread &instance()
    {
        static std::mutex m;
        static SpawnerThread *current = nullptr;
        std::lock_guard lock(m);
        // A forked copy of Purlo has no spawner thread: it gets its own.
        if (!current || current->owner_ != ::getpid())
            current = new SpawnerThread(); // lives until the process ends
        return *current;
    }

    void run(const std::function<void()> &job)
    {
        Job j{job};
        std::unique_lock lock(m_);
        queue_.push_back(&j);
        cv_.notify_all();
        cv_.wait(lock, [&] { return j.done; });
    }

private:
    struct Job
    {
        const std::function<void()> &work;
        bool done = false;
    };

    SpawnerThread() : owner_(::getpid())
    {
        std::thread([this] { loop(); }).detach();
    }

    void loop()
    {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
        ::pthread_setname_np(::pthread_self(), "PurloSpawner");
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return !queue_.empty(); });
            Job *j = queue_.front();
            queue_.pop_front();
            lock.unlock();
            j->work();
            lock.lock();
            j->done = true;
            cv_.notify_all();
        }
    }

    const pid_t owner_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job *> queue_;
};

struct ChildStart
{
    const ChildSpawnPlan *plan;
    pid_t parent;
    volatile int error; // written by the child before it leaves
};

bool set_stream(int target, const ChildSpawnPlan &plan)
{
    switch (plan.streams[size_t(target)]) {
    case ChildSpawnPlan::Stream::Inherit:
        return true;
    case ChildSpawnPlan::Stream::SameAsStdout:
        return ::dup2(1, target) == target;
    case ChildSpawnPlan::Stream::Descriptor: {
        const int fd = plan.fds[size_t(target)];
        if (fd == target)
            return ::fcntl(fd, F_SETFD, 0) == 0;
        return ::dup2(fd, target) == target;
    }
    case ChildSpawnPlan::Stream::DevNull: {
        const int fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
        if (fd < 0)
            return false;
        if (fd == target)
            return true;
        const bool ok = ::dup2(fd, target) == target;
        ::close(fd);
        return ok;
    }
    }
    return false;
}

// The child, between clone and exec: it shares Purlo's memory while the
// spawner thread waits, so it makes system calls only.
int child_main(void *arg)
{
    auto *start = static_cast<ChildStart *>(arg);
    const ChildSpawnPlan &plan = *start->plan;
    struct sigaction dfl
    {
    };
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int s = 1; s < NSIG; ++s) {
        if (s == SIGKILL || s == SIGSTOP)
            continue;
        struct sigaction now
        {
        };
        if (::sigaction(s, nullptr, &now) != 0)
            continue;
        // Handlers are Purlo's own code; ignored stays ignored across exec
        // except for the signals a program expects to find at their default.
        const bool handled = now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL;
        const bool expected_default = s == SIGPIPE || s == SIGXFSZ || s == SIGINT || s == SIGQUIT ||
                                      s == SIGTERM || s == SIGHUP || s == SIGCHLD || s == SIGUSR1 ||
                                      s == SIGUSR2;
        if (handled || expected_default)
            ::sigaction(s, &dfl, nullptr);
    }
    if (!plan.outlives_purlo) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Purlo may have died before the signal was asked for.
        if (::getppid() != start->parent) {
            start->error = ESRCH;
            ::_exit(127);
        }
    }
    ::setpgid(0, 0);
    for (int target = 0; target < 3; ++target) {
        if (!set_stream(target, plan)) {
            start->error = errno;
            ::_exit(127);
        }
    }
    ::close_range(3, ~0U, 0);
    if (plan.cwd && ::chdir(plan.cwd) != 0) {
        start->error = errno;
        ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(plan.argv[0], plan.argv, plan.envp);
    start->error = errno ? errno : ENOEXEC;
    ::_exit(127);
}

} // namespace

int spawn_child(const ChildSpawnPlan &plan, pid_t &pid)
{
    int result = 0;
    pid = -1;
    SpawnerThread::instance().run([&] {
        ChildStart start{&plan, ::getpid(), 0};
        // The child runs on a stack of its own until exec replaces it.
        std::vector<char> stack(256 * 1024);
        const pid_t child = ::clone(child_main, stack.data() + stack.size(),
                                    CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
        if (child < 0) {
            result = errno;
            return;
        }
        // CLONE_VFORK: the child has exec'd or left by now.
        if (start.error != 0) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            result = start.error;
            return;
        }
        pid = child;
    });
    return result;
}

} // namespace purlo
#endif
