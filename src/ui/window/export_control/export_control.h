#pragma once

// Export control: starting, following and stopping an export, Reset All and the clean-up of
// originals.

#include <QObject>
#include <QVariant>

namespace purlo {

class MainWindow;

class ExportControl : public QObject
{
    Q_OBJECT
public:
    explicit ExportControl(MainWindow &w);

public slots:
    void export_(bool checked = false, bool _interactive = true);
    void stop_export(bool silent = false);
    void reset_all();
    void _refresh_export_elapsed_status();
    void _on_background_recycle_finished(const QVariant &result);

public:
    // Minimal until this feature is built.
    void _start_export_after_keyframes();

private:
    MainWindow &w_;
};

} // namespace purlo
