/*
 * Folds each record's fields into one seeded hash, every step starting from the hash so far, so
 * that records that compare equal hash alike.
 */
#include "model/records.h"

namespace purlo {

namespace {

size_t hash_optional_text(const std::optional<QString> &v, size_t seed)
{
    // An absent path hashes from a fixed number instead of as an empty string, because equality
    // treats absent and empty as different values.
    return v ? ::qHash(*v, seed) : ::qHash(0x5f3759dfU, seed);
}

size_t hash_seconds(double v, size_t seed)
{
    // 0.0 and -0.0 compare equal, so they must hash alike.
    return ::qHash(v == 0.0 ? 0.0 : v, seed);
}

} // namespace

size_t qHash(const BatchJob &job, size_t seed)
{
    QtPrivate::QHashCombine combine;
    size_t h = seed;
    h = combine(h, job.video);
    h = combine(h, job.srt);
    h = combine(h, job.audio_track_index);
    h = hash_optional_text(job.out_video, h);
    h = hash_optional_text(job.out_srt, h);
    return h;
}

size_t qHash(const SmartReviewDetection &d, size_t seed)
{
    QtPrivate::QHashCombine combine;
    size_t h = seed;
    h = combine(h, d.term);
    h = combine(h, d.display_text);
    h = combine(h, d.context);
    h = hash_seconds(d.cue_start_s, h);
    h = hash_seconds(d.cue_end_s, h);
    h = combine(h, d.occurrence_count);
    return h;
}

} // namespace purlo
