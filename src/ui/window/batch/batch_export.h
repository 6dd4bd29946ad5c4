#pragma once

// The batch export: running every job of the batch list in turn and its summary.

#include <QObject>

namespace purlo {

class MainWindow;

class BatchExport : public QObject
{
    Q_OBJECT
public:
    explicit BatchExport(MainWindow &w);

public slots:
    void export_batch_all();

private:
    MainWindow &w_;
};

} // namespace purlo
