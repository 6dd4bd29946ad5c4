#pragma once

// The checks every export start runs before an export is set up.

#include <QObject>

namespace purlo {

class MainWindow;

class PreExportChecks : public QObject
{
    Q_OBJECT
public:
    explicit PreExportChecks(MainWindow &w);

private:
    MainWindow &w_;
};

} // namespace purlo
