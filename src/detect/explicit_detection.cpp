/*
 * Finds the regions of the detector's classes in one frame. The frame is letterboxed into a square
 * float tensor and run through the shared session; the raw output is decoded into scored boxes in
 * frame pixels, thinned by non-maximum suppression and fused into the final regions. Cancellation
 * is tested between steps and reported by throwing, so a running inference is not interrupted. A
 * null or empty frame, or the mode off, gives an empty list before the detector is loaded.
 */
#include "detect/explicit_detection.h"

#include "detect/context_boxes.h"
#include "detect/detector_runtime.h"
#include "detect/detector_thresholds.h"
#include "model/processing_defaults.h"
#include "detect/nudity_settings.h"
#include "detect/vision_functions.h"
#include "model/python_semantics.h"

#include <algorithm>
#include <memory>

namespace purlo
{

namespace
{

// An empty callback means that the call cannot be cancelled.
void cancellation_test(const ShouldCancel &should_cancel)
{
    if (should_cancel && should_cancel())
        throw AutoNudityCancelled();
}

} // namespace

AutoNudityCandidates _auto_nudity_decode_detector_output(const OnnxTensor &output,
                                                         const LetterboxGeometry &geometry,
                                                         int width, int height, const QString &mode,
                                                         const QStringList &labels)
{
    AutoNudityCandidates out;
    const std::vector<int64_t> &shape = output.shape;
    // The expected layout is batch, attributes, rows, with at least five attributes: four for the
    // box and one class score. Any other shape gives no candidates instead of an error.
    if (shape.size() != 3 || shape[0] < 1 || shape[1] < 5)
        return out;
    const int64_t attrs = shape[1];
    const int64_t n = shape[2];
    if (n <= 0 || output.values.size() < size_t(attrs * n))
        return out;
    // Batch item 0, read as N rows of (4 + K) attributes.
    auto at = [&](int64_t attr, int64_t row) {
        // Values are grouped by attribute, n at a time. With n = 1000, attribute 2 of row 10 is at
        // 2 * 1000 + 10 = 2010.
        return double(output.values[size_t(attr * n + row)]);
    };

    const double inv_scale = 1.0 / std::max(geometry.scale, 0.000001);
    const double left = geometry.left;
    const double top = geometry.top;
    // Label keys and thresholds depend on the class alone: work them out once,
    // not for each of the thousands of rows.
    std::vector<QString> keys;
    std::vector<double> thresholds;
    for (const QString &label : labels) {
        keys.push_back(py::lower(py::strip(label)));
        thresholds.push_back(_auto_nudity_detector_conf_threshold(mode, keys.back()));
    }
    for (int64_t row = 0; row < n; ++row) {
        int64_t class_index = 0;
        // Class scores start at attribute 4, so class k is attribute k + 4. The strict comparison
        // below keeps the lower class on equal scores.
        double conf = at(4, row);
        for (int64_t c = 5; c < attrs; ++c) {
            const double v = at(c, row);
            if (v > conf) {
                conf = v;
                class_index = c - 4;
            }
        }
        // A class beyond the label list has neither a key nor a threshold, and indexing with it
        // would read past both vectors.
        if (class_index >= int64_t(keys.size()))
            continue;
        const QString &label = keys[size_t(class_index)];
        const double threshold = thresholds[size_t(class_index)];
        // Updated before the score test, so it ends no higher than the threshold of any row
        // accepted here. The suppression step takes its own score limit from it.
        out.min_conf = std::min(out.min_conf, threshold);
        if (conf < threshold)
            continue;
        const double cx = at(0, row), cy = at(1, row), bw = at(2, row), bh = at(3, row);
        // These sizes are still in tensor pixels, before scaling back to the frame.
        if (bw <= 1.0 || bh <= 1.0)
            continue;
        // Undoes the letterbox by removing the border and then dividing by the scale. With scale
        // 0.5 and top 140, a centre y of 320 and a height of 100 give (320 - 50 - 140) / 0.5 = 260
        // and (320 + 50 - 140) / 0.5 = 460.
        long long x1 = py::round_to_int((cx - bw / 2.0 - left) * inv_scale);
        long long y1 = py::round_to_int((cy - bh / 2.0 - top) * inv_scale);
        long long x2 = py::round_to_int((cx + bw / 2.0 - left) * inv_scale);
        long long y2 = py::round_to_int((cy + bh / 2.0 - top) * inv_scale);
        // Left and top stop at the last pixel, right and bottom one past it, which keeps the far
        // edges exclusive.
        x1 = std::max(0LL, std::min<long long>(width - 1, x1));
        y1 = std::max(0LL, std::min<long long>(height - 1, y1));
        x2 = std::max(1LL, std::min<long long>(width, x2));
        y2 = std::max(1LL, std::min<long long>(height, y2));
        if (x2 <= x1 || y2 <= y1)
            continue;
        // From here on the enlarged region replaces the raw box, so the minimum of 12 pixels and
        // the suppression both apply to the enlarged one.
        const PlainBox ctx = _auto_nudity_context_box({x1, y1, x2, y2}, width, height, label, mode);
        if (ctx[2] - ctx[0] < 12 || ctx[3] - ctx[1] < 12)
            continue;
        // The three lists must grow together, because an index returned by suppression is used to
        // look up kept_meta. This list holds x, y, width and height, while kept_meta holds
        // corners.
        out.nms_boxes.push_back(
            {int(ctx[0]), int(ctx[1]), int(ctx[2] - ctx[0]), int(ctx[3] - ctx[1])});
        out.nms_scores.push_back(float(conf));
        out.kept_meta.append(AutoNudityBox{ctx[0], ctx[1], ctx[2], ctx[3], conf});
    }
    return out;
}

AutoNudityBoxes _auto_nudity_detect_explicit_boxes(const BgrImage *frame_bgr, const QVariant &mode,
                                                   const ShouldCancel &should_cancel)
{
    cancellation_test(should_cancel);
    const VisionFunctions vision = VisionFunctions::load();
    return _auto_nudity_detect_explicit_boxes_with(vision, frame_bgr, mode, should_cancel);
}

AutoNudityBoxes _auto_nudity_detect_explicit_boxes_with(const VisionFunctions &vision,
                                                        const BgrImage *frame_bgr,
                                                        const QVariant &mode,
                                                        const ShouldCancel &should_cancel)
{
    if (!frame_bgr)
        return {};
    const int h = frame_bgr->rows;
    const int w = frame_bgr->cols;
    if (h <= 0 || w <= 0)
        return {};
    const QString resolved = parse_auto_nudity_mode(mode, AUTO_NUDITY_MODE_DEFAULT);
    if (resolved == QLatin1String("off"))
        return {};

    const AutoNudityDetectorRuntimePtr runtime = _load_auto_nudity_detector_runtime();
    // The first call may have spent a long time loading the model, so the caller is asked again
    // before the inference.
    cancellation_test(should_cancel);
    const int S = std::max(32, runtime->input_size);
    const QStringList labels =
        runtime->labels.isEmpty() ? AUTO_NUDITY_DETECTOR_CLASSES : runtime->labels;

    const LetterboxGeometry geometry = letterbox_geometry(w, h, S);
    // Every element is written by the letterbox step.
    const auto tensor = std::make_unique_for_overwrite<float[]>(size_t(3) * size_t(S) * size_t(S));
    vision.letterbox_to_tensor(*frame_bgr, geometry, tensor.get());
    const std::vector<OnnxTensor> outputs =
        runtime->session->run(runtime->input_name, tensor.get(), {1, 3, S, S});
    cancellation_test(should_cancel);
    if (outputs.empty())
        return {};

    const AutoNudityCandidates candidates =
        _auto_nudity_decode_detector_output(outputs.front(), geometry, w, h, resolved, labels);
    if (candidates.kept_meta.isEmpty())
        return {};
    // Scores were narrowed to float. Taking 0.000001 off the limit keeps a score that exactly met
    // the lowest threshold above it after rounding.
    const std::vector<int> kept = vision.nms_boxes(
        candidates.nms_boxes, candidates.nms_scores,
        float(std::max(0.01, candidates.min_conf - 0.000001)), float(AUTO_NUDITY_DETECTOR_NMS_IOU));
    AutoNudityBoxes detections;
    for (int index : kept) {
        if (index >= 0 && index < candidates.kept_meta.size())
            detections.append(candidates.kept_meta.at(index));
    }
    if (detections.isEmpty())
        return {};
    // Suppression drops overlapping duplicates, but separate boxes that lie close together can
    // remain; this step joins them and limits their number.
    return _auto_nudity_merge_detected_boxes(detections, w, h);
}

} // namespace purlo
