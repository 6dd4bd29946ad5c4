/*
 * Declares the functions the plugin puts into its table: two decoders, the step from image to
 * detector tensor, and box suppression.
 */
#pragma once

// The detector's image work inside the vision plugin, behind plain C types.

#include "vision/vision_api.h"

namespace purlo::vision {

// These signatures must stay the same as the pointer types in PurloVisionApi, because kApi in
// vision_plugin.cpp stores their addresses.
int read_image_bgr(const char *path, PurloVisionAllocFn alloc, void *alloc_context,
                   PurloVisionImage *out);
int decode_image_bgr(const unsigned char *bytes, size_t size, PurloVisionAllocFn alloc,
                     void *alloc_context, PurloVisionImage *out);
int letterbox_to_tensor(const PurloVisionImage *frame, const PurloVisionLetterbox *box,
                        float *tensor, char *error, size_t error_size);
int nms_boxes(const int32_t *boxes_xywh, const float *scores, int32_t count, float score_threshold,
              float nms_threshold, int32_t *kept, int32_t *kept_count, char *error,
              size_t error_size);

} // namespace purlo::vision
