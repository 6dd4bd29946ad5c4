#pragma once

// Frame identity and sync of cut results: decoded frame hashes, the frames a
// cut must keep, and the flash and burst times of the sync fixture.

#include "model/range.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace purlo::test {

struct DecodedFrames
{
    QStringList hashes;        // MD5 of each decoded picture, in presentation order
    std::vector<double> times; // presentation times in seconds
};
// The first video stream's pictures, every one (no frame-rate conversion).
DecodedFrames decoded_frames(const QString &path);

// Indices of the source frames whose times lie in `keeps` (each range from
// its start, up to but not including its end; ranges ascending).
std::vector<int> kept_frame_indices(const DecodedFrames &source, const std::vector<Range> &keeps);

// Rising edges: frames brighter than `luma` and 1 ms audio windows louder
// than `rms_db`, as presentation times of one decoding run.
struct SyncMarks
{
    std::vector<double> flashes;
    std::vector<double> bursts;
};
SyncMarks sync_marks(const QString &path, double luma = 200.0, double rms_db = -20.0);

// Burst minus flash for each flash, pairing each flash with the nearest burst.
std::vector<double> burst_minus_flash(const SyncMarks &marks);

} // namespace purlo::test
