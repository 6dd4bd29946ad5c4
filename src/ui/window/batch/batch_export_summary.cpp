// The Smart Cut fallbacks of a starting batch and the summary box at its end.

#include "ui/window/batch/batch_export.h"

#include "media/ffprobe_cache.h"
#include "media/tool_bindings.h"
#include "model/processing_defaults.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "services/message_boxes.h"
#include "ui/window/batch/pre_export_checks.h"
#include "ui/window/export_control/export_control.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace purlo {

// ------------------------------------------------------ Smart Cut fallbacks

bool BatchExport::_batch_job_needs_smart_cut_fallback_notice(const BatchJob &job)
{
    // The ranges are looked up by the job's path exactly as it is spelled in the list, and ranges
    // that request a cut settle the answer before the window's mode is asked.
    if (PreExportChecks::_has_requested_cut_ranges(w_.state()._ranges_by_video.value(job.video)))
        return true;
    // This mode belongs to the window and not to the job, so "cut" makes the answer true for a job
    // without ranges of its own. If the mode cannot be read, the job counts as uncut.
    try {
        return w_.ranges()._current_auto_nudity_mode() == QLatin1String("cut");
    } catch (const std::exception &) {
        return false;
    }
}

// Returns the media paths that lose Smart Cut, in queue order and once each, and records the same
// paths in `_batch_force_precise_for`. A path gets in when its job will be cut and its first video
// stream probes as HEVC.
QStringList BatchExport::_prepare_batch_smart_cut_fallbacks(const QList<BatchExportEntry> &queue)
{
    WindowState &s = w_.state();
    // Emptied before the early return below, so that paths recorded for an earlier run cannot
    // linger when nothing can be probed this time.
    s._batch_force_precise_for = QSet<QString>();
    if (!_preferred_ffmpeg_tools().second)
        return {};
    QStringList result;
    QSet<QString> seen;
    for (const BatchExportEntry &entry : queue) {
        // The raw path string is the key here and in `_batch_force_precise_for`; two spellings of
        // one file count as two files and are probed separately.
        const QString key = entry.job.video;
        if (seen.contains(key))
            continue;
        // Marked before the checks: a second row with the same media would get the same answer, so
        // it is skipped whether or not the first one was recorded.
        seen.insert(key);
        if (!_batch_job_needs_smart_cut_fallback_notice(entry.job))
            continue;
        QString codec;
        try {
            // A source without a video stream leaves the codec empty and so never matches below.
            // The name is lowercased because that comparison is case-sensitive.
            if (ffprobe_has_stream(key, QStringLiteral("v:0")))
                codec = ffprobe_codec(key, QStringLiteral("v:0"))
                            .value_or(QString())
                            .trimmed()
                            .toLower();
        } catch (const SubprocessCancellationRequested &) {
            // A stop request leaves the whole method instead of passing for a failed probe; the
            // paths recorded up to then stay in the window state.
            throw;
        } catch (const std::exception &e) {
            log_exception(e);
            // A failed probe ends as an empty codec: the file is neither forced to precise cutting
            // nor reported, and the loop goes on with the next entry.
            codec.clear();
        }
        if (codec == QLatin1String("hevc") || codec == QLatin1String("h265")) {
            s._batch_force_precise_for.insert(key);
            result << key;
        }
    }
    return result;
}

// ------------------------------------------------------------------ summary

QString BatchExport::_esc_html(const QString &text)
{
    QString out = text;
    // The ampersand has to go first, or the entities made by the next two lines would be escaped
    // again: "a<b" would end as "a&amp;lt;b" instead of "a&lt;b". Quotes stay as they are, so the
    // result suits text between tags, not attribute values.
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return out;
}

// Gives plain text with a newline between the two paths; the caller escapes it and turns the
// newline into a break.
QString BatchExport::_format_batch_summary_line(const BatchExportEntry &entry)
{
    return QStringLiteral("Out:   ") + QDir::toNativeSeparators(entry.out_video) +
           QStringLiteral("\nSRT:   ") + QDir::toNativeSeparators(entry.out_srt);
}

