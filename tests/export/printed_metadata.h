#pragma once

#include <QString>

#include <utility>
#include <vector>

namespace purlo::test {

// The (time, value) pairs of one key in a file written by FFmpeg's metadata
// print filters; -inf reads as -200 dB.
std::vector<std::pair<double, double>> printed_values(const QString &file, const char *key);

// The times at which the values rise above the threshold.
std::vector<double> rising_edges(const std::vector<std::pair<double, double>> &values,
                                 double threshold);

} // namespace purlo::test
