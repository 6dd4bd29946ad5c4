/*
 * Keeps one process-wide set of limits behind a mutex, which readers copy and a scoped override
 * swaps out and later restores.
 */
#include "subtitles/subtitle_tool_limits.h"

#include <QMutex>
#include <QMutexLocker>

namespace purlo {

namespace {

QMutex &limits_mutex()
{
    static QMutex mutex;
    return mutex;
}

SubtitleToolLimits &current_limits()
{
    static SubtitleToolLimits limits;
    return limits;
}

} // namespace

SubtitleToolLimits subtitle_tool_limits()
{
    QMutexLocker lock(&limits_mutex());
    return current_limits();
}

ScopedSubtitleToolLimits::ScopedSubtitleToolLimits(SubtitleToolLimits limits)
{
    QMutexLocker lock(&limits_mutex());
    // The destructor puts back whatever is saved here, so overlapping overrides must end in
    // reverse order of creation.
    previous_ = current_limits();
    current_limits() = limits;
}

ScopedSubtitleToolLimits::~ScopedSubtitleToolLimits()
{
    QMutexLocker lock(&limits_mutex());
    current_limits() = previous_;
}

} // namespace purlo
