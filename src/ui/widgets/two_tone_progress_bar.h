#pragma once

// A progress bar whose text stays legible over both of its parts: the style
// draws the text in one colour, chosen to read on the filled chunk; over the
// unfilled part the text is drawn again in a colour of its own.

#include <QColor>
#include <QProgressBar>

namespace purlo {

class TwoToneProgressBar : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;

    void setUnfilledTextColor(const QColor &color);
    QColor unfilledTextColor() const { return unfilled_text_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor unfilled_text_{Qt::black};
};

} // namespace purlo
