#pragma once

// Media paths handed over by later starts while this one is still starting:
// its window is being made or is loading its own start-up file, and an open
// then would be refused ("Please wait for the current load to finish.") or
// replaced by that file. They are kept and opened, in their order, once the
// start-up file has been taken and the window is idle; one at a time, each
// when the one before has settled. Later hand-offs are opened at once.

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

    // A path handed over: opened now when the start-up is over, else kept.
    void request(const QString &path);
    // The window has taken its own start-up file, or has none.
    void start();

    bool start_up_over() const { return over_; }
    const QStringList &held() const { return held_; }

private:
    void tick();

    std::function<bool()> idle_;
    std::function<void(const QString &)> open_;
    QTimer *timer_ = nullptr;
    QStringList held_;
    bool over_ = false;
};

} // namespace purlo
