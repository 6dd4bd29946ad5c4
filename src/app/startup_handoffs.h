#pragma once

// Media paths handed over by later starts. While this one is still starting
// (its window being made or loading its own start-up file), and afterwards
// whenever the window is busy, an open would be refused ("Please wait for the
// current load to finish.") or replaced by what is loading. So they are kept
// and opened in their order once the window is idle: one at a time, each when
// the one before has settled. A hand-off to an idle window with none waiting
// is opened at once.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;

namespace purlo {

class StartupHandoffs : public QObject
{
    Q_OBJECT
public:
    // `idle`: no load, export or modal box is running; `open`: opens a path.
    StartupHandoffs(std::function<bool()> idle, std::function<void(const QString &)> open,
                    QObject *parent = nullptr);

    // A path handed over: opened now when the start-up is over, the window
    // is idle and none waits before it; else kept.
    void request(const QString &path);
    // The window has taken its own start-up file, or has none.
    void start();

    bool start_up_over() const { return over_; }
    const QStringList &held() const { return held_; }

signals:
    // The paths kept changed (one was kept, or one was taken to open).
    void held_changed(const QStringList &held);

private:
    void tick();

    std::function<bool()> idle_;
    std::function<void(const QString &)> open_;
    QTimer *timer_ = nullptr;
    QStringList held_;
    bool over_ = false;
};

} // namespace purlo
