#include "ui/window/shell/combo_restyle_deferral.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>

namespace purlo {

namespace {

// Lives as a child of its box; hands the held changes over, in the order
// they came, when the box is polished, then goes.
class HeldRestyle : public QObject
{
public:
    explicit HeldRestyle(QComboBox *box) : QObject(box), box_(box)
    {
        box->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != box_)
            return false;
        switch (event->type()) {
        case QEvent::StyleChange:
        case QEvent::FontChange:
            if (held_.isEmpty() || held_.constLast() != event->type())
                held_.append(event->type());
            return true;
        case QEvent::Polish:
            hand_over();
            return false;
        default:
            return false;
        }
    }

private:
    void hand_over()
    {
        box_->removeEventFilter(this);
        for (QEvent::Type type : std::as_const(held_)) {
            QEvent change(type);
            QCoreApplication::sendEvent(box_, &change);
        }
        held_.clear();
        deleteLater();
    }

    QComboBox *box_;
    QList<QEvent::Type> held_;
};

} // namespace

void defer_combo_restyles(QWidget &root)
{
    for (QComboBox *box : root.findChildren<QComboBox *>()) {
        // A box whose popup exists gains nothing by waiting.
        if (box->findChild<QAbstractItemView *>() || box->testAttribute(Qt::WA_WState_Polished))
            continue;
        new HeldRestyle(box);
    }
}

} // namespace purlo
