// The vision plugin: Purlo's image work on OpenCV, behind a C function table.

#include "vision/detector_image_ops.h"
#include "vision/vision_api.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

const char *opencv_version()
{
    // The version of the OpenCV actually loaded, not the one compiled against.
    static const std::string version = cv::getVersionString();
    return version.c_str();
}

const PurloVisionApi kApi = {
    PURLO_VISION_API_VERSION,
    static_cast<uint32_t>(sizeof(PurloVisionApi)),
    &opencv_version,
    &purlo::vision::read_image_bgr,
    &purlo::vision::letterbox_to_tensor,
    &purlo::vision::nms_boxes,
    &purlo::vision::decode_image_bgr,
};

} // namespace

#ifdef _WIN32
#define PURLO_VISION_EXPORT __declspec(dllexport)
#else
#define PURLO_VISION_EXPORT __attribute__((visibility("default")))
#endif

extern "C" PURLO_VISION_EXPORT const PurloVisionApi *purlo_vision_api(void)
{
    return &kApi;
}
