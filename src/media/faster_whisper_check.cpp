/*
 * Tells from folder and file names alone whether the package is present, without starting Python.
 * has_faster_whisper returns the remembered answer while it is fresh, and otherwise walks the
 * candidate folders and stores what it found. The mutex guards that one stored answer.
 */
#include "media/faster_whisper_check.h"

#include "runtime/path_identity.h"
#include "runtime/speech_runtime_folders.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <mutex>

namespace purlo
{

namespace
{

struct CachedAnswer {
    double stamp_s;
    bool answer;
};

std::mutex g_mutex;
std::optional<CachedAnswer> g_cache;

double steady_now_s()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

QStringList _faster_whisper_package_folders()
{
    const QString root = _wordlevel_python_root();
    QStringList folders = {_join_path(root, QStringLiteral("Lib/site-packages")),
                           _join_path(root, QStringLiteral("lib/site-packages"))};
    const QDir lib(_join_path(root, QStringLiteral("lib")));
    // Added without checking that site-packages exists inside; _has_faster_whisper_files skips
    // folders that are missing.
    for (const QString &name :
         lib.entryList({QStringLiteral("python3.*")},
                       QDir::Dirs | QDir::NoDotAndDotDot | QDir::CaseSensitive, QDir::Name))
        folders.append(_join_path(lib.filePath(name), QStringLiteral("site-packages")));
    return folders;
}

bool _has_faster_whisper_files()
{
    for (const QString &folder : _faster_whisper_package_folders()) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        if (QFileInfo::exists(dir.filePath(QStringLiteral("faster_whisper"))))
            return true;
        const QStringList marks = dir.entryList({QStringLiteral("faster_whisper-*.dist-info")},
                                                QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot | QDir::CaseSensitive);
        if (!marks.isEmpty())
            return true;
    }
    return false;
}

bool has_faster_whisper(bool refresh, std::optional<double> now_s)
{
    const double now = now_s ? *now_s : steady_now_s();
    if (!refresh) {
        std::lock_guard lock(g_mutex);
        // An answer stamped 100.0 is reused up to and including 105.0 and looked up again at
        // 105.1. Stamp and reading must come from the same clock.
        if (g_cache && now - g_cache->stamp_s <= 5.0)
            return g_cache->answer;
    }
    // The disk check runs without the lock; two misses both look.
    const bool answer = _has_faster_whisper_files();
    std::lock_guard lock(g_mutex);
    // The stamp is the time read before the disk check, so the answer ages from the start of the
    // look. A refresh skips the reuse but still stores here for later callers.
    g_cache = CachedAnswer{now, answer};
    return answer;
}

void _reset_faster_whisper_cache()
{
    std::lock_guard lock(g_mutex);
    g_cache.reset();
}

} // namespace purlo
