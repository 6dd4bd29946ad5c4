#pragma once

#include <QString>

namespace purlo {

// One subtitle cue, times in seconds.
struct SrtCue {
    double start;
    double end;
    QString text;

    friend bool operator==(const SrtCue &, const SrtCue &) = default;
};

} // namespace purlo
