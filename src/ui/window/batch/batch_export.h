#pragma once

// The batch export: running every job of the batch list in turn and its summary.

#include <QObject>
#include <QString>

namespace purlo {

class MainWindow;

class BatchExport : public QObject
{
    Q_OBJECT
public:
    explicit BatchExport(MainWindow &w);

public slots:
    void export_batch_all();

public:
    // Minimal until this feature is built.
    void _start_next_batch_export();
    void _end_batch_export(const QString &msg);
    bool _has_stale_batch_export_state();

private:
    MainWindow &w_;
};

} // namespace purlo
