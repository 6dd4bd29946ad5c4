// File drops: which widgets take them, routing to the single editor or the
// batch list, URLs to existing local paths, and the single side of a drop.

#include "ui/window/intake/media_intake.h"

#include "services/app_log.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/main_window.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QSet>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace purlo {

namespace {

// Lets a fixed set of widgets take file drags by making the main window their event filter,
// decides whether a drag belongs to the batch list or the single editor, and turns dropped URLs
// into existing local paths. The event handler picks the target, extracts the paths and passes
// both to the drop handler. That handler turns the drop away while an export, a load or a batch
// intake runs. Otherwise it gives the paths to the batch list, or sorts them into media and
// subtitles for the single side.
const char *const FILTER_PROPERTY = "_purlo_file_drop_filter";

// Null controls are left out, so callers can walk the result without checks of their own.
QList<QWidget *> batch_group(MainWindow &w)
{
    QList<QWidget *> out;
    for (QWidget *widget : {static_cast<QWidget *>(w.ui().list_batches),
                            static_cast<QWidget *>(w.ui().batch_file_drop_area)})
        if (widget)
            out.append(widget);
    return out;
}

// Together with batch_group this covers the same widgets that _configure_file_drop_targets
// prepares. A widget added there but missing from both groups, and not nested in a listed one,
// would refuse the hover, because a target is guessed by position for the drop itself and not for
// the drag before it.
QList<QWidget *> single_group(MainWindow &w)
{
    QList<QWidget *> out;
    const WindowState &s = w.state();
    const WindowControls &c = w.ui();
    for (QWidget *widget :
         {c.single_file_drop_area, static_cast<QWidget *>(s.lbl_drop_hint), s.video_stack,
          static_cast<QWidget *>(s.video_view), static_cast<QWidget *>(c.lbl_video),
          static_cast<QWidget *>(c.lbl_srt), static_cast<QWidget *>(c.in_subtitle_pick),
          static_cast<QWidget *>(c.list_videos), static_cast<QWidget *>(c.list_srts)})
        if (widget)
            out.append(widget);
    return out;
}

// Enter and move events derive from QDropEvent, so one helper serves all three kinds. If taking
// the proposed action throws, a plain accept is tried.
void accept_drag(QDropEvent *event)
{
    try {
        event->acceptProposedAction();
    } catch (...) {
        try {
            event->accept();
        } catch (...) {
        }
    }
}

// Paths are shown as plain text: a file name is never read as markup.
void append_log(MainWindow &w, const QString &line)
{
    try {
        QTextEdit *log = w.ui().log;
        if (!log)
            return;
        // Writing through a separate cursor instead of the widget's own keeps a selection in the
        // log from being replaced by the new text.
        QTextCursor cursor(log->document());
        cursor.movePosition(QTextCursor::End);
        // An empty document already has one block, so the first line goes into it and no blank
        // line appears at the top.
        if (!log->document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(line);
    } catch (...) {
    }
}

} // namespace

void MediaIntake::_configure_file_drop_targets()
{
    const WindowState &s = w_.state();
    const WindowControls &c = w_.ui();
    const QList<QWidget *> candidates{c.single_file_drop_area,
                                      s.lbl_drop_hint,
                                      s.video_stack,
                                      s.video_view,
                                      c.lbl_video,
                                      c.lbl_srt,
                                      c.in_subtitle_pick,
                                      c.list_videos,
                                      c.list_srts,
                                      c.batch_file_drop_area,
                                      c.list_batches};
    QSet<QWidget *> seen;
    for (QWidget *widget : candidates) {
        if (!widget)
            continue;
        // A scroll area receives its drags at the viewport, so the viewport needs the same setup
        // as the area around it.
        QList<QWidget *> targets{widget};
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
            if (QWidget *viewport = area->viewport())
                targets.append(viewport);
        for (QWidget *target : targets) {
            if (seen.contains(target))
                continue;
            seen.insert(target);
            try {
                target->setAcceptDrops(true);
                // The mark stays on the widget, so a repeated call of this method does not install
                // the filter again. The set above only removes duplicates within one call.
                if (!target->property(FILTER_PROPERTY).toBool()) {
                    target->installEventFilter(&w_);
                    target->setProperty(FILTER_PROPERTY, true);
                }
            } catch (...) {
            }
        }
    }
}

// Climbs the parent chain from the widget itself, so a widget counts as inside itself. The
// viewport of the batch list, for example, reaches the list after one step.
bool MediaIntake::_widget_is_or_is_inside(const QWidget *widget, const QWidget *ancestor)
{
    if (!widget || !ancestor)
        return false;
    for (const QWidget *step = widget; step; step = step->parentWidget())
        if (step == ancestor)
            return true;
    return false;
}

std::optional<QString> MediaIntake::_file_drop_target_for_widget(QWidget *widget)
{
    if (!widget)
        return std::nullopt;
    // Batch widgets are tested first, so a widget that lies within both groups counts as batch.
    for (QWidget *group : batch_group(w_))
        if (_widget_is_or_is_inside(widget, group))
            return QStringLiteral("batch");
    for (QWidget *group : single_group(w_))
        if (_widget_is_or_is_inside(widget, group))
            return QStringLiteral("single");
    return std::nullopt;
}

bool MediaIntake::_handle_file_drop_event(QObject *obj, QEvent *event)
{
    if (!event)
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    // The cast is valid because the type check above lets through just the three kinds that are
    // QDropEvent or derived from it.
    auto *drop = static_cast<QDropEvent *>(event);
    const QMimeData *mime = drop->mimeData();
    if (!mime || !mime->hasUrls())
        return false;
    auto *widget = qobject_cast<QWidget *>(obj);
    std::optional<QString> target = _file_drop_target_for_widget(widget);
    // A hover over an unknown widget stays unaccepted, but a drop that gets this far is given a
    // target by its position, with the single side as the fallback.
    if (!target && type == QEvent::Drop) {
        try {
            target = _drop_event_targets_batch_area(drop, widget) ? QStringLiteral("batch")
                                                                  : QStringLiteral("single");
        } catch (...) {
            target = QStringLiteral("single");
        }
    }
    if (!target)
        return false;
    // A hover is accepted without looking at the files; missing or unsupported ones come to light
    // at the drop.
    if (type != QEvent::Drop) {
        accept_drag(drop);
        return true;
    }
    QStringList paths;
    // If the conversion throws, the list stays empty and handle_dropped_files reports a failed
    // drop, unless it refuses as busy first.
    try {
        paths = paths_from_urls(mime->urls());
    } catch (...) {
        log_exception(std::current_exception());
    }
    handle_dropped_files(paths, *target);
    accept_drag(drop);
    return true;
}

bool MediaIntake::_drop_event_targets_batch_area(QDropEvent *event, QWidget *receiver)
{
    QListWidget *list = w_.ui().list_batches;
    if (!list || !list->isVisible() || !event)
        return false;
    // A drop event carries its point in the receiver's coordinates only.
    if (!receiver)
        receiver = &w_;
    const QPoint point = event->position().toPoint();
    try {
        // childAt expects window coordinates. A drop at (10, 5) in a child whose corner sits at
        // (200, 100) in the window is looked up at (210, 105).
        const QPoint local =
            receiver == &w_ ? point : w_.mapFromGlobal(receiver->mapToGlobal(point));
        if (_widget_is_or_is_inside(w_.childAt(local), list))
            return true;
    } catch (...) {
    }
    // Second try by screen position, reached when the first lookup found nothing inside the list
    // or threw.
    try {
        const QPoint global = receiver->mapToGlobal(point);
        return _widget_is_or_is_inside(QApplication::widgetAt(global), list);
    } catch (...) {
        return false;
    }
}

// The text-based second pass runs when the first yields nothing at all, so one usable URL is
// enough to skip it. Order and duplicates are kept, and folders pass too, since existence is the
// sole test.
QStringList MediaIntake::paths_from_urls(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() || url.scheme().toLower() == u"file") {
            const QString path = url.toLocalFile();
            if (!path.isEmpty() && QFileInfo::exists(path))
                out.append(path);
        }
    }
    if (!out.isEmpty())
        return out;
    for (const QUrl &url : urls) {
        QString text = url.toString();
        if (!text.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive))
            continue;
        text = text.mid(7);
        if (text.startsWith(u'/') && text.size() > 3 && text.at(2) == u':')
            text = text.mid(1);
        if (!text.isEmpty() && QFileInfo::exists(text))
            out.append(text);
    }
    return out;
}