namespace {

// Reads a number from a fallback entry. Only an absent key gives `missing`; a key holding null or
// blank text gives 0, and a negative value such as -0.2 is raised to 0.
double non_negative(const QVariantMap &entry, const QString &key, double missing)
{
    if (!entry.contains(key))
        return missing;
    const QVariant v = entry.value(key);
    if (v.isNull() || v.toString().isEmpty())
        return 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // The exception is not caught while the details are built; it travels up to
    // `_show_batch_summary_popup`, which logs it and shows no box.
    if (!ok)
        throw std::invalid_argument("Smart Cut fallback value is not a number.");
    return std::max(0.0, d);
}

} // namespace

// Collects HTML pieces in `parts` and joins them with breaks at the end, so a piece that is itself
// a break leaves extra space between sections. When a failure reason is given, the head of
// `pending` must be the failed job: three pending entries then show as "Pending: 3" in the top
// block, but as "Failed (1)" and "Not run (2)" in the lists.
QString BatchExport::_batch_summary_details(const QList<BatchExportEntry> &completed,
                                            const QList<BatchExportEntry> &pending, int done,
                                            int total, std::optional<double> elapsed_s,
                                            const QList<QVariantMap> &fallbacks,
                                            const BatchSummaryExtras &extras)
{
    QStringList parts;
    const auto html = [](const QString &text) {
        // Escaping comes before the newline replacement; the other way round the inserted break
        // tags would be escaped and shown as text.
        return _esc_html(text).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    // The jobs of a failed run are named by their source as well.
    const auto line = [](const BatchExportEntry &entry, bool named) {
        return (named ? QStringLiteral("Media: ") + QDir::toNativeSeparators(entry.job.video) +
                            QLatin1Char('\n')
                      : QString()) +
               _format_batch_summary_line(entry);
    };
    const auto list = [&](const QString &title, const QList<BatchExportEntry> &entries,
                          bool named = false) {
        parts << QStringLiteral("<b>%1 (%2):</b>").arg(title).arg(entries.size());
        if (entries.isEmpty()) {
            parts << QStringLiteral("None");
            return;
        }
        for (int i = 0; i < entries.size(); ++i)
            parts << QString::number(i + 1) + QStringLiteral(". ") +
                         html(line(entries.at(i), named));
    };
    list(QStringLiteral("Completed"), completed);
    parts << QStringLiteral("<br>");
    // `first()` needs a non-empty list, so a reason without any pending entry falls through to the
    // plain Pending list.
    if (extras.failure_reason && !pending.isEmpty()) {
        parts << QStringLiteral("<b>Failed (1):</b>");
        parts << QStringLiteral("1. ") + html(line(pending.first(), true)) +
                     QStringLiteral("<br>&nbsp;&nbsp;&nbsp;<b>Why:</b> ") +
                     html(*extras.failure_reason);
        parts << QStringLiteral("<br>");
        // The failed job is dropped from the head; if it was the only pending one, this prints
        // "Not run (0)" and "None".
        list(QStringLiteral("Not run"), pending.mid(1), true);
    } else {
        list(QStringLiteral("Pending"), pending);
    }
    // Unlike the lists above, this section and the fallbacks below disappear entirely when they
    // have no entries.
    if (!extras.left_out.isEmpty()) {
        parts << QStringLiteral("<br>");
        parts << QStringLiteral("<b>Left out (%1):</b>").arg(extras.left_out.size());
        for (int i = 0; i < extras.left_out.size(); ++i)
            parts << QString::number(i + 1) + QStringLiteral(". ") +
                         html(extras.left_out.at(i).first) +
                         QStringLiteral("<br>&nbsp;&nbsp;&nbsp;<b>Why:</b> ") +
                         html(extras.left_out.at(i).second);
    }
    if (!fallbacks.isEmpty()) {
        parts << QStringLiteral("<br>");
        parts << QStringLiteral("<b>Smart Cut safety fallbacks (%1):</b>").arg(fallbacks.size());
        for (int i = 0; i < fallbacks.size(); ++i) {
            const QVariantMap &f = fallbacks.at(i);
            const QString media_text = f.value(QStringLiteral("media")).toString();
            // Already escaped here, so it is appended below without going through `html` again.
            const QString media =
                _esc_html(media_text.isEmpty() ? QStringLiteral("Unknown media")
                                               : QDir::toNativeSeparators(media_text));
            // A fallback the export told in its own words.
            if (const QString note = f.value(QStringLiteral("note")).toString();
                !note.isEmpty()) {
                parts << QString::number(i + 1) + QStringLiteral(". <b>Media:</b> ") + media +
                             QStringLiteral("<br>&nbsp;&nbsp;&nbsp;<b>Why:</b> ") + html(note) +
                             QStringLiteral("<br>&nbsp;&nbsp;&nbsp;<b>Action:</b> Smart Cut was "
                                            "abandoned for this file. The whole file was "
                                            "re-encoded precisely to keep the requested cuts.");
                // An entry with a note never has its measured values read, so they may be absent
                // or malformed.
                continue;
            }
            const double difference = non_negative(f, QStringLiteral("difference_s"), 0.0);
            // The default limit applies only when the key is absent; a key with a blank value
            // reads as a threshold of 0.000.
            const double threshold =
                non_negative(f, QStringLiteral("threshold_s"), SMART_CUT_MISSING_KEEP_MAX_S);
            const QString direction =
                f.value(QStringLiteral("direction")).toString().trimmed().toLower();
            // Any direction other than "extra", a missing one included, is worded as lost content.
            // A difference of 1.25 is shown as "1.250 seconds".
            const QString impact =
                direction == QLatin1String("extra")
                    ? QStringLiteral("would have kept %1 seconds more than requested")
                          .arg(difference, 0, 'f', 3)
                    : QStringLiteral("would have lost %1 seconds of requested kept content")
                          .arg(difference, 0, 'f', 3);
            parts << QString::number(i + 1) + QStringLiteral(". <b>Media:</b> ") + media +
                         QStringLiteral("<br>&nbsp;&nbsp;&nbsp;<b>Why:</b> The provisional "
                                        "keyframe-copy output ") +
                         impact + QStringLiteral(", exceeding the ") +
                         QString::number(threshold, 'f', 3) +
                         QStringLiteral("-second safety threshold.<br>&nbsp;&nbsp;&nbsp;"
                                        "<b>Action:</b> Smart Cut was abandoned for this file. "
                                        "The provisional output was discarded and precise "
                                        "re-encoding was used to preserve the requested cuts.");
        }
    }
    const QVariant elapsed = elapsed_s ? QVariant(*elapsed_s) : QVariant();
    const QString total_label = ExportControl::_format_elapsed_status_label(elapsed);
    // Divided by the files done, not by the total: 90 seconds over 3 done files gives 30. With
    // none done, or no elapsed time, an invalid variant goes to the formatter, which also avoids a
    // division by zero.
    const QVariant average =
        (elapsed_s && done > 0) ? QVariant(*elapsed_s / double(done)) : QVariant();
    const QString average_label = ExportControl::_format_elapsed_status_label(average);
    const QString time_text =
        done == 1 ? total_label + QStringLiteral(" for 1 file with a duration of ") + average_label
                  : total_label + QStringLiteral(" for ") + QString::number(done) +
                        QStringLiteral(" files with an average duration of ") + average_label;
    const QString block = QStringLiteral("<b>Completed:</b> ") + QString::number(done) +
                          QStringLiteral("/") + QString::number(total) +
                          QStringLiteral("<br><b>Pending:</b> ") + QString::number(pending.size()) +
                          QStringLiteral("<br><b>Time taken:</b> ") + _esc_html(time_text);
    // The empty string between the block and the lists becomes a blank line once joined.
    return (QStringList{block, QString()} + parts).join(QStringLiteral("<br>"));
}

namespace {

// Sizes the summary box to its longest line in the font the list is drawn
// in, no wider than the box may grow on its screen: QMessageBox grows no
// wider than that, and a framed list wider than the box would be cut at its
// right edge.
void _fit_summary_box(QMessageBox &box, const QString &title, const QString &list)
{
    static const QRegularExpression line_break(QStringLiteral("<br\\s*/?>"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Polishing applies the style to the box first, so that the fonts read below are the ones it
    // will be drawn with.
    box.ensurePolished();
    int longest = 0;
    for (const auto &[text, label] :
         {std::pair{title, "qt_msgbox_label"}, std::pair{list, "qt_msgbox_informativelabel"}}) {
        // These are the object names QMessageBox gives its own labels; if one is not found, the
        // box's font is used for measuring.
        const auto *shown = box.findChild<QLabel *>(QLatin1String(label));
        QString lines = text;
        for (const QString &line : lines.replace(line_break, QStringLiteral("\n")).split(u'\n')) {
            // Laid out as the label lays it out, in its font, bold parts included.
            QTextDocument doc;
            // The document's default margin would otherwise be added to the width of each line.
            doc.setDocumentMargin(0);
            doc.setDefaultFont(shown ? shown->font() : box.font());
            // Each line is parsed alone, so a tag such as bold must open and close within one line
            // of the summary to be measured properly.
            doc.setHtml(line);
            longest = std::max(longest, int(std::ceil(doc.idealWidth())));
        }
    }
    int box_most = 1000;
    if (const QScreen *screen = box.screen()) {
        const int room = screen->availableGeometry().width();
        // A screen 1280 wide allows 800, one 1920 wide reaches the cap of 1000, and one of 1024 or
        // less may be filled completely.
        box_most = room <= 1024 ? room : std::min(room - 480, 1000);
    }
    // The frame's padding and border beside the text.
    int width = std::clamp(longest + 28, 480, 720);
    // First pass with a trial width, which the layout needs before it can be measured: a longest
    // line of 600 gives 628, while 300 is raised to 480 and 900 is held at 720.
    _left_align_message_box_text(&box, width);
    // What the icon and the box's margins take beside the text.
    box.layout()->activate();
    const int beside = box.layout()->totalMinimumSize().width() - width;
    // With 640 allowed and 100 taken beside the text, a trial width of 720 shrinks to 540. The
    // floor of 240 wins even where the screen leaves less.
    width = std::max(240, std::min(width, box_most - beside));
    // The second pass gives the labels the final width, and the box's minimum is then that width
    // plus what stands beside it.
    _left_align_message_box_text(&box, width);
    box.setMinimumWidth(width + beside);
}

} // namespace

void BatchExport::_show_batch_summary_popup(const QString &msg,
                                            const QList<BatchExportEntry> &completed_entries,
                                            const QList<BatchExportEntry> &pending_entries,
                                            int done, int total, std::optional<double> elapsed_s,
                                            const std::optional<QList<QVariantMap>> &fallbacks,
                                            const BatchSummaryExtras &extras)
{
    // Errors while building or showing the box are logged and go no further, so a summary that
    // cannot be shown does not disturb the caller; only a stop request passes through.
    try {
        const QString details =
            _batch_summary_details(completed_entries, pending_entries, done, total, elapsed_s,
                                   fallbacks.value_or(QList<QVariantMap>()), extras);
        QMessageBox box(&w_);
        _style_summary_message_box(&box);
        box.setWindowTitle(QStringLiteral("Batch Export Summary"));
        box.setText(_esc_html(msg));
        box.setInformativeText(details);
        box.setStandardButtons(QMessageBox::Ok);
        // Has to follow the styling, both texts and the button, since it measures the labels and
        // layout they produce. The message is escaped as it was for the label, so the measured
        // text matches the shown one.
        _fit_summary_box(box, _esc_html(msg), details);
        w_.dialogs().exec(&box);
    } catch (const SubprocessCancellationRequested &) {
        throw;
    } catch (const std::exception &e) {
        log_exception(e);
    }
}

} // namespace purlo
