#include "app/startup_warmup.h"

#include "services/icons.h"

#include <QFontDatabase>
#include <QThread>

#ifdef PURLO_HAS_QT_DBUS
#include <QDBusConnection>
#endif

#ifdef PURLO_HAS_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace purlo {

StartupWarmup::StartupWarmup()
{
    threads_.emplace_back(QThread::create([] { (void)QFontDatabase::families(); }));
    for (const auto &thread : threads_)
        thread->start();
    _start_drawing_app_icon();
}

StartupWarmup::~StartupWarmup()
{
    for (const auto &thread : threads_)
        thread->wait();
    _finish_drawing_app_icon();
}

FontConfigWarmup::FontConfigWarmup()
{
#ifdef PURLO_HAS_FONTCONFIG
    // Loaded once per process and kept; a second caller meanwhile loads its
    // own and keeps the first.
    thread_ = std::thread([] { (void)FcInit(); });
#endif
}

FontConfigWarmup::~FontConfigWarmup()
{
    if (thread_.joinable())
        thread_.join();
}

SessionBusWarmup::SessionBusWarmup()
{
#ifdef PURLO_HAS_QT_DBUS
    // Qt takes the first thread that uses it for the main one: this one, before
    // the connection's thread does.
    (void)QThread::currentThread();
    // The connection is made once per process and kept, failed or not.
    thread_ = std::thread([] { (void)QDBusConnection::sessionBus(); });
#endif
}

SessionBusWarmup::~SessionBusWarmup()
{
    if (thread_.joinable())
        thread_.join();
}

} // namespace purlo