void MediaIntake::handle_dropped_files(const QStringList &paths, const QString &drop_target)
{
    WindowState &s = w_.state();
    if (s._export_busy) {
        w_.statusBar()->showMessage(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return;
    }
    if (w_.batchList()._is_load_in_progress()) {
        w_.statusBar()->showMessage(QStringLiteral("Please wait for the current load to finish."),
                                    2000);
        return;
    }
    // Rows are still being added, or a single file would clear them.
    if (w_.batchList()._refuse_during_batch_intake())
        return;
    if (paths.isEmpty()) {
        const QString text = QStringLiteral("Drop failed: no local files detected.");
        w_.statusBar()->showMessage(text, 4000);
        append_log(w_, text);
        return;
    }
    append_log(w_, QStringLiteral("Dropped files:"));
    for (const QString &path : paths)
        append_log(w_, QStringLiteral("  ") + path);
    const auto [media, subs, unsupported] = w_.batchList()._split_supported_paths(paths);
    // The batch list receives the whole unsplit list, and the warnings of the single side below do
    // not apply to it.
    if (drop_target.trimmed().toLower() == u"batch") {
        w_.batchList()._add_batch_items_from_paths(paths);
        return;
    }
    if (!unsupported.isEmpty())
        w_.dialogs().warning(&w_, QStringLiteral("Unsupported dropped files"),
                             QStringLiteral("Unsupported dropped file(s) were ignored:\n\n") +
                                 unsupported.join(u'\n'));
    if (media.isEmpty() && subs.isEmpty()) {
        w_.statusBar()->showMessage(
            QStringLiteral("No supported media/subtitle files found in drop."), 3000);
        return;
    }
    // A lone media file takes the scanning intake, which lists it once a subtitle has been found
    // or picked. Ignored unsupported files do not change this count.
    if (media.size() == 1 && subs.isEmpty()) {
        _start_media_with_subtitle_intake(media.first(), false);
        return;
    }
    if (!w_.batchList()._ensure_single_mode_ready(QStringLiteral("Drop cancelled.")))
        return;
    if (!media.isEmpty())
        s._source_folder_output_video_key.reset();
    // Tells whether the last loop will load a media file that still exists. If not, the first
    // subtitle is loaded at once.
    const bool media_scheduled = !media.isEmpty() && QFileInfo::exists(media.first());
    if (!subs.isEmpty()) {
        if (w_.ui().list_srts)
            w_.ui().list_srts->clear();
        // The first subtitle belongs to the media this drop loads: recorded
        // for it and taken in by its load, not loaded for the media before.
        if (media_scheduled && QFileInfo::exists(subs.first()))
            s._explicit_srt_by_video.insert(media.first(), subs.first());
        // With one media file and two subtitles both are merely listed here; with two subtitles
        // alone the first is loaded and the second listed.
        for (qsizetype i = 0; i < subs.size(); ++i)
            add_srt_file(subs.at(i), i == 0 && !media_scheduled);
    }
    // Media come last, so the subtitle recorded above is in place when the first file starts to
    // load.
    for (qsizetype i = 0; i < media.size(); ++i)
        add_video_file(media.at(i), i == 0);
}

} // namespace purlo
