/*
 * Wraps the vision plugin's C function table in calls that take and return C++ types. load()
 * checks the table once, and the other methods call through the pointer it stored. Pixel data
 * comes back through a callback that sizes a vector owned by this side, so no plugin allocation
 * has to be freed here. Return codes differ between functions: decoding reports success as 1,
 * while tensor preparation and box suppression report it as 0.
 */
#include "detect/vision_functions.h"

#include "runtime/optional_modules.h"
#include "vision/vision_api.h"

#include <QFile>

#include <stdexcept>
#include <string>

namespace purlo {

namespace {

// The plugin calls this with the byte count it needs and writes to the returned address. The
// context must be the vector passed beside the callback; a second call may move its storage and so
// end the earlier address.
void *grow_vector(void *context, size_t bytes)
{
    auto *pixels = static_cast<std::vector<unsigned char> *>(context);
    pixels->resize(bytes);
    return pixels->data();
}

} // namespace

VisionFunctions VisionFunctions::load()
{
    // The plugin stands for both image modules; each import must succeed.
    const OptionalModuleHandle cv2 = _import_optional_cv2();
    // The handle is dropped; the call is made for the error it throws when the import fails.
    _import_optional_numpy();
    const auto entry = reinterpret_cast<PurloVisionApiFn>(cv2->entry_point);
    const PurloVisionApi *api = entry ? entry() : nullptr;
    // The tests run left to right, so the members are read only after the first test has passed.
    if (!PURLO_VISION_API_HAS(api, nms_boxes) || api->api_version < 2u || !api->read_image_bgr ||
        !api->letterbox_to_tensor || !api->nms_boxes) {
        throw std::runtime_error(("The vision plugin at '" + cv2->file_location +
                                  "' lacks the detector's image functions.")
                                     .toStdString());
    }
    return VisionFunctions(api);
}

std::optional<BgrImage> VisionFunctions::read_image_bgr(const QString &path) const
{
    BgrImage image;
    PurloVisionImage info{};
    if (PURLO_VISION_API_HAS(api_, decode_image_bgr) && api_->api_version >= 3u &&
        api_->decode_image_bgr) {
        // Read here, by Qt's wide path on Windows: the plugin's narrow path
        // would be the ANSI code page, which lacks most names.
        QFile file(path);
        // A file that does not open gives no image, the same answer as one that does not decode.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        if (api_->decode_image_bgr(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                   size_t(bytes.size()), &grow_vector, &image.pixels, &info) != 1)
            return std::nullopt;
    } else {
        const QByteArray native = QFile::encodeName(path);
        if (api_->read_image_bgr(native.constData(), &grow_vector, &image.pixels, &info) != 1)
            return std::nullopt;
    }
    // The pixels are already in place through the callback; only the dimensions remain to be
    // copied.
    image.rows = info.rows;
    image.cols = info.cols;
    image.channels = info.channels;
    return image;
}

void VisionFunctions::letterbox_to_tensor(const BgrImage &frame, const LetterboxGeometry &geometry,
                                          float *tensor) const
{
    // Negative dimensions count as 0. A 1920 x 1080 frame of 3 channels has rows of 5760 bytes and
    // needs 6220800 in all; a shorter vector would let the plugin read past its end.
    const size_t row_bytes = size_t(std::max(0, frame.cols)) * size_t(std::max(0, frame.channels));
    if (frame.pixels.size() < row_bytes * size_t(std::max(0, frame.rows)))
        throw std::runtime_error("The frame holds fewer pixels than its size says.");
    const PurloVisionImage view{frame.rows, frame.cols, frame.channels, row_bytes,
                                frame.pixels.data()};
    const PurloVisionLetterbox box{geometry.input_size, geometry.new_w,  geometry.new_h,
                                   geometry.top,        geometry.bottom, geometry.left,
                                   geometry.right};
    char error[512] = {};
    if (api_->letterbox_to_tensor(&view, &box, tensor, error, sizeof error) != 0)
        throw std::runtime_error(error[0] ? error : "The frame could not be prepared.");
}

std::vector<int> VisionFunctions::nms_boxes(const std::vector<std::array<int, 4>> &boxes,
                                            const std::vector<float> &scores, float score_threshold,
                                            float nms_threshold) const
{
    // Only one count crosses into the plugin, so both arrays must have that length.
    if (boxes.size() != scores.size())
        throw std::invalid_argument("one score per box is needed");
    std::vector<int32_t> flat;
    flat.reserve(boxes.size() * 4);
    for (const auto &b : boxes)
        flat.insert(flat.end(), {b[0], b[1], b[2], b[3]});
    // Sized for the case where every box survives, then cut to kept_count on return.
    std::vector<int32_t> kept(boxes.size());
    int32_t kept_count = 0;
    char error[512] = {};
    if (api_->nms_boxes(flat.data(), scores.data(), int32_t(boxes.size()), score_threshold,
                        nms_threshold, kept.data(), &kept_count, error, sizeof error) != 0) {
        throw std::runtime_error(error[0] ? error : "Box suppression failed.");
    }
    return std::vector<int>(kept.begin(), kept.begin() + kept_count);
}

} // namespace purlo
