#pragma once

#include "detect/bgr_image.h"
#include "detect/letterbox_geometry.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

struct PurloVisionApi;

namespace purlo
{

// The image work of detection, done by the vision plugin of the Additional
// Features pack. Only plain buffers cross into the plugin.
class VisionFunctions
{
public:
    // Loads the plugin (as both cv2 and numpy). Throws the loader's import
    // error, or std::runtime_error when the plugin lacks the image functions.
    static VisionFunctions load();

    // The file decoded as 8-bit BGR; nothing when it is missing or undecodable.
    std::optional<BgrImage> read_image_bgr(const QString &path) const;

    // Resizes (bilinear, only when the size changes), pads with grey 114,
    // turns BGR into RGB and writes 1 x 3 x S x S floats in 0..1 to `tensor`.
    void letterbox_to_tensor(const BgrImage &frame, const LetterboxGeometry &geometry,
                             float *tensor) const;

    // Non-maximum suppression over all boxes (x, y, width, height): kept
    // indices, best score first.
    std::vector<int> nms_boxes(const std::vector<std::array<int, 4>> &boxes,
                               const std::vector<float> &scores, float score_threshold,
                               float nms_threshold) const;

private:
    explicit VisionFunctions(const PurloVisionApi *api) : api_(api) {}
    const PurloVisionApi *api_ = nullptr;
};

} // namespace purlo
