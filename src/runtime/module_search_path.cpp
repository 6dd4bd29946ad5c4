/*
 * Keeps one ordered folder list for the whole process, touched only under a recursive lock, so a
 * thread already holding that lock can still call in.
 */
#include "runtime/module_search_path.h"

namespace purlo
{

namespace
{

QStringList &search_path()
{
    static QStringList entries;
    return entries;
}

} // namespace

std::recursive_mutex &_runtime_paths_mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

QStringList _module_search_path()
{
    std::lock_guard lock(_runtime_paths_mutex());
    return search_path();
}

void _set_module_search_path(const QStringList &entries)
{
    std::lock_guard lock(_runtime_paths_mutex());
    search_path() = entries;
}

bool _register_package_folder(const QString &folder, PathRule rule)
{
    std::lock_guard lock(_runtime_paths_mutex());
    const QString key = _path_identity_key(folder, rule);
    // Keys are compared, not text, so two spellings the rule treats as one folder give a single
    // entry, the earlier one.
    for (const QString &entry : search_path()) {
        if (_path_identity_key(entry, rule) == key)
            return false;
    }
    search_path().append(folder);
    return true;
}

} // namespace purlo
