/*
 * Lays out the label's text itself with QTextLayout, and uses the same routine, layOut, to measure
 * and to paint. heightForWidth and sizeHint call it without a painter, paintEvent with one, so the
 * height asked for matches the lines drawn as long as both sides take off the same margins.
 */
#include "ui/window/shell/wrapping_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace purlo {

WrappingLabel::WrappingLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
}

QMargins WrappingLabel::around() const
{
    const int m = margin();
    return contentsMargins() + QMargins(m, m, m, m);
}

int WrappingLabel::layOut(int width, QPainter *painter, QPointF origin) const
{
    QTextLayout layout(text(), font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Margins can use up the whole width: 10 pixels less 6 on each side gives -2, which becomes 1
    // here.
    const qreal line_width = std::max(1, width);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(line_width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    if (painter)
        layout.draw(painter, origin);
    // Rounded up, so 33.2 becomes 34 and the last line is not cut.
    return int(std::ceil(height));
}

int WrappingLabel::heightForWidth(int width) const
{
    const QMargins m = around();
    return layOut(width - m.left() - m.right()) + m.top() + m.bottom();
}

QSize WrappingLabel::sizeHint() const
{
    const QMargins m = around();
    // One line as wide as the text, within reason; narrower rooms wrap it.
    const int width =
        std::min(fontMetrics().horizontalAdvance(text()), 80 * fontMetrics().averageCharWidth()) +
        m.left() + m.right();
    return {width, heightForWidth(width)};
}

// Leaves the text's width out, so a layout may squeeze the label and let it wrap.
QSize WrappingLabel::minimumSizeHint() const
{
    const QMargins m = around();
    return {m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

void WrappingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // The style sheet's box (background, border) as for any label.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect room =
        contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    layOut(room.width(), &painter, room.topLeft());
}

} // namespace purlo
