#include "app/startup_handoffs.h"

#include <QTimer>

#include <utility>

namespace purlo {

StartupHandoffs::StartupHandoffs(std::function<bool()> idle,
                                 std::function<void(const QString &)> open, QObject *parent)
    : QObject(parent), idle_(std::move(idle)), open_(std::move(open)), timer_(new QTimer(this))
{
    // Loads report no end of their own to the entry; their state is looked at.
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &StartupHandoffs::tick);
}

void StartupHandoffs::request(const QString &path)
{
    if (over_ && held_.isEmpty() && idle_()) {
        open_(path);
        return;
    }
    held_.append(path);
    emit held_changed(held_);
    // Before the start-up is over, start() begins the watch.
    if (over_ && !timer_->isActive())
        timer_->start();
}

void StartupHandoffs::start()
{
    if (!over_)
        timer_->start();
}

void StartupHandoffs::tick()
{
    if (!idle_())
        return;
    if (held_.isEmpty()) {
        over_ = true;
        timer_->stop();
        return;
    }
    // The open starts a load, which the next tick waits for.
    const QString path = held_.takeFirst();
    emit held_changed(held_);
    open_(path);
}

} // namespace purlo
