/*
 * Paints the bar through the style first, then draws the same label again in a second colour,
 * clipped to the part the chunk leaves open. Repainting only adds to the base result, so every
 * early return leaves the plain style-drawn bar.
 */
#include "ui/widgets/two_tone_progress_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

#include <algorithm>
#include <cmath>

namespace purlo {

void TwoToneProgressBar::setUnfilledTextColor(const QColor &color)
{
    unfilled_text_ = color;
    update();
}

void TwoToneProgressBar::paintEvent(QPaintEvent *event)
{
    QProgressBar::paintEvent(event);
    if (!isTextVisible() || orientation() != Qt::Horizontal || maximum() <= minimum() ||
        value() < minimum())
        return;
    const QString label = text();
    if (label.isEmpty())
        return;
    QStyleOptionProgressBar opt;
    initStyleOption(&opt);
    const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &opt, this);
    // At 50 in a range of 0 to 200, a contents width of 300 gives a fraction of 0.25 and 75 filled
    // pixels.
    const double fraction =
        std::clamp(double(value() - minimum()) / double(maximum() - minimum()), 0.0, 1.0);
    const int filled = int(std::lround(contents.width() * fraction));
    QRect unfilled = contents;
    // Right-to-left layout and inverted appearance cancel each other out.
    const bool from_right = (layoutDirection() == Qt::RightToLeft) != invertedAppearance();
    if (from_right)
        unfilled.setRight(contents.right() - filled);
    else
        unfilled.setLeft(contents.left() + filled);
    if (unfilled.isEmpty())
        return;
    QPainter painter(this);
    painter.setClipRect(unfilled);
    painter.setPen(unfilled_text_);
    painter.setFont(font());
    const QRect label_rect = style()->subElementRect(QStyle::SE_ProgressBarLabel, &opt, this);
    painter.drawText(label_rect, int(alignment()) | Qt::TextSingleLine, label);
}

} // namespace purlo
