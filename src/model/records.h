/*
 * Defines plain value records whose equality compares every field, with hashes for both Qt and
 * standard containers; the std::hash versions forward to qHash with its default seed.
 */
#pragma once

// Records shared by several areas. BatchJob and SmartReviewDetection are
// treated as immutable values and may serve as hash keys.

#include "model/srt_cue.h"

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace purlo {

struct BatchJob {
    QString video;
    QString srt;
    int audio_track_index = 0;
    std::optional<QString> out_video = std::nullopt;
    std::optional<QString> out_srt = std::nullopt;

    // A field added here joins the comparison by itself, but qHash lists its fields by hand and
    // must be extended separately.
    friend bool operator==(const BatchJob &, const BatchJob &) = default;
};

struct SmartReviewDetection {
    QString term;
    QString display_text;
    QString context;
    // This and the next two fields have no default value, so set them when creating a record.
    double cue_start_s;
    double cue_end_s;
    int occurrence_count;

    friend bool operator==(const SmartReviewDetection &, const SmartReviewDetection &) = default;
};

size_t qHash(const BatchJob &job, size_t seed = 0);
size_t qHash(const SmartReviewDetection &d, size_t seed = 0);

} // namespace purlo

template <> struct std::hash<purlo::BatchJob> {
    std::size_t operator()(const purlo::BatchJob &j) const noexcept { return purlo::qHash(j); }
};

template <> struct std::hash<purlo::SmartReviewDetection> {
    std::size_t operator()(const purlo::SmartReviewDetection &d) const noexcept
    {
        return purlo::qHash(d);
    }
};
