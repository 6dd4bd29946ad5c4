// A batch job whose export ended without error is complete only when its output holds what
// was planned: a source cut short while the job ran gives a short file, which fails the job.

#include "ui/window/batch/batch_export.h"

#include "media/frame_rates.h"
#include "media/media_duration.h"
#include "model/range.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "ui/window/batch/pre_export_checks.h"
#include "ui/window/main_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace purlo {

namespace {

// The kept length of a source of `duration_s` with `cuts` taken out.
double kept_length(double duration_s, const std::vector<Range> &cuts)
{
    double removed = 0;
    for (const Range &r : merge_ranges(cuts)) {
        const double start = std::clamp(r.start_s(), 0.0, duration_s);
        const double end = std::clamp(r.end_s(), 0.0, duration_s);
        removed += std::max(0.0, end - start);
    }
    return std::max(0.0, duration_s - removed);
}

template <typename Probe> std::optional<double> probed(Probe probe)
{
    try {
        const double d = probe();
        if (std::isfinite(d) && d > 0)
            return d;
    } catch (const SubprocessCancellationRequested &) {
        throw;
    } catch (...) {
        log_exception(std::current_exception());
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> BatchExport::_job_output_shortfall(const QString &out_video)
{
    const WindowState &s = w_.state();
    if (!s._batch_export_active || s._batch_export_queue.isEmpty())
        return std::nullopt;
    const BatchJob &job = s._batch_export_queue.first().job;
    // The source's length when the job was prepared.
    if (!s._video_duration_s || s._video_duration_for != job.video)
        return std::nullopt;
    const double planned_source = *s._video_duration_s;
    double frame = 0.04;
    if (const auto fps = probed([&] { return ffprobe_frame_rate(job.video).value_or(0.0); }))
        frame = 1.0 / *fps;
    const auto output = probed([&] { return ffprobe_duration(out_video); });
    if (!output)
        return std::nullopt;
    const auto source_now = probed([&] { return ffprobe_duration(job.video); });
    const bool source_shrank = source_now && *source_now < planned_source - frame;
    // Cuts found during the export, and Smart Cut's keyframe alignment, make the kept length
    // unknown beforehand; the plan is checked only where it is known.
    const WindowControls &ui = w_.ui();
    bool smart_cut_used = ui.chk_keyframes && ui.chk_keyframes->isChecked();
    // A safety fallback means the job was cut precisely after all.
    for (const QVariantMap &notice : s._batch_smart_cut_fallbacks)
        if (notice.value(QStringLiteral("media")).toString() == QDir::toNativeSeparators(job.video))
            smart_cut_used = false;
    const bool plan_known = !smart_cut_used &&
                            !(ui.chk_smart_review && ui.chk_smart_review->isChecked()) &&
                            !w_.preExportChecks()._auto_nudity_requested_for_export(true);
    const double planned = kept_length(planned_source, s.cut_ranges);
    const bool short_of_plan = plan_known && *output < planned - frame;
    if (!source_shrank && !short_of_plan)
        return std::nullopt;
    QString text = QStringLiteral("The output is shorter than planned: %1 s written of %2 s.")
                       .arg(*output, 0, 'f', 2)
                       .arg(plan_known ? planned : planned_source, 0, 'f', 2);
    if (source_shrank)
        text += QStringLiteral("\n\nThe source file became shorter while it was exported "
                               "(%1 s, was %2 s).")
                    .arg(*source_now, 0, 'f', 2)
                    .arg(planned_source, 0, 'f', 2);
    return text;
}

void BatchExport::_fail_running_job(const QString &reason, const QString &out_video,
                                    const QString &out_srt)
{
    WindowState &s = w_.state();
    QString media;
    if (!s._batch_export_queue.isEmpty()) {
        const QString video = QDir::toNativeSeparators(s._batch_export_queue.first().job.video);
        media = QStringLiteral("\n\nBatch job:\n") + video;
        // What the job wrote is not what was asked for; its fallback note goes with it.
        s._batch_smart_cut_fallbacks.removeIf([&video](const QVariantMap &notice) {
            return notice.value(QStringLiteral("media")).toString() == video;
        });
    }
    for (const QString &path : {out_video, out_srt})
        if (!path.isEmpty())
            QFile::remove(path);
    if (QProgressBar *bar = w_.ui().progress_bar)
        bar->setValue(0);
    s._batch_failure_reason = reason;
    _log_text_line(QStringLiteral("[EXPORT] batch job incomplete: ") + reason);
    w_.dialogs().critical(&w_, QStringLiteral("Batch export error"), reason + media);
    _end_batch_export(QStringLiteral("Batch export aborted (error)."));
}

} // namespace purlo
