// Export progress, the status line, the run clock and value formatting.

#include "ui/window/export_control/export_control.h"

#include "services/app_log.h"
#include "ui/window/batch/batch_export.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"

#include <QProgressBar>
#include <QStatusBar>

#include <cmath>

namespace purlo {

// Maps a raw export message to the wording of the status line by testing lower-cased patterns from
// top to bottom; the first match wins. Narrow patterns therefore have to stand above broad ones,
// and a new pattern must be written in lower case or it cannot match.
std::optional<QString> ExportControl::_friendly_export_status(const QString &msg)
{
    const QString s = msg.trimmed();
    if (s.isEmpty())
        return std::nullopt;
    const QString lower = s.toLower();
    auto has = [&lower](const char *t) { return lower.contains(QLatin1String(t)); };
    auto starts = [&lower](const char *t) { return lower.startsWith(QLatin1String(t)); };
    auto r = [](const char *t) { return std::optional<QString>(QString::fromLatin1(t)); };

    if (has("no cut ranges selected; skipping cutting."))
        return r("No cut ranges selected; skipping cutting.");
    if (has("no cuts applied; preserving subtitles"))
        return r("No cuts applied; preserving subtitles.");
    if (has("converting subtitles to srt"))
        return r("Converting subtitles...");
    if (has("no profanity found. skipping censoring."))
        return r("No profanity found. Skipping censoring.");
    if (has("no modifications needed. exporting original media."))
        return r("No modifications needed. Exporting original media.");
    if (has("using original media as working file"))
        return r("Using original media (no cuts).");
    if (starts("export cancelled"))
        return r("Cancelling export...");
    if (has("probing stream") || has("probing media"))
        return r("Preparing media...");
    if (has("checking subtitles for profanity"))
        return r("Scanning subtitles for profanity...");
    if (has("subtitle-guided asr"))
        return r("Matching subtitle windows to speech...");
    if (has("running faster-whisper") || has("running whisperx"))
        return r("Transcribing selected speech windows...");
    if (has("fast backend:") || has("precise backend:"))
        return r("Initializing speech model backend...");
    if (has("faster-whisper word ranges:") || has("whisperx word ranges:"))
        return r("Extracting word timings...");
    if (has("per-word coverage:"))
        return r("Checking word-level confidence and alignment...");
    if (has("per-phrase coverage:"))
        return r("Checking phrase-level alignment...");
    if (has("per-word fallback active"))
        return r("Applying fallback for missed words...");
    // Has to come before the bare "word-level" test below, which would turn the same diagnostics
    // line into "Applying censor...".
    if (has("word-level diagnostics:"))
        return r("Finalizing word-level matching...");
    if (has("preparing an mpeg-ts source"))
        return r("Preparing the MPEG-TS source...");
    // The second pattern takes messages that mention a keyframe anywhere, so "Smart cut: keyframe
    // 12" ends here and not at the general "smart cut" test near the end.
    if (has("scanning keyframes") || has("keyframe"))
        return r("Preparing smart cut...");
    if (has("cutting video") || lower == QLatin1String("processing...") || has("processing media"))
        return r("Processing media...");
    if (has("rewriting subtitles"))
        return r("Updating subtitles...");
    if (has("censoring based on subtitle words") || has("word-level"))
        return r("Applying censor...");
    if (has("rebuilding audio") || has("mute ranges"))
        return r("Processing audio...");
    if (has("smart cut hybrid: concatenating video parts"))
        return r("Joining Smart Cut video segments...");
    if (has("smart cut hybrid: muxing final output"))
        return r("Muxing final video and audio...");
    // Another export is writing the same names: said as it is, with the name.
    if (starts("waiting for another export"))
        return s;
    if (has("finalizing media output"))
        return r("Finalizing media...");
    if (has("finalizing subtitle output"))
        return r("Finalizing subtitles...");
    if (has("starting export"))
        return r("Starting export...");
    if (has("hardware encoding failed"))
        return r("Processing media...");
    // Catch-all for smart cut messages. Placed above the two "smart cut hybrid" tests, it would
    // hide their joining and muxing texts.
    if (has("smart cut"))
        return r("Processing media...");
    if (starts("done") || has("output size"))
        return r("Export complete.");
    if (starts("error"))
        return r("Export failed.");
    // No match is not an error: on_export_progress then keeps the status it already shows.
    return std::nullopt;
}

// Missing, non-numeric and non-finite values give 00:00:00. For 3725.5 the tie rounds to 3726,
// which leaves 6 seconds and 62 whole minutes, then 2 minutes and 1 hour: "01:02:06".
QString ExportControl::_format_elapsed_status_label(const QVariant &seconds)
{
    static const QString zero = QStringLiteral("00:00:00");
    if (!seconds.isValid() || seconds.isNull())
        return zero;
    bool ok = false;
    const double v = seconds.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return zero;
    // Ties go to the even second.
    long long total = static_cast<long long>(std::nearbyint(v));
    if (total < 0)
        total = 0;
    const long long secs = total % 60;
    const long long minutes_all = total / 60;
    const long long minutes = minutes_all % 60;
    // Hours are not wrapped at 24, and the field width of 2 is a minimum, so 360000 seconds reads
    // "100:00:00".
    const long long hours = minutes_all / 60;
    return QStringLiteral("%1:%2:%3")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(secs, 2, 10, QLatin1Char('0'));
}

QString ExportControl::_compose_export_status(const QString &text)
{
    QString msg = text.trimmed();
    if (msg.isEmpty())
        msg = QStringLiteral("Working...");
    // Without a running clock this is nullopt, passed on as an invalid QVariant, and the label
    // falls back to zero time.
    const std::optional<double> elapsed = _current_export_elapsed_seconds();
    const QString label = _format_elapsed_status_label(elapsed ? QVariant(*elapsed) : QVariant());
    return QStringLiteral("Elapsed time: ") + label + QStringLiteral(" | ") + msg;
}

void ExportControl::_show_export_status(const QString &text, bool include_prefix)
{
    WindowState &s = w_.state();
    QString out = _compose_export_status(text);
    if (include_prefix && s._batch_export_active)
        out = w_.loading()._batch_status_prefix() + out;
    // Counts code points, not UTF-16 units, so the cut cannot split a surrogate pair. A text of
    // 181 becomes 177 plus three dots, exactly 180; the batch prefix is already in front and
    // counts towards the limit.
    const QList<uint> cps = out.toUcs4();
    if (cps.size() > 180)
        out = QString::fromUcs4(reinterpret_cast<const char32_t *>(cps.constData()), 177) +
              QStringLiteral("...");
    // An unchanged line is not sent again. The elapsed time is part of the text, so a stored
    // status still gives a new line once the clock reaches another second.
    if (s._last_statusbar_text != std::optional<QString>(out)) {
        s._last_statusbar_text = out;
        w_.statusBar()->showMessage(out);
    }
}

// Redraws the stored status with a new elapsed time while an export is busy. Batch state with no
// work behind it is ended here instead, and the return keeps the old status from being drawn over
// that result.
void ExportControl::_refresh_export_elapsed_status()
{
    WindowState &s = w_.state();
    if (!s._export_busy)
        return;
    if (w_.batchExport()._has_stale_batch_export_state()) {
        _log_text_line(QStringLiteral("[EXPORT] stale batch state cleared: no worker, thread, or "
                                      "pending preflight work"));
        w_.batchExport()._end_batch_export(
            QStringLiteral("Batch export aborted before export could start."));
        return;
    }
    _show_export_status(s._export_status_message);
}

void ExportControl::on_export_progress(const QString &msg)
{
    WindowState &s = w_.state();
    try {
        const QString clean = msg.trimmed();
        // Repeats of these two generic texts are dropped before they reach the log; other repeated
        // messages are logged again.
        if (!clean.isEmpty() && s._last_export_progress_msg == std::optional<QString>(clean) &&
            (clean == QLatin1String("Processing...") ||
             clean == QLatin1String("Processing media...")))
            return;
        if (clean.isEmpty())
            s._last_export_progress_msg.reset();
        else
            s._last_export_progress_msg = clean;
        _log_text_line(QStringLiteral("[EXPORT] ") + msg);
        // After a stop request, worker messages still go to the log but can no longer replace the
        // stopping text.
        if (s._export_stop_requested) {
            s._export_status_message = QStringLiteral("Stopping export...");
            _show_export_status(QStringLiteral("Stopping export..."));
            return;
        }
        const std::optional<QString> friendly = _friendly_export_status(clean);
        if (friendly && !friendly->isEmpty()) {
            // Stored as well as shown, because _refresh_export_elapsed_status draws the line again
            // from this field.
            s._export_status_message = *friendly;
            _show_export_status(*friendly);
        }
    } catch (const std::exception &e) {
        log_exception(e);
    }
}

// Progress only moves forward within a run: after 40, a 35 is dropped and a 41 accepted, and 130
// counts as 100. The remembered value must be reset before lower percentages count again.
void ExportControl::on_export_progress_pct(int pct)
{
    WindowState &s = w_.state();
    const int p = std::clamp(pct, 0, 100);
    if (s._last_progress_pct && p <= *s._last_progress_pct)
        return;
    s._last_progress_pct = p;
    if (w_.ui().progress_bar)
        w_.ui().progress_bar->setValue(p);
    _update_export_left_from_pct(p);
}

std::optional<double> ExportControl::_current_export_elapsed_seconds()
{
    const WindowState &s = w_.state();
    if (!s._export_started_at)
        return std::nullopt;
    const double v = w_.now_s() - *s._export_started_at;
    if (!std::isfinite(v))
        return std::nullopt;
    // A clock reading earlier than the start gives 0, not a negative time.
    return v < 0.0 ? 0.0 : v;
}

QString ExportControl::_format_elapsed_seconds(const QVariant &seconds)
{
    if (!seconds.isValid() || seconds.isNull())
        return QStringLiteral("n/a");
    bool ok = false;
    double v = seconds.toDouble(&ok);
    if (!ok || std::isnan(v))
        return QStringLiteral("n/a");
    if (v < 0.0)
        v = 0.0;
    return QString::number(v, 'f', 2) + QStringLiteral("s");
}

// An existing start time is kept, so a call in mid-run forgets the percentage and the last message
// without restarting the clock. _clear_export_stats has to run first for a new start time.
void ExportControl::_reset_export_stats()
{
    WindowState &s = w_.state();
    if (!s._export_started_at)
        s._export_started_at = w_.now_s();
    s._last_progress_pct.reset();
    s._last_export_progress_msg.reset();
    _refresh_stats_tip_visibility();
}

void ExportControl::_clear_export_stats()
{
    WindowState &s = w_.state();
    s._export_started_at.reset();
    s._last_progress_pct.reset();
    s._last_export_progress_msg.reset();
    _refresh_stats_tip_visibility();
}

} // namespace purlo
