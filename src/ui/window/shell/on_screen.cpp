#include "ui/window/shell/on_screen.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace purlo {

namespace {

constexpr int kLatestMs = 1000;

// Lives under the context; watches the native window for its exposure.
class ExposureWatch : public QObject
{
public:
    ExposureWatch(QWindow *handle, QObject *context, std::function<void()> job)
        : QObject(context), job_(std::move(job))
    {
        handle->installEventFilter(this);
        QTimer::singleShot(kLatestMs, this, [this] { run(); });
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        // The exposure is painted while it is handled: the job comes after.
        if (event->type() == QEvent::Expose)
            QTimer::singleShot(0, this, [this] { run(); });
        return false;
    }

private:
    void run()
    {
        if (!job_)
            return;
        const std::function<void()> job = std::move(job_);
        job_ = nullptr;
        deleteLater();
        job();
    }

    std::function<void()> job_;
};

} // namespace

void run_once_on_screen(QWidget &window, QObject *context, std::function<void()> job)
{
    QWindow *handle = window.windowHandle();
    if (!window.isVisible() || !handle || handle->isExposed()) {
        job();
        return;
    }
    new ExposureWatch(handle, context, std::move(job));
}

} // namespace purlo
