#pragma once

#include "detect/context_boxes.h"
#include "model/processing_defaults.h"

#include <QList>

#include <array>

namespace purlo
{

// One detected region of a frame, in frame pixels, with the detector's score.
struct AutoNudityBox {
    long long x1 = 0;
    long long y1 = 0;
    long long x2 = 0;
    long long y2 = 0;
    double score = 0.0;

    friend bool operator==(const AutoNudityBox &, const AutoNudityBox &) = default;
};

using AutoNudityBoxes = QList<AutoNudityBox>;

// Intersection over union of two boxes, 0..1.
double _auto_nudity_box_iou(const PlainBox &box_a, const PlainBox &box_b);
// Same for boxes given with fractional coordinates: each is truncated toward zero.
double _auto_nudity_box_iou(const std::array<double, 4> &box_a, const std::array<double, 4> &box_b);

// Best first (score, then area; stable), at most max(1, max_boxes) of them.
AutoNudityBoxes
_auto_nudity_sort_and_limit_boxes(const AutoNudityBoxes &boxes,
                                  long long max_boxes = AUTO_NUDITY_TRACK_MAX_BOXES);

// Fuses overlapping or nearby boxes into their union until none fuse; at most
// AUTO_NUDITY_TRACK_MAX_BOXES come back, best first.
AutoNudityBoxes _auto_nudity_merge_detected_boxes(const AutoNudityBoxes &boxes, long long width,
                                                  long long height);

} // namespace purlo
