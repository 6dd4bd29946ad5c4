#pragma once

// The window side of updates: the automatic and manual update checks, the
// offer of a newer release and the hand-off to the updater.

#include "update/background_call.h"
#include "update/update_check.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace purlo {

class MainWindow;

class UpdateFeature : public QObject
{
    Q_OBJECT
public:
    explicit UpdateFeature(MainWindow &w);

    // Where updates come from: the deployment's constants; tests point it at
    // a local server or switch updates off.
    UpdateSettings settings;
    // Seams for tests: the start of the updater for the verified installer
    // and this process, and the application's quit.
    std::function<bool(const QString &installer_path, qint64 app_pid)> run_updater;
    std::function<void()> quit_application;

    // Writes the check's start time into the settings; never fails.
    void _mark_update_check();
    // Runs `fn` on a worker thread while the window keeps handling events.
    BackgroundCallResult _run_background_call(std::function<QVariant()> fn);
    void _check_updates(bool interactive = true);
    // The newest usable newer entry, the first of equal versions.
    std::optional<QVariantMap> _select_best_update_entry(const QVariantList &entries) const;
    void _download_and_install_update(const QVariantMap &info);

public slots:
    void _auto_check_updates();
    void check_updates_manual();

private:
    bool export_running() const;
    void show_updates_info(const QString &text);
    void show_update_refusal();
    // The "Update available" box; true when "Update" closed it.
    bool offer_update(const QVariantMap &entry);

    MainWindow &w_;
};

} // namespace purlo
