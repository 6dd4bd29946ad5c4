#include <QtGlobal>

#ifdef Q_OS_WIN

// Direct children from a Toolhelp process snapshot.

#include "runtime/subprocess.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/windows_api.h"

// Needs the types of windows.h first.
#include <tlhelp32.h>

namespace purlo {

namespace {

std::optional<quint64> creation_time(DWORD pid)
{
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h)
        return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    const BOOL ok = GetProcessTimes(h, &created, &exited, &kernel, &user);
    CloseHandle(h);
    if (!ok)
        return std::nullopt;
    return (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

} // namespace

std::vector<qint64> _list_direct_child_pids(qint64 parent_pid)
{
    std::vector<qint64> out;
    try {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == nullptr || snapshot == INVALID_HANDLE_VALUE)
            return out;
        struct Closer
        {
            HANDLE h;
            ~Closer() { CloseHandle(h); }
        } closer{snapshot};
        // The parent field is only a number: an orphan whose dead parent had this
        // number before looks like a child. A real child never predates its parent.
        const std::optional<quint64> parent_created =
            parent_pid > 0 ? creation_time(DWORD(parent_pid)) : std::nullopt;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof(entry);
        if (Process32FirstW(snapshot, &entry)) {
            do {
                const qint64 pid = qint64(entry.th32ProcessID);
                if (qint64(entry.th32ParentProcessID) != parent_pid || pid <= 0 ||
                    std::find(out.begin(), out.end(), pid) != out.end())
                    continue;
                if (parent_created) {
                    const std::optional<quint64> created = creation_time(entry.th32ProcessID);
                    if (created && *created < *parent_created)
                        continue;
                }
                out.push_back(pid);
            } while (Process32NextW(snapshot, &entry));
        }
    } catch (const std::exception &) {
        out.clear();
    }
    return out;
}

void _terminate_tree_by_snapshot(qint64 root_pid, bool with_root)
{
    HANDLE root = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(root_pid));
    if (!root)
        return;
    // Only a live root: the children of a number that has ended may be anyone's.
    if (WaitForSingleObject(root, 0) != WAIT_TIMEOUT) {
        CloseHandle(root);
        return;
    }
    // Handles are taken while listing, so that no number is reused before the end.
    std::vector<std::pair<qint64, HANDLE>> tree;
    std::vector<qint64> frontier{root_pid};
    while (!frontier.empty()) {
        const qint64 parent = frontier.back();
        frontier.pop_back();
        for (qint64 child : _list_direct_child_pids(parent)) {
            if (child == root_pid || std::any_of(tree.begin(), tree.end(),
                                                 [&](const auto &t) { return t.first == child; }))
                continue;
            HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(child));
            if (!h)
                continue;
            tree.emplace_back(child, h);
            frontier.push_back(child);
        }
    }
    // The root first, so that it starts nothing more.
    if (with_root)
        TerminateProcess(root, 1);
    CloseHandle(root);
    for (const auto &[pid, h] : tree) {
        TerminateProcess(h, 1);
        CloseHandle(h);
    }
}

} // namespace purlo

#endif
