#pragma once

// What the platform forms of the run folders give the one clean-up policy
// (stale_temp.cpp): the entries of the private base, whether the run that
// named a run folder still runs, and the removals.

#include <QString>

#include <optional>
#include <vector>

namespace purlo {

struct TempBaseEntry
{
    QString name;
    QString path;
    // Of the entry's target; none when it cannot be read.
    std::optional<qint64> modified_ns;
};

// The entries of the private base; none when it is missing or not a real
// private folder of this user.
std::optional<std::vector<TempBaseEntry>> _list_temp_base_entries();

// The run folder "session-<pid>-<named_at>-..." belongs to a run that still
// runs: `pid` runs a process that started no later than the folder was named.
bool _run_folder_owner_alive(qint64 pid, qint64 named_at);

// This run's folder, when it has been named.
std::optional<QString> _current_session_dir();

// Both name one entry of the base (by the platform's path rule).
bool _same_temp_entry(const QString &a, const QString &b);

// Removes the base when it is an empty real folder.
void _remove_temp_base_if_empty();

} // namespace purlo
