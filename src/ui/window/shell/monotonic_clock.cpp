/*
 * Reads the steady clock as fractional seconds; only differences between readings carry meaning.
 */
#include "ui/window/shell/monotonic_clock.h"

#include <chrono>

namespace purlo {

double RealMonotonicClock::now_s() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace purlo
