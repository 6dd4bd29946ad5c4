#pragma once

// One temporary run folder per run of the program, named sub-folders in it,
// removal at quit and of leftovers of earlier runs, and the removal primitive
// that never fails.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace purlo {

// The private product temporary folder (Linux: <temp>/Purlo-<uid>). Computes only.
QString _purlo_temp_base_dir();

// Creates the base when missing and checks that it is a real folder of this
// user, closed to others; returns it. Throws std::runtime_error otherwise.
QString _ensure_private_temp_base();

// A new uniquely named folder "<base>/<prefix>XXXXXXXX" (mode 0700) directly in
// the private base, for work whose files a child runs or reads.
QString _make_private_temp_dir(const QString &prefix);

// The run folder "session-<pid>-<unix time>-<8 hex>"; named on the first call,
// created (with the base) on every call. Throws std::runtime_error when the
// base is not a private folder of this user or the folder cannot be made.
QString _purlo_session_temp_dir();

// A sub-folder of the run folder, its name sanitised; created on every call.
QString _purlo_session_temp_subdir(const QString &name = QString());

// The sanitised sub-folder name ("work" when nothing safe is left).
QString _purlo_session_subdir_name(const QString &name);

// Removes a file or a folder tree; never follows links, never fails.
void _safe_remove_path(const QString &path);

// Removes the run folder, then the base when empty. The name is kept when
// something stayed behind, so a later call tries again.
void _cleanup_purlo_session_temp();

// Removes the run folders of runs that have ended, after undoing what they
// were making in the user's folders, and other entries of the base last
// modified one day ago or earlier; never the current run folder or one of a
// running process. Returns what was done, one line each, for the log. Once
// `stopping` says so, the entries not reached yet stay for the next start.
QStringList _cleanup_stale_purlo_temp(const std::function<bool()> &stopping = {});
// The same with the cutoff given in nanoseconds since the epoch.
QStringList _cleanup_stale_purlo_temp_before(qint64 cutoff_ns,
                                             const std::function<bool()> &stopping = {});

// Removes the caches of earlier releases from the system temporary folder
// (Windows only; nothing to do elsewhere).
void _cleanup_legacy_purlo_temp_caches();

} // namespace purlo
