#include "runtime/subprocess.h"

#include "runtime/child_process.h"
#include "runtime/child_spawn.h"
#include "runtime/windows_command_line.h"

#include <QtGlobal>

#include <algorithm>
#include <functional>

#ifdef Q_OS_WIN
#include <QCoreApplication>
#else
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <unistd.h>
#endif

namespace purlo {

namespace {

// Runs one stage of the tree end; an ordinary failure lets the next stage follow.
void guarded(const std::function<void()> &stage)
{
    try {
        stage();
    } catch (const std::exception &) {
    }
}

bool still_running(const ChildProcessPtr &p)
{
    return !p->poll().has_value();
}

struct UnregisterAtEnd
{
    ChildProcessPtr p;
    ~UnregisterAtEnd() { _unregister_subprocess(p); }
};

#ifdef Q_OS_WIN

void end_pid_tree(qint64 pid)
{
    StartOptions o;
    o.stdout_ = Redirect::DevNull;
    o.stderr_ = Redirect::DevNull;
    // By its full path: a bare name would also be looked up in the working folder.
    QStringList cmd = _taskkill_tree_command(pid);
    const QString root = qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows"));
    cmd[0] = root + QStringLiteral("\\System32\\taskkill.exe");
    // A taskkill that refuses /T, or is missing, would leave the grandchildren.
    if (_call(cmd, o) != 0)
        _terminate_tree_by_snapshot(pid, true);
}

void end_process_tree(const ChildProcessPtr &p)
{
    end_pid_tree(p->pid());
}

#else

struct ProcStat
{
    qint64 pid = 0;
    qint64 ppid = 0;
    qint64 pgrp = 0;
};

// Every process under /proc with its parent and group, in the order listed.
std::vector<ProcStat> scan_proc()
{
    std::vector<ProcStat> out;
    DIR *dir = ::opendir("/proc");
    if (!dir)
        return out;
    while (dirent *e = ::readdir(dir)) {
        const char *name = e->d_name;
        if (!*name || !std::all_of(name, name + std::strlen(name), ::isdigit))
            continue;
        const std::string path = std::string("/proc/") + name + "/stat";
        FILE *f = std::fopen(path.c_str(), "re");
        if (!f)
            continue;
        char buf[1024];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = 0;
        // The command name may hold blanks and brackets: the fields follow the last ')'.
        const char *close = std::strrchr(buf, ')');
        if (!close)
            continue;
        char state = 0;
        long long ppid = 0, pgrp = 0;
        if (std::sscanf(close + 1, " %c %lld %lld", &state, &ppid, &pgrp) != 3)
            continue;
        out.push_back({std::atoll(name), ppid, pgrp});
    }
    ::closedir(dir);
    return out;
}

// Descendants of `root`, parents before their children.
std::vector<qint64> descendants_of(qint64 root)
{
    std::multimap<qint64, qint64> children;
    for (const ProcStat &s : scan_proc())
        if (s.pid > 0 && s.pid != root)
            children.emplace(s.ppid, s.pid);
    std::vector<qint64> order;
    std::vector<qint64> queue{root};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        auto [lo, hi] = children.equal_range(queue[i]);
        for (auto it = lo; it != hi; ++it) {
            if (std::find(order.begin(), order.end(), it->second) == order.end()) {
                order.push_back(it->second);
                queue.push_back(it->second);
            }
        }
    }
    return order;
}

void kill_deepest_first(const std::vector<qint64> &descendants)
{
    for (auto it = descendants.rbegin(); it != descendants.rend(); ++it)
        ::kill(pid_t(*it), SIGKILL);
}

// The descendants are found while the root still lives, so they are all reached:
// the root's group in one signal, and those that left it (setsid) one by one.
void end_process_tree(const ChildProcessPtr &p)
{
    const std::vector<qint64> descendants = descendants_of(p->pid());
    if (!signal_child_process_group(p, SIGKILL))
        return;
    kill_deepest_first(descendants);
}

void end_pid_tree(qint64 pid)
{
    const std::vector<qint64> descendants = descendants_of(pid);
    for (const ProcStat &s : scan_proc()) {
        if (s.pid == pid && s.pgrp == pid) {
            ::kill(-pid_t(pid), SIGKILL);
            break;
        }
    }
    ::kill(pid_t(pid), SIGKILL);
    kill_deepest_first(descendants);
}

#endif

} // namespace

void _terminate_subprocess_tree_blocking(ChildProcessPtr process)
{
    if (!process)
        return;
    UnregisterAtEnd unregister{process};
    // The tree goes first, while the root still holds it together; the
    // handle's own terminate and kill are the fallbacks.
    guarded([&] {
        if (still_running(process)) {
            end_process_tree(process);
            process->wait(0.6);
        }
    });
    guarded([&] {
        if (still_running(process)) {
            process->terminate();
            process->wait(0.6);
        }
    });
    guarded([&] {
        if (still_running(process)) {
            process->kill();
            process->wait(1.0);
        }
    });
    guarded([&] {
        if (still_running(process))
            process->wait(0.2);
    });
}

void _end_subprocess_group(ChildProcessPtr process)
{
    if (!process)
        return;
    // The tree first, while a live root still holds those that left its group.
    _terminate_subprocess_tree_blocking(process);
#ifndef Q_OS_WIN
    // The group outlives its leader, and its number is given to no other
    // process while a member lives: what the child left running goes too.
    const qint64 group = process->pgid();
    if (group > 1 && group != qint64(::getpgrp()))
        ::kill(-pid_t(group), SIGKILL);
#endif
}

#ifdef Q_OS_WIN

// The Toolhelp listing of direct children lives in process_tree_win.cpp.
int _terminate_direct_child_processes_of_current_process()
{
    const qint64 self = QCoreApplication::applicationPid();
    int count = 0;
    for (qint64 pid : _list_direct_child_pids(self)) {
        if (pid == self)
            continue;
        ++count;
        guarded([&] { end_pid_tree(pid); });
    }
    return count;
}

#else

std::vector<qint64> _list_direct_child_pids(qint64 parent_pid)
{
    std::vector<qint64> out;
    try {
        for (const ProcStat &s : scan_proc())
            if (s.ppid == parent_pid && s.pid > 0 &&
                std::find(out.begin(), out.end(), s.pid) == out.end())
                out.push_back(s.pid);
    } catch (const std::exception &) {
        out.clear();
    }
    return out;
}

int _terminate_direct_child_processes_of_current_process()
{
    const qint64 self = qint64(::getpid());
    // The guard ends the children's groups once Purlo has gone; it is no child of a run.
    const qint64 guard = qint64(child_guard_pid());
    int count = 0;
    for (qint64 pid : _list_direct_child_pids(self)) {
        if (pid == self || pid == guard)
            continue;
        ++count;
        guarded([&] { end_pid_tree(pid); });
    }
    return count;
}

#endif

} // namespace purlo
