#include "ui/window/shell/panel_splitter.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace purlo {

PanelSplitter::PanelSplitter()
{
    // Collapsing or opening a pane changes what the splitter needs.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        if (last_opening_ && sizes().value(count() - 1) > 0)
            last_opening_ = false;
        updateGeometry();
    });
}

void PanelSplitter::setLastPaneOpening()
{
    last_opening_ = true;
    updateGeometry();
}

void PanelSplitter::resizeEvent(QResizeEvent *event)
{
    // The splitter shares its room out in proportion to the sizes it was
    // last given, from each pane's minimum up; a drag or an animation leaves
    // the sizes it reached there, and every later width would be scaled from
    // that. Given the stretch factors instead, each width gets one split:
    // 3 : 2, each pane at least its minimum. A collapsed pane stays so.
    const QList<int> now = sizes();
    const bool collapsed = now.value(count() - 1) == 0 && now.value(0) > 0;
    if (follows_hints_ && count() > 1 && !collapsed && !last_opening_) {
        QList<int> weights;
        for (int i = 0; i < count(); ++i) {
            const QSizePolicy policy = widget(i)->sizePolicy();
            const int stretch = orientation() == Qt::Horizontal ? policy.horizontalStretch()
                                                                : policy.verticalStretch();
            weights << std::max(1, stretch) * 1000;
        }
        setSizes(weights);
    }
    QSplitter::resizeEvent(event);
}

QSize PanelSplitter::minimumSizeHint() const
{
    const QList<int> now = sizes();
    int along = 0;
    int across = 0;
    int shown = 0;
    for (int i = 0; i < count(); ++i) {
        QWidget *pane = widget(i);
        if (!pane || pane->isHidden())
            continue;
        if (shown++ > 0)
            along += handleWidth();
        QSize need = pane->minimumSizeHint().expandedTo(pane->minimumSize());
        const bool opening = last_opening_ && i == count() - 1;
        if (!opening && isCollapsible(i) && now.value(i) == 0)
            need = QSize(0, need.height());
        along += orientation() == Qt::Horizontal ? need.width() : need.height();
        across = std::max(across, orientation() == Qt::Horizontal ? need.height() : need.width());
    }
    return orientation() == Qt::Horizontal ? QSize(along, across) : QSize(across, along);
}

PanelFrame::PanelFrame(QSplitter *splitter)
{
    setObjectName(QStringLiteral("panelFrame"));
    setFrameShape(QFrame::NoFrame);
    // Only the controls inside take part in Tab.
    setFocusPolicy(Qt::NoFocus);
    setWidgetResizable(true);
    // The window's own background shows through, as it did around the splitter.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setWidget(splitter);
    splitter->setAutoFillBackground(false);
    if (qApp)
        qApp->installEventFilter(this);
}

bool PanelFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        auto *now = static_cast<QWidget *>(watched);
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
             reason == Qt::ShortcutFocusReason) &&
            widget() && widget()->isAncestorOf(now))
            ensureWidgetVisible(now, 8, 8);
    }
    return QScrollArea::eventFilter(watched, event);
}

void PanelFrame::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) &&
        event->modifiers() == Qt::NoModifier) {
        event->ignore();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void PanelFrame::wheelEvent(QWheelEvent *event)
{
    QScrollBar *across = horizontalScrollBar();
    const bool sideways = event->modifiers().testFlag(Qt::ShiftModifier) ||
                          verticalScrollBar()->maximum() <= verticalScrollBar()->minimum();
    const int delta = event->angleDelta().y();
    if (sideways && delta != 0 && across->maximum() > across->minimum() &&
        event->angleDelta().x() == 0) {
        // One notch moves as far as the bar's own wheel step.
        const int lines = QApplication::wheelScrollLines();
        across->setValue(across->value() - delta * lines * across->singleStep() / 120);
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

QSize PanelFrame::minimumSizeHint() const
{
    QSize need = widget() ? widget()->minimumSizeHint() : QScrollArea::minimumSizeHint();
    // On a screen smaller than that the window would reach past the screen's
    // edge: it keeps to the screen and the columns scroll instead.
    const QWidget *top = window();
    if (const QScreen *on = top ? top->screen() : nullptr) {
        const QSize frame = top->frameGeometry().size() - top->size();
        const QSize around = top->size() - size();
        const QSize room = on->availableGeometry().size() - frame - around;
        need = need.boundedTo(room.expandedTo(QSize(1, 1)));
    }
    // A shown window keeps the size it was given, also one below what the
    // columns need (a user's resize without a window manager): a window's
    // minimum above its size would grow the native window, past the screen's
    // edge even. The columns scroll instead.
    if (top && top->isVisible() && !size().isEmpty())
        need = need.boundedTo(size());
    return need;
}

QSize PanelFrame::sizeHint() const
{
    return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
}

bool PanelFrame::viewportEvent(QEvent *event)
{
    // The splitter's needs changed (a group shown, a style polished): the
    // window's minimum follows.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::viewportEvent(event);
}

} // namespace purlo
