#pragma once

// The preview's picture item, made at its first use. Making it starts the
// media backend (its video sink), which the window's first paint does not
// need; code that must not start it asks `made()` instead.

#include <functional>

class QGraphicsVideoItem;

namespace purlo {

class DeferredVideoItem
{
public:
    // `made` hears of the item once it is in place, so it may use it freely.
    DeferredVideoItem(std::function<QGraphicsVideoItem *()> make,
                      std::function<void(QGraphicsVideoItem *)> made);
    DeferredVideoItem(const DeferredVideoItem &) = delete;
    DeferredVideoItem &operator=(const DeferredVideoItem &) = delete;

    // The item, made now if it was not yet.
    QGraphicsVideoItem *get() const;
    // The item if it was made, else none.
    QGraphicsVideoItem *made() const { return item_; }

    QGraphicsVideoItem *operator->() const { return get(); }
    // Explicit: a test of the item's truth or a comparison would make it.
    explicit operator QGraphicsVideoItem *() const { return get(); }

private:
    std::function<QGraphicsVideoItem *()> make_;
    std::function<void(QGraphicsVideoItem *)> on_made_;
    mutable QGraphicsVideoItem *item_ = nullptr;
};

} // namespace purlo
