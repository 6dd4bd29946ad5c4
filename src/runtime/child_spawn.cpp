#include "runtime/child_spawn.h"

#ifndef _WIN32
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace purlo {

namespace {

// The guard: a shell that reads process groups, one a line, from a socket
// only Purlo holds the other end of. A blank line is a tick; at each line the
// groups that have ended are forgotten, so a number the system hands out again
// is never signalled. When Purlo ends, however it ends, the socket reads its
// end and every group still there is killed.
const char *const kGuardScript = R"sh(groups=
while IFS= read -r g; do
  live=
  for p in $groups; do kill -s 0 -- "-$p" 2>/dev/null && live="$live $p"; done
  case $g in ''|*[!0-9]*) ;; *) live="$live $g" ;; esac
  groups=$live
done
for p in $groups; do kill -s KILL -- "-$p" 2>/dev/null; done
)sh";

std::atomic<bool> g_fail_next_job{false};
std::atomic<pid_t> g_guard_pid{-1};

struct ChildStart
{
    const ChildSpawnPlan *plan;
    pid_t parent;
    int guard_fd;       // where the child tells its group, or -1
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

// Kernels before 5.9 have no close_range: every descriptor up to the limit
// is closed one by one instead.
void close_from(int first)
{
    if (::close_range(unsigned(first), ~0U, 0) == 0)
        return;
    struct rlimit limit
    {
    };
    rlim_t last = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        last = limit.rlim_cur;
    last = std::min<rlim_t>(last, rlim_t(1) << 20);
    for (rlim_t fd = rlim_t(first); fd < last; ++fd)
        ::close(int(fd));
}

// The group's number as a line for the guard, without the library.
void tell_guard(int guard_fd, pid_t group)
{
    char line[24];
    char *end = line + sizeof line;
    char *p = end;
    *--p = '\n';
    unsigned long n = static_cast<unsigned long>(group);
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n != 0 && p > line);
    // No signal if the guard has gone, and no wait if it is behind.
    [[maybe_unused]] const ssize_t sent =
        ::send(guard_fd, p, size_t(end - p), MSG_NOSIGNAL | MSG_DONTWAIT);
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
    if (plan.nice_increment != 0)
        ::setpriority(PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0) + plan.nice_increment);
    // Told before exec, so no process of the group can start untold.
    if (start->guard_fd >= 0)
        tell_guard(start->guard_fd, ::getpid());
    for (int target = 0; target < 3; ++target) {
        if (!set_stream(target, plan)) {
            start->error = errno;
            ::_exit(127);
        }
    }
    close_from(3);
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

