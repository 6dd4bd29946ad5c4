#include "app/startup_warmup.h"

#include <QFontDatabase>
#include <QThread>

#ifdef PURLO_HAS_QT_DBUS
#include <QDBusConnection>
#endif

namespace purlo {

StartupWarmup::StartupWarmup()
{
    threads_.emplace_back(QThread::create([] { (void)QFontDatabase::families(); }));
#ifdef PURLO_HAS_QT_DBUS
    // The connection is made once per process and kept, failed or not.
    threads_.emplace_back(QThread::create([] { (void)QDBusConnection::sessionBus(); }));
#endif
    for (const auto &thread : threads_)
        thread->start();
}

StartupWarmup::~StartupWarmup()
{
    for (const auto &thread : threads_)
        thread->wait();
}

} // namespace purlo
