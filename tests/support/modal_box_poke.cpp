/*
 * Answers dialogs from a timer, which still fires inside the nested event loop of a blocking
 * exec().
 */
#include "modal_box_poke.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace purlo::test {

ModalBoxPoke::ModalBoxPoke(std::function<void(QMessageBox *)> on_box)
{
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [on_box = std::move(on_box)] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            return;
        }
        // A box that `on_box` leaves open is handed over again at the next tick.
        on_box(box);
    });
    timer_.start();
}

} // namespace purlo::test
