// The export's one percent that only rises, and the window (offset, span)
// in which each stage reports its own share.

#include "export/export_worker.h"

#include "model/python_semantics.h"

#include <algorithm>
#include <cmath>

namespace purlo {

void ExportWorker::_check_cancelled() const
{
    if (_cancelled.load())
        throw ExportCancelled{};
}

void ExportWorker::_emit_pct(double pct)
{
    // A NaN would pass through the clamp, and converting it to int is undefined.
    if (!std::isfinite(pct))
        return;
    const double truncated = std::trunc(pct);
    const int pct_i = int(std::clamp(truncated, 0.0, 100.0));
    // After 40, a value of 40.9 truncates to 40 and emits nothing.
    if (pct_i <= _last_emitted_pct)
        return;
    _last_emitted_pct = pct_i;
    emit progress_pct(pct_i);
}

int ExportWorker::_current_pct() const
{
    return std::clamp(_last_emitted_pct, 0, 100);
}

std::pair<int, int> ExportWorker::_manual_stage_bounds(double start_ratio, double end_ratio) const
{
    const double lo = py::clamp(start_ratio, 0.0, 1.0);
    const double hi = py::clamp(end_ratio, lo, 1.0);
    // With offset 10 and span 80, ratios 0.25 and 0.5 give 30 and 50.
    int stage_lo = _progress_offset + int(py::round_to_int(double(_progress_span) * lo));
    int stage_hi = _progress_offset + int(py::round_to_int(double(_progress_span) * hi));
    const int cur = _current_pct();
    // At 35 already, that stage becomes 35 to 50; starting at 30, its first steps would be dropped
    // by _emit_pct.
    if (stage_lo < cur)
        stage_lo = cur;
    // A stage wholly behind the current percent shrinks to zero width instead of running
    // backwards.
    if (stage_hi < stage_lo)
        stage_hi = stage_lo;
    return {stage_lo, stage_hi};
}

void ExportWorker::_emit_manual_stage_progress(double stage_start, double stage_end, double frac)
{
    const long long lo = (long long)std::trunc(stage_start);
    const long long hi = std::max(lo, (long long)std::trunc(stage_end));
    const double f = py::clamp(frac, 0.0, 1.0);
    // From 30 to 50, a fraction of 0.5 gives 40.
    _emit_pct(double(lo + py::round_to_int(double(hi - lo) * f)));
}

} // namespace purlo
