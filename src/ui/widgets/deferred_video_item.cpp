/*
 * Makes the item on the first `get()` and returns the stored pointer from then on; while `make_`
 * yields null, a later call tries again.
 */
#include "ui/widgets/deferred_video_item.h"

namespace purlo {

DeferredVideoItem::DeferredVideoItem(std::function<QGraphicsVideoItem *()> make,
                                     std::function<void(QGraphicsVideoItem *)> made)
    : make_(std::move(make)), on_made_(std::move(made))
{
}

QGraphicsVideoItem *DeferredVideoItem::get() const
{
    if (!item_ && make_) {
        item_ = make_();
        if (item_ && on_made_)
            on_made_(item_);
    }
    return item_;
}

} // namespace purlo
