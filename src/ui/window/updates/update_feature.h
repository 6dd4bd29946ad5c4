#pragma once

// The window side of updates: the automatic and manual update checks and the hand-off to the
// updater.

#include <QObject>

namespace purlo {

class MainWindow;

class UpdateFeature : public QObject
{
    Q_OBJECT
public:
    explicit UpdateFeature(MainWindow &w);

public slots:
    void _auto_check_updates();
    void check_updates_manual();

private:
    MainWindow &w_;
};

} // namespace purlo
