#pragma once

// Answering the real message boxes a window opens in modal loops of their own.

#include <QTimer>

#include <functional>

class QMessageBox;

namespace purlo::test {

// From construction until stop(), looks at the active modal widget every 20 ms: a message
// box is handed to `on_box`; any other dialog (a first-run guide, a summary) is rejected,
// so nothing waits on it.
class ModalBoxPoke
{
public:
    explicit ModalBoxPoke(std::function<void(QMessageBox *)> on_box);
    void stop() { timer_.stop(); }

private:
    QTimer timer_;
};

} // namespace purlo::test
