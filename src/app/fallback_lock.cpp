#include "app/fallback_lock.h"

#include "app/single_instance_channel.h"
#include "model/app_constants.h"
#include "services/app_log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace purlo {

namespace {

std::unique_ptr<QLockFile> _SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE;

QString fallback_digest()
{
    const QString seed =
        APP_NAME + QLatin1Char('|') + _single_instance_user_name() + QStringLiteral("|fallback");
    return QString::fromLatin1(
        QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

} // namespace

QString _single_instance_fallback_mutex_name()
{
    return QStringLiteral("Local\\Kelvaro.") + APP_NAME + QStringLiteral(".Fallback.") +
           fallback_digest();
}

QString _single_instance_fallback_lock_path()
{
    return QDir(_single_instance_runtime_folder())
        .filePath(QStringLiteral("Kelvaro.") + APP_NAME + QStringLiteral(".Fallback.") +
                  fallback_digest() + QStringLiteral(".lock"));
}

FallbackLockResult _acquire_single_instance_fallback_lock()
{
    try {
        auto lock = std::make_unique<QLockFile>(_single_instance_fallback_lock_path());
        // A holder stays a holder however long it runs; only a lock whose
        // process is gone counts as stale.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            _SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE = std::move(lock);
            return FallbackLockResult::Acquired;
        }
        if (lock->error() == QLockFile::LockFailedError)
            return FallbackLockResult::HeldElsewhere;
        _queue_runtime_warning(
            QStringLiteral("Single-instance fallback mutex could not be created."));
        return FallbackLockResult::CouldNotCreate;
    } catch (const std::exception &e) {
        log_exception(e);
    } catch (...) {
        log_exception(std::current_exception());
    }
    return FallbackLockResult::CouldNotCreate;
}

bool _single_instance_fallback_lock_held()
{
    return bool(_SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE);
}

void _remove_lock()
{
    try {
        std::unique_ptr<QLockFile> held = std::move(_SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE);
        _SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE.reset();
        if (held)
            held->unlock();
    } catch (...) {
    }
}

void _register_remove_lock_at_exit()
{
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { _remove_lock(); }); });
}

} // namespace purlo
