/*
 * Samples a video into JPEG frames with FFmpeg, has a detector flag them, turns the flags into
 * time ranges and masks those ranges in the working video. The effect stage runs the detection on
 * the current working file, then replaces that path with the result of a render. One sample rate
 * links the steps: it sets how FFmpeg spaces the frames and how flags become times again. The
 * scorer's text messages are forwarded as progress and also parsed for the percentage.
 */
#include "export/stage_nudity.h"

#include "detect/frame_scoring.h"
#include "detect/nudity_settings.h"
#include "detect/sample_ranges.h"
#include "export/nudity_full_pass.h"
#include "export/nudity_selective_effect.h"
#include "media/media_duration.h"
#include "model/cancellation_errors.h"
#include "model/python_semantics.h"
#include "runtime/optional_modules.h"
#include "services/app_log.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace purlo {

QString auto_nudity_fps_text(double sample_fps)
{
    QString text = py::fixed(sample_fps, 3);
    // The loop ends at the decimal point at the latest, so zeros of the whole part survive: 10.0
    // goes "10.000", "10.", "10" and never "1".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

std::optional<double> auto_nudity_scan_fraction(const QString &message)
{
    static const QRegularExpression progress_re(
        QStringLiteral("scanned\\s+(\\d+)/(\\d+)\\s+sampled frame"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = progress_re.match(message);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok_done = false;
    bool ok_total = false;
    const long long first = m.captured(1).toLongLong(&ok_done);
    const long long second = m.captured(2).toLongLong(&ok_total);
    // The pattern admits digits only, so a conversion fails just when a count is too large for
    // long long; the message then moves no progress.
    if (!ok_done || !ok_total)
        return std::nullopt;
    // The count is capped at the total and the divisor is at least 1, so "0/0" gives 0.35 and the
    // result never passes 1.0.
    const long long done = std::max(0LL, std::min(first, second));
    const long long total = std::max(1LL, second);
    // Example: "scanned 50/200 sampled frames" gives 0.35 + 0.65 * 0.25 = 0.5125.
    return 0.35 + 0.65 * double(done) / double(total);
}

std::vector<Range> detect_auto_nudity_ranges(ExportWorker &w, const QString &ffmpeg,
                                             const QString &input_video, const QString &work_dir)
{
    const ExportOptions &opt = w.options();
    const QString mode = parse_auto_nudity_mode(opt.auto_nudity_mode, AUTO_NUDITY_MODE_DEFAULT);
    if (mode == u"off")
        return {};
    w._check_cancelled();
    const double duration = ffprobe_duration(input_video);
    if (duration <= 0.0)
        return {};
    // Asked only after the early returns, so an export with the mode off does not need these
    // packages. When a scan is wanted, a missing one ends it with an error instead of passing as
    // "nothing found".
    const auto [ok, missing] = has_auto_nudity_runtime_dependencies();
    if (!ok)
        throw std::runtime_error(
            ("Auto nudity censor runtime is unavailable. Missing package(s): " + missing)
                .toStdString());

    const auto [stage_start, stage_end] = w._manual_stage_bounds(0.02, opt.do_censor ? 0.2 : 0.28);
    w._emit_pct(stage_start);

    // Mode "cut" samples at least 14 frames per second, so neighbouring samples lie at most about
    // 0.071 s apart.
    double sample_fps = _auto_nudity_analysis_fps(duration);
    if (mode == u"cut")
        sample_fps = std::max(sample_fps, 14.0);
    const QString frame_dir = QDir(work_dir).filePath(QStringLiteral("auto_nudity_frames"));
    if (!QDir().mkpath(frame_dir))
        throw std::runtime_error(("Could not create folder " + frame_dir).toStdString());
    // Six padded digits make name order equal time order up to frame 999999; without padding,
    // frame 10 would sort before frame 2.
    const QString frame_pattern = QDir(frame_dir).filePath(QStringLiteral("frame_%06d.jpg"));
    const QString fps_text = auto_nudity_fps_text(sample_fps);

    const QStringList cmd{ffmpeg,
                          QStringLiteral("-y"),
                          QStringLiteral("-i"),
                          QFileInfo(input_video).absoluteFilePath(),
                          QStringLiteral("-vf"),
                          QStringLiteral("fps=") + fps_text,
                          QStringLiteral("-q:v"),
                          QStringLiteral("4"),
                          QFileInfo(frame_pattern).absoluteFilePath()};
    emit w.progress(QStringLiteral("Auto nudity censor: sampling video at ") + fps_text +
                    QStringLiteral(" fps for ") + mode + QStringLiteral(" detection..."));
    const int rc = w._run_stream(cmd, false, true);
    if (rc != 0)
        throw std::runtime_error(
            QStringLiteral("Auto nudity frame sampling failed (exit %1).").arg(rc).toStdString());
    // The same 0.35 at which auto_nudity_scan_fraction starts, so the scan continues where the
    // sampling ended.
    w._emit_manual_stage_progress(stage_start, stage_end, 0.35);

    QStringList frame_paths;
    const QDir frames(frame_dir);
    for (const QString &name :
         frames.entryList({QStringLiteral("frame_*.jpg")}, QDir::Files, QDir::Name))
        frame_paths.append(frames.filePath(name));
    // Order matters here: the flags carry no file name or time, so a frame's place in this list is
    // what dates it.
    frame_paths.sort();
    if (frame_paths.isEmpty()) {
        emit w.progress(QStringLiteral("Auto nudity censor: no sample frames were generated."));
        w._emit_pct(stage_end);
        return {};
    }
    emit w.progress(QStringLiteral("Auto nudity censor: scanning %1 sampled frame(s) with the "
                                   "explicit-region detector...")
                        .arg(frame_paths.size()));

    // Plain copies, because a lambda cannot capture structured bindings before C++20.
    const int start_pct = stage_start;
    const int end_pct = stage_end;
    const ProgressCallback score_progress_cb = [&w, start_pct, end_pct](const QString &msg) {
        emit w.progress(msg);
        try {
            if (const auto frac = auto_nudity_scan_fraction(msg))
                w._emit_manual_stage_progress(start_pct, end_pct, *frac);
        } catch (const std::exception &) {
            // A progress problem never stops the scan.
        }
    };
    QList<bool> flags;
    try {
        flags = _score_auto_nudity_frame_paths(frame_paths, mode, score_progress_cb,
                                               [&w] { return w._is_cancelled(); });
    } catch (const AutoNudityCancelled &) {
        // The scorer's own cancel type becomes the export's. The throw below covers a check that
        // returns normally, so an interrupted scan is never taken for a finished one.
        w._check_cancelled();
        throw ExportWorker::ExportCancelled{};
    }
    const std::vector<Range> ranges =
        build_auto_nudity_ranges_from_sample_flags(flags, sample_fps, duration);
    w._emit_pct(stage_end);
    emit w.progress(
        QStringLiteral("Auto nudity censor: detected %1 auto mask range(s).").arg(ranges.size()));
    return ranges;
}

void run_auto_nudity_effect_stage(ExportWorker &w, ExportRunContext &ctx)
{
    if (!ctx.has_video || !ctx.auto_nudity_normal_mode)
        return;
    const std::vector<Range> ranges =
        detect_auto_nudity_ranges(w, ctx.ffmpeg, ctx.working_video, ctx.td);
    // The working file stays as it is, and later stages go on with it.
    if (ranges.empty()) {
        emit w.progress(
            QStringLiteral("Auto nudity censor found no matching frames for the selected mode."));
        return;
    }
    // Kept apart from ctx so that the fallback renders from the same unmasked file as the first
    // attempt, on the timeline the ranges were measured on.
    const QString input = ctx.working_video;
    try {
        ctx.working_video = _run_auto_nudity_selective_video_effect(w, ctx, input, ranges);
    } catch (const std::exception &e) {
        // Cancellations are no std::exception and pass; a cancel that raced
        // with an ordinary failure still ends the export as cancelled.
        w._check_cancelled();
        log_exception(e);
        emit w.progress(QStringLiteral("Auto nudity censor: selective patch-render failed "
                                       "validation; falling back to full-pass masking..."));
        // Outside the try block's reach: an error from this second render leaves the stage, so the
        // export does not go on with an unmasked video.
        ctx.working_video = _run_auto_nudity_full_video_effect(w, ctx, input, ranges);
    }
    emit w.progress(QStringLiteral("Auto nudity censor stage completed."));
}

} // namespace purlo
