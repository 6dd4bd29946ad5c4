#pragma once

// A label for a file name or path: it wraps at spaces where it can and
// anywhere else where it must, so a long name without spaces takes more
// lines instead of running past the label's right edge.

#include <QLabel>

namespace purlo {

class WrappingLabel : public QLabel
{
public:
    explicit WrappingLabel(const QString &text, QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The text's height laid out in `width` pixels; draws it with `painter` when given.
    int layOut(int width, QPainter *painter = nullptr, QPointF origin = {}) const;
    QMargins around() const;
};

} // namespace purlo