// Clone and exec; 0 and `pid`, or the errno of what failed.
int clone_child(const ChildSpawnPlan &plan, int guard_fd, pid_t &pid)
{
    ChildStart start{&plan, ::getpid(), guard_fd, 0};
    // The child runs on a stack of its own until exec replaces it.
    std::vector<char> stack(256 * 1024);
    const pid_t child =
        ::clone(child_main, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    if (child < 0)
        return errno;
    // CLONE_VFORK: the child has exec'd or left by now.
    if (start.error != 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return start.error;
    }
    pid = child;
    return 0;
}

// The parent-death signal reaches only Purlo's own children; the guard ends
// their groups, and with them the children's children. Used on the spawner
// thread only.
class ChildGuard
{
public:
    // The socket end a new child tells its group to, or -1 when no guard runs.
    int fd()
    {
        if (!alive())
            restart();
        return fd_;
    }

    void started(pid_t group) { groups_.push_back(group); }

    bool has_groups() const { return !groups_.empty(); }

    // Forgets the groups that have ended, and lets the guard do the same.
    void tick()
    {
        std::erase_if(groups_, [](pid_t g) { return ::kill(-g, 0) != 0 && errno == ESRCH; });
        if (fd_ >= 0 && ::send(fd_, "\n", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
            // One behind misses a tick; one that has gone is found below.
        }
        // A guard that has gone is started again while groups are held.
        if (!groups_.empty() && !alive())
            restart();
    }

private:
    // Reaps the guard when it has ended.
    bool alive()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == 0)
            return fd_ >= 0;
        pid_ = -1;
        g_guard_pid.store(-1);
        close_guard();
        return false;
    }

    void close_guard()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    void restart()
    {
        close_guard();
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return;
        char sh[] = "/bin/sh";
        char dash_c[] = "-c";
        char name[] = "purlo-child-guard";
        std::string script(kGuardScript);
        char *argv[] = {sh, dash_c, script.data(), name, nullptr};
        char *envp[] = {nullptr};
        ChildSpawnPlan plan;
        plan.streams = {ChildSpawnPlan::Stream::Descriptor, ChildSpawnPlan::Stream::DevNull,
                        ChildSpawnPlan::Stream::DevNull};
        plan.fds = {pair[1], -1, -1};
        plan.argv = argv;
        plan.envp = envp;
        plan.cwd = "/";
        // It must see Purlo's end, not share it.
        plan.outlives_purlo = true;
        pid_t pid = -1;
        const int rc = clone_child(plan, -1, pid);
        ::close(pair[1]);
        if (rc != 0) {
            // The children still end with Purlo; only theirs may not.
            ::close(pair[0]);
            return;
        }
        pid_ = pid;
        g_guard_pid.store(pid);
        fd_ = pair[0];
        // A guard started again learns the groups the last one held.
        std::erase_if(groups_, [](pid_t g) { return ::kill(-g, 0) != 0 && errno == ESRCH; });
        for (pid_t g : groups_)
            tell_guard(fd_, g);
    }

    int fd_ = -1;
    pid_t pid_ = -1;
    std::vector<pid_t> groups_;
};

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

    // Runs `job` on the thread; what it throws is thrown here.
    void run(const std::function<void(ChildGuard &)> &job)
    {
        Job j{job};
        std::unique_lock lock(m_);
        queue_.push_back(&j);
        cv_.notify_all();
        cv_.wait(lock, [&] { return j.done; });
        if (j.error)
            std::rethrow_exception(j.error);
    }

private:
    struct Job
    {
        const std::function<void(ChildGuard &)> &work;
        bool done = false;
        std::exception_ptr error = nullptr;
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
            const auto has_job = [&] { return !queue_.empty(); };
            // While groups are held the guard is ticked every second.
            if (guard_.has_groups()) {
                if (!cv_.wait_for(lock, std::chrono::seconds(1), has_job)) {
                    lock.unlock();
                    guard_.tick();
                    lock.lock();
                    continue;
                }
            } else {
                cv_.wait(lock, has_job);
            }
            Job *j = queue_.front();
            queue_.pop_front();
            lock.unlock();
            // Nothing a job throws may end this thread, and with it Purlo.
            try {
                j->work(guard_);
            } catch (...) {
                j->error = std::current_exception();
            }
            lock.lock();
            j->done = true;
            cv_.notify_all();
        }
    }

    const pid_t owner_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job *> queue_;
    ChildGuard guard_;
};

} // namespace

int spawn_child(const ChildSpawnPlan &plan, pid_t &pid)
{
    int result = 0;
    pid = -1;
    try {
        SpawnerThread::instance().run([&](ChildGuard &guard) {
            if (g_fail_next_job.exchange(false))
                throw std::runtime_error("spawn job failed for a test");
            const int guard_fd = plan.outlives_purlo ? -1 : guard.fd();
            result = clone_child(plan, guard_fd, pid);
            if (result == 0 && !plan.outlives_purlo)
                guard.started(pid);
        });
    } catch (const std::bad_alloc &) {
        pid = -1;
        return ENOMEM;
    } catch (const std::system_error &e) {
        pid = -1;
        return e.code().value() != 0 ? e.code().value() : EAGAIN;
    } catch (const std::exception &) {
        pid = -1;
        return EAGAIN;
    }
    return result;
}

pid_t child_guard_pid()
{
    return g_guard_pid.load();
}

void _fail_next_spawn_job_for_tests()
{
    g_fail_next_job.store(true);
}

} // namespace purlo
#endif
