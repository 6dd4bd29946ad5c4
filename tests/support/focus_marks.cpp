/*
 * Walks a window with simulated Tab presses and compares pictures of each stop with and without
 * the focus. The list from the walk is in the form the comparison takes. Both move the focus and
 * do not put it back.
 */
#include "focus_marks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QTest>

namespace purlo::test {

namespace {

QString name_of(QWidget *w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        name += QLatin1Char(' ') + b->text();
    if (!w->objectName().isEmpty())
        name += QLatin1Char('#') + w->objectName();
    return name;
}

void bring_into_view(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            area->ensureWidgetVisible(w);
}

} // namespace

QList<QWidget *> tab_stops_from(QWidget *from)
{
    from->setFocus(Qt::TabFocusReason);
    QList<QWidget *> visited;
    // A label's links take Tab one after the other before the focus moves on.
    for (int i = 0; i < 300; ++i) {
        QWidget *now_from = QApplication::focusWidget();
        if (!now_from)
            break;
        QTest::keyClick(now_from, Qt::Key_Tab);
        QWidget *now = QApplication::focusWidget();
        if (!now)
            break;
        if (now == from) {
            // With nothing visited yet, the focus has not left `from`, whose own links may still
            // be taking Tab.
            if (visited.isEmpty())
                continue;
            visited.append(from);
            break;
        }
        if (!visited.isEmpty() && visited.last() == now)
            continue;
        // A loop that does not return to `from`: A to B to C to B ends with B, C.
        if (visited.contains(now))
            break;
        visited.append(now);
    }
    // The window's only stop.
    if (visited.isEmpty() && QApplication::focusWidget() == from)
        visited.append(from);
    return visited;
}

QStringList stops_without_a_focus_mark(const QList<QWidget *> &stops)
{
    QStringList unmarked;
    for (QWidget *stop : stops) {
        bring_into_view(stop);
        stop->setFocus(Qt::TabFocusReason);
        // The wait lets the focus change reach the widget before the picture; one differing pixel
        // counts as a mark.
        QTest::qWait(20);
        const QImage focused = stop->grab().toImage();
        stop->clearFocus();
        QTest::qWait(20);
        if (stop->grab().toImage() == focused)
            unmarked << name_of(stop);
    }
    return unmarked;
}

} // namespace purlo::test
