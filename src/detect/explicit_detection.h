#pragma once

#include "detect/bgr_image.h"
#include "detect/box_merging.h"
#include "detect/letterbox_geometry.h"
#include "detect/onnx_session.h"
#include "model/cancellation_errors.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <vector>

namespace purlo
{

using ShouldCancel = std::function<bool()>;

// Candidates of one frame that passed their thresholds, as context boxes, in
// output order, ready for suppression.
struct AutoNudityCandidates {
    std::vector<std::array<int, 4>> nms_boxes; // x, y, width, height
    std::vector<float> nms_scores;
    AutoNudityBoxes kept_meta;
    // Lowest threshold met by any row of a known class, passed or not.
    double min_conf = 1.0;
};

// Reads the detector's first output (1 x (4 + K) x N) for a w x h frame that
// was letterboxed by `geometry`. An output of another shape gives nothing.
AutoNudityCandidates _auto_nudity_decode_detector_output(const OnnxTensor &output,
                                                         const LetterboxGeometry &geometry,
                                                         int width, int height, const QString &mode,
                                                         const QStringList &labels);

// The explicit regions the detector finds in one BGR frame (null: no frame),
// at most AUTO_NUDITY_TRACK_MAX_BOXES. Throws AutoNudityCancelled when
// `should_cancel` says so; every other failure passes through.
AutoNudityBoxes _auto_nudity_detect_explicit_boxes(const BgrImage *frame_bgr, const QVariant &mode,
                                                   const ShouldCancel &should_cancel = {});

class VisionFunctions;
// The same, with the image library already loaded by the caller (a scan
// loads it once, not once per sample); the cancel test on entry is the caller's.
AutoNudityBoxes _auto_nudity_detect_explicit_boxes_with(const VisionFunctions &vision,
                                                        const BgrImage *frame_bgr,
                                                        const QVariant &mode,
                                                        const ShouldCancel &should_cancel = {});

} // namespace purlo
