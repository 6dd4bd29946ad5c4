// Tests of freshly written video files: a short decode of the first video
// stream, and the checks of a joined hybrid cut.

#include "export/checks_beside.h"
#include "export/cut_operations.h"
#include "media/media_duration.h"
#include "model/python_semantics.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <stdexcept>

namespace purlo {

namespace {

// Tests written video by having ffmpeg decode short stretches of the first video stream to nowhere
// and reading its exit code. _decode_check_failure does this without the worker, which lets
// _validate_hybrid_output start several through _check_beside, while messages and cancellation
// stay with the calling function. _quick_decode_check reports a failure as progress and returns
// false; the hybrid check compares the duration first, then throws at the first failed stretch.
QString first_code_points(const QString &s, int n)
{
    // Counted in code points, not UTF-16 units, so the cut can't split a surrogate pair.
    const QList<uint> points = s.toUcs4();
    if (points.size() <= n)
        return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), n);
}

} // namespace

// An empty result means the decode passed. A failure without any output is still a failure: it
// comes back as an empty string, so test the optional and not its text.
std::optional<QString> _decode_check_failure(const QString &ffmpeg, const QString &path,
                                             double at_s, double span_s)
{
    // With -xerror a decoding error ends ffmpeg with a failing exit code instead of being logged
    // and passed over.
    QStringList cmd{ffmpeg, "-v", "error", "-xerror"};
    if (at_s > 0.0)
        cmd << "-ss" << py::fixed(at_s, 3);
    cmd << "-i" << path << "-t" << py::fixed(std::max(0.5, span_s), 3) << "-map"
        << "0:v:0"
        << "-f"
        << "null"
        << "-";
    StartOptions options;
    options.stdout_ = Redirect::Pipe;
    // ffmpeg logs to stderr; merged into stdout, its messages become the failure text.
    options.stderr_ = Redirect::Stdout;
    options.stdin_ = Redirect::DevNull;
    options.text = true;
    const ProcessResult result = _run(cmd, options);
    if (result.returncode == 0)
        return std::nullopt;
    return first_code_points(py::strip(result.stdout_.as_text()), 180);
}

namespace {

void show_decode_failure(ExportWorker &w, const QString &label, const QString &detail)
{
    emit w.progress((label.isEmpty() ? QStringLiteral("Segment") : label) +
                    QStringLiteral(" decode check failed: ") + detail);
}

} // namespace

bool _quick_decode_check(ExportWorker &w, const ExportRunContext &ctx, const QString &path,
                         double at_s, double span_s, const QString &label)
{
    w._check_cancelled();
    const std::optional<QString> failure = _decode_check_failure(ctx.ffmpeg, path, at_s, span_s);
    // A cancellation during the decode throws here, before a failure could be reported.
    w._check_cancelled();
    if (!failure)
        return true;
    show_decode_failure(w, label, *failure);
    return false;
}

// 3 % of the expected length, held between 0.35 and 2.5 s: 5 s gives 0.35, 60 s gives 1.8, 200 s
// gives 2.5.
double _hybrid_output_tolerance_s(double expected_keep_s)
{
    return std::max(0.35, std::min(2.5, std::max(1.0, expected_keep_s) * 0.03));
}

std::vector<double> _hybrid_boundary_probe_points(const std::vector<double> &boundary_points_s,
                                                  double actual_s)
{
    std::vector<double> points;
    for (const double p : boundary_points_s)
        if (std::isfinite(p) && p > 0.2 && p < actual_s - 0.2)
            points.push_back(p);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() <= 20)
        return points;
    // Thins long lists evenly: 50 points give step 4, so indices 0 to 48 make 13 probes, and the
    // last point is added as the 14th.
    const size_t step = std::max<size_t>(1, points.size() / 12);
    std::vector<double> kept;
    for (size_t i = 0; i < points.size(); i += step)
        kept.push_back(points[i]);
    if (kept.back() != points.back())
        kept.push_back(points.back());
    return kept;
}

void _validate_hybrid_output(ExportWorker &w, const ExportRunContext &ctx, const QString &path,
                             double expected_keep_s,
                             const std::optional<std::vector<double>> &boundary_points_s,
                             bool deep_checks)
{
    const double actual = ffprobe_duration(path);
    const double tol = _hybrid_output_tolerance_s(expected_keep_s);
    // Needed beside the tolerance: with 0.2 s expected, an empty file would be within 0.35 s.
    if (actual <= 0.0)
        throw std::runtime_error("Smart Cut hybrid produced an invalid/empty video.");
    if (std::fabs(actual - expected_keep_s) > tol)
        throw std::runtime_error(("Smart Cut hybrid output duration mismatch (expected ~" +
                                  py::fixed(expected_keep_s, 3) + "s, got " + py::fixed(actual, 3) +
                                  "s).")
                                     .toStdString());
    // The stretches are decoded beside each other; the first failure in
    // this order is the one shown.
    struct Stretch
    {
        double at_s;
        double span_s;
        const char *failure;
    };
    std::vector<Stretch> stretches{
        {0.0, 1.5, "Smart Cut hybrid output failed initial decode check."}};
    // Up to 3 s the initial stretch has to do; a 10 s file is also decoded from 8.0 to 9.5.
    if (actual > 3.0)
        stretches.push_back({std::max(0.0, actual - 2.0), 1.5,
                             "Smart Cut hybrid output failed tail decode check."});
    if (deep_checks)
        for (const double point : _hybrid_boundary_probe_points(
                 boundary_points_s.value_or(std::vector<double>{}), actual))
            stretches.push_back(
                {std::max(0.0, point - 0.7), 1.6,
                 "Smart Cut hybrid output failed decode check near a segment boundary."});
    w._check_cancelled();
    std::vector<std::future<std::optional<QString>>> verdicts;
    // The task holds its own copies of the paths and the stretch, not references to locals here.
    for (const Stretch &s : stretches)
        verdicts.push_back(_check_beside(w, [ffmpeg = ctx.ffmpeg, path, s] {
            return _decode_check_failure(ffmpeg, path, s.at_s, s.span_s);
        }));
    for (size_t i = 0; i < stretches.size(); ++i) {
        w._check_cancelled();
        // Waits for this stretch, whichever finishes first, and rethrows what its task threw.
        const std::optional<QString> failure = verdicts[i].get();
        w._check_cancelled();
        if (failure) {
            show_decode_failure(w, QStringLiteral("Segment"), *failure);
            throw std::runtime_error(stretches[i].failure);
        }
    }
}

} // namespace purlo
