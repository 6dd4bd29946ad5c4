#include "runtime/created_files.h"
#include "runtime/file_system.h"
#include "runtime/session_temp.h"
#include "runtime/session_temp_entries.h"

#include <QDir>
#include <QRegularExpression>

#include <chrono>

// Which entries of the private base the start-up removes, the same on every
// platform: the run folder of a run that has ended (killed, crashed) whatever
// its age, after the files it was making in the user's folders; anything else
// once it is a day old, except a run folder of a run that still runs.

namespace purlo {

QStringList _cleanup_stale_purlo_temp(const std::function<bool()> &stopping)
{
    const qint64 now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return _cleanup_stale_purlo_temp_before(now_ns - 86400LL * 1000000000LL, stopping);
}

QStringList _cleanup_stale_purlo_temp_before(qint64 cutoff_ns,
                                             const std::function<bool()> &stopping)
{
    QStringList steps;
    try {
        const std::optional<std::vector<TempBaseEntry>> entries = _list_temp_base_entries();
        if (!entries)
            return steps;
        const std::optional<QString> current = _current_session_dir();
        static const QRegularExpression session_re(QStringLiteral("^session-(\\d+)-(\\d+)-"));
        for (const TempBaseEntry &entry : *entries) {
            // The program is ending: the rest waits for the next start.
            if (stopping && stopping())
                break;
            if (current && _same_temp_entry(*current, entry.path))
                continue;
            const auto m = session_re.match(entry.name);
            if (m.hasMatch()) {
                if (_run_folder_owner_alive(m.captured(1).toLongLong(), m.captured(2).toLongLong()))
                    continue;
            } else if (!entry.modified_ns || *entry.modified_ns > cutoff_ns) {
                continue;
            }
            // The files it was making in the user's folders go first; while
            // another export holds one of their names, all waits for the next start.
            bool complete = true;
            steps << _undo_created_files(entry.path, stopping, &complete);
            if (!complete)
                break;
            _safe_remove_path(entry.path);
            steps << (path_entry_exists(entry.path)
                          ? QStringLiteral("Could not remove all of %1, a temporary folder of an "
                                           "earlier run.")
                          : QStringLiteral("Removed %1, a temporary folder of an earlier run."))
                         .arg(QDir::toNativeSeparators(entry.path));
        }
        _remove_temp_base_if_empty();
    } catch (...) {
    }
    return steps;
}

} // namespace purlo
