#pragma once

// What the video view needs from the window's mask editing while the user
// paints: handed to the view by the window, absent in a bare view.

#include <optional>

namespace purlo {

class MaskEditingHost
{
public:
    virtual ~MaskEditingHost() = default;

    // True when the next stroke starts a new mask; the answer is consumed.
    virtual bool _consume_pending_new_blur_mask_clear() = 0;
    // Called after every drawing release, also when nothing was committed.
    virtual void _notify_blur_stroke_committed() = 0;
    // No position: the host takes the current playhead.
    virtual void _update_blur_preview_visibility_for_ms(std::optional<int> pos_ms) = 0;
    // The export lock; drawing stops while it is held.
    virtual bool _export_busy() const = 0;
};

} // namespace purlo
