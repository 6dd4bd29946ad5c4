#include "runtime/native_trust.h"

#include "runtime/path_identity.h"
#include "runtime/program_data.h"

#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_WIN
#include <QFile>
extern Q_CORE_EXPORT int qt_ntfs_permission_lookup;
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace purlo
{

namespace
{

#ifdef Q_OS_WIN
bool entry_trusted(const QString &path)
{
    ++qt_ntfs_permission_lookup;
    const QFileInfo info(path);
    const bool writable_by_others =
        info.permission(QFile::WriteGroup) || info.permission(QFile::WriteOther);
    const QString owner = info.owner();
    --qt_ntfs_permission_lookup;
    const bool owner_ok = owner == qEnvironmentVariable("USERNAME") ||
                          owner == QLatin1String("Administrators") ||
                          owner == QLatin1String("SYSTEM");
    return owner_ok && !writable_by_others;
}
#else
bool entry_trusted(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const bool owner_ok = st.st_uid == ::geteuid() || st.st_uid == 0;
    return owner_ok && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
#endif

} // namespace

bool _native_path_trusted(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty())
        return false;

    const QString root = QFileInfo(_programdata_purlo_root()).canonicalFilePath();
    const PathRule rule = _platform_path_rule();

    QStringList chain{target};
    if (!root.isEmpty() && _path_is_under(target, root, rule)) {
        // Every folder from the root down: any of them writable by others
        // would let them swap what lies below.
        QString folder = QFileInfo(target).absolutePath();
        while (_path_is_under(folder, root, rule)) {
            chain.append(folder);
            if (_path_identity_key(folder, rule) == _path_identity_key(root, rule))
                break;
            const QString up = QFileInfo(folder).absolutePath();
            if (up == folder)
                break;
            folder = up;
        }
    }
    for (const QString &entry : chain) {
        if (!entry_trusted(entry))
            return false;
    }
    return true;
}

} // namespace purlo
