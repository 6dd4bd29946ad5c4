// Runtime warnings into the status bar and log, the window's own drop
// handlers, the start-up tool check and the export guard.

#include "services/app_log.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/tool_texts.h"
#include "ui/window/updates/install_feature.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QStatusBar>
#include <QTextEdit>

namespace purlo {

// Shows only the last drained warning in the status bar, where each message replaces the one
// before; the log receives them all. Separate try blocks let the log be written even if the status
// bar fails.
void MainWindow::_flush_runtime_warnings()
{
    const QStringList warnings = _drain_runtime_warnings(5);
    if (warnings.isEmpty())
        return;
    try {
        statusBar()->showMessage(warnings.last(), 5000);
    } catch (...) {
    }
    try {
        for (const QString &w : warnings)
            ui_.log->append(QStringLiteral("[WARN] ") + w);
    } catch (...) {
    }
}

// Qt sends the later move and drop events only if the enter event is accepted, so drags without
// URLs, such as plain text, stop here.
void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Repeats the test because each move event carries its own acceptance.
void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>{};
    const QStringList paths = intake_->paths_from_urls(urls);
    const QString target = intake_->_drop_event_targets_batch_area(event)
                               ? QStringLiteral("batch")
                               : QStringLiteral("single");
    // When _probe returns false the files are not handed on, yet the drop is still accepted below.
    if (_probe(QStringLiteral("handle_dropped_files"), {paths, target}))
        intake_->handle_dropped_files(paths, target);
    event->acceptProposedAction();
}

// Returns the absent tools in the fixed order ffmpeg, ffprobe; an empty list means both were
// found.
QStringList MainWindow::_missing_export_tools()
{
    QStringList missing;
    for (const QString &name : {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")})
        if (!seams_.find_tool(name))
            missing.append(name);
    return missing;
}

// Only informs the user. The stop itself is made by _ensure_required_tools_for_export when an
// export is asked for.
void MainWindow::_check_tools()
{
    const QStringList missing = _missing_export_tools();
    if (missing.isEmpty())
        return;
    statusBar()->showMessage(missing_tools_status_text(missing), 7000);
    try {
        ui_.log->append(QStringLiteral("[INFO] Missing required tools: ") +
                        missing_tools_text(missing));
    } catch (...) {
    }
}

// True means the export may go on. With a tool missing, the dialog decides; if it returns false,
// the reason goes to the status bar and log.
bool MainWindow::_ensure_required_tools_for_export()
{
    const QStringList missing = _missing_export_tools();
    if (missing.isEmpty())
        return true;
    // A true result is taken as the answer, without a second look-up here.
    if (installs_->_show_ffmpeg_required_dialog(QStringLiteral("Cancel"), false))
        return true;
    statusBar()->showMessage(export_blocked_status_text(missing), 7000);
    try {
        // Names the tools found missing before the dialog opened.
        ui_.log->append(QStringLiteral("[INFO] Export blocked; missing tools: ") +
                        missing_tools_text(missing));
    } catch (...) {
    }
    _update_setup_buttons();
    return false;
}

} // namespace purlo
