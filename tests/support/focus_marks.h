#pragma once

// What a keyboard user sees of the focus in a window: the stops Tab visits,
// and whether each stop looks different while it has the focus.

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace purlo::test {

// The stops Tab visits from `from` on until it comes back to `from` (which
// ends the list) or reaches a stop twice.
QList<QWidget *> tab_stops_from(QWidget *from);

// The stops of `stops` that look the same with and without the focus, each
// by its class and text.
QStringList stops_without_a_focus_mark(const QList<QWidget *> &stops);

} // namespace purlo::test
