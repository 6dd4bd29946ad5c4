/*
 * Keeps a per-user guard against a second instance: a named mutex on Windows, a lock file
 * elsewhere. Both names carry one digest of application and user name, so processes of the same
 * user meet on the same name. A successful acquire stores the handle in a file-level variable
 * until _remove_lock clears it, and that variable being non-null is the whole record of holding
 * the lock.
 */
#include "app/fallback_lock.h"

#include "app/single_instance_channel.h"
#include "model/app_constants.h"
#include "services/app_log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLockFile>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"
#endif

#include <cstdlib>
#include <memory>
#include <mutex>

namespace purlo {

namespace {

#ifdef Q_OS_WIN
HANDLE _SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE = nullptr;
#else
std::unique_ptr<QLockFile> _SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE;
#endif

// The digest must come out the same in every run, or two instances would look for different names.
// Its 16 hex digits are the first 64 bits of the hash.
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
#ifdef Q_OS_WIN
        const QString name = _single_instance_fallback_mutex_name();
        // The mutex is never owned or waited on: its existence is the lock, and the open handle
        // keeps it in existence.
        HANDLE handle =
            ::CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t *>(name.utf16()));
        // Read straight after the create call, as a later API call may overwrite it. Opening an
        // existing mutex also returns a valid handle, so only this code tells the two cases apart.
        const DWORD error = ::GetLastError();
        if (!handle) {
            _queue_runtime_warning(
                QStringLiteral("Single-instance fallback mutex could not be created."));
            return FallbackLockResult::CouldNotCreate;
        }
        if (error == ERROR_ALREADY_EXISTS) {
            ::CloseHandle(handle);
            return FallbackLockResult::HeldElsewhere;
        }
        _SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE = handle;
        return FallbackLockResult::Acquired;
#else
        auto lock = std::make_unique<QLockFile>(_single_instance_fallback_lock_path());
        // A holder stays a holder however long it runs; only a lock whose
        // process is gone counts as stale.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            _SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE = std::move(lock);
            return FallbackLockResult::Acquired;
        }
        // Other errors, such as a missing permission, say nothing about another instance and end
        // as CouldNotCreate.
        if (lock->error() == QLockFile::LockFailedError)
            return FallbackLockResult::HeldElsewhere;
        _queue_runtime_warning(
            QStringLiteral("Single-instance fallback mutex could not be created."));
        return FallbackLockResult::CouldNotCreate;
#endif
    } catch (const std::exception &e) {
        log_exception(e);
    } catch (...) {
        log_exception(std::current_exception());
    }
    return FallbackLockResult::CouldNotCreate;
}

bool _single_instance_fallback_lock_held()
{
    return _SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE != nullptr;
}

void _remove_lock()
{
    try {
#ifdef Q_OS_WIN
        HANDLE held = _SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE;
        // Cleared before the close, so a repeated call finds null and does nothing.
        _SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE = nullptr;
        if (held)
            ::CloseHandle(held);
#else
        std::unique_ptr<QLockFile> held = std::move(_SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE);
        _SINGLE_INSTANCE_FALLBACK_MUTEX_HANDLE.reset();
        if (held)
            held->unlock();
#endif
    } catch (...) {
    }
}

void _register_remove_lock_at_exit()
{
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { _remove_lock(); }); });
}

} // namespace purlo
