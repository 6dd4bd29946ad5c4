/*
 * Asks Qt for the font families on a worker thread, which the destructor joins before the thread
 * object is freed.
 */
#include "app/font_warmup.h"

#include <QFontDatabase>
#include <QThread>

namespace purlo {

FontDatabaseWarmup::FontDatabaseWarmup()
    : thread_(QThread::create([] { (void)QFontDatabase::families(); }))
{
    thread_->start();
}

FontDatabaseWarmup::~FontDatabaseWarmup()
{
    thread_->wait();
}

} // namespace purlo
