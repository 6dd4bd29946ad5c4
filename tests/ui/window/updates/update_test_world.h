#pragma once

// A real MainWindow offscreen with recording dialogs, its update settings
// pointed at a local HTTPS server, and the updater and quit seams recorded.

#include "temp_dir.h"
#include "tls_test_server.h"
#include "ui/window/main_window.h"
#include "ui/window/shell/window_dialogs.h"
#include "ui/window/updates/update_feature.h"
#include "ui/window/window_seams.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace purlo::test {

inline bool update_wait_for(const std::function<bool()> &done, int timeout_ms = 20000)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// What the "Update available" box showed.
struct OfferSeen
{
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
    QString default_button;
};

struct UpdateWorld
{
    TempDir dir;
    std::shared_ptr<RecordingWindowDialogs> dialogs;
    std::unique_ptr<MainWindow> w;
    struct UpdaterCall
    {
        QString installer;
        qint64 pid;
        QByteArray installer_bytes;
    };
    std::vector<UpdaterCall> updater_calls;
    bool updater_answer = true;
    int quits = 0;
    std::vector<OfferSeen> offers;

    // `auto_check` false marks the automatic check as done, so only the
    // test's own checks run.
    explicit UpdateWorld(bool tray = false, bool auto_check = false)
    {
        WindowSeams seams = WindowSeams::scripted();
        dialogs = std::dynamic_pointer_cast<RecordingWindowDialogs>(seams.dialogs);
        seams.tray_available = [tray] { return tray; };
        seams.startup_update_check = auto_check;
        w = std::make_unique<MainWindow>(false, seams);
        w->state()._startup_update_check_done = !auto_check;
        // The first-run guide opens once the window shows and no box is
        // modal, which the scripted boxes never are: it would take the
        // answer meant for the offer.
        w->state()._startup_help_prompted = true;
        UpdateFeature &u = w->updates();
        u.settings.allowed_hosts = {"127.0.0.1"};
        u.settings.manifest_url = "https://127.0.0.1:1/Purlo/version.json";
        u.run_updater = [this](const QString &installer, qint64 pid) {
            QFile f(installer);
            updater_calls.push_back(
                {installer, pid, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray()});
            return updater_answer;
        };
        u.quit_application = [this] { ++quits; };
    }
    ~UpdateWorld()
    {
        w->state()._closing = true;
        w.reset();
    }

    void serve_from(const TlsTestServer &server)
    {
        UpdateFeature &u = w->updates();
        u.settings.manifest_url = server.url("/Purlo/version.json");
        u.settings.extra_ca_certificates = server.trusted();
    }
    UpdateFeature &updates() { return w->updates(); }
    WindowState &state() { return w->state(); }
    QString status() const { return w->statusBar()->currentMessage(); }

    // Answers the next box run by `exec` by clicking `button` (none: closed
    // without a button), writing down what it showed.
    void answer_offer(const QString &button = {})
    {
        dialogs->queueHandler([this, button](const DialogPrompt &, QDialog *d) -> QVariant {
            auto *box = qobject_cast<QMessageBox *>(d);
            if (!box)
                return int(QDialog::Rejected);
            OfferSeen seen{box->windowTitle(), box->text(), box->textFormat(), {}, {}};
            for (QAbstractButton *b : box->buttons())
                seen.buttons << b->text();
            if (box->defaultButton())
                seen.default_button = box->defaultButton()->text();
            offers.push_back(seen);
            for (QAbstractButton *b : box->buttons())
                if (!button.isEmpty() && b->text() == button) {
                    b->click();
                    return box->result();
                }
            return int(QDialog::Rejected);
        });
    }

    // The prompts of the update flow, as "kind|title|text".
    QStringList update_prompts() const
    {
        static const QStringList titles{"Updates", "Update available", "Update", "Install update"};
        QStringList out;
        for (const DialogPrompt &p : dialogs->prompts())
            if (titles.contains(p.title))
                out << p.kind + "|" + p.title + "|" + p.text;
        return out;
    }
};

} // namespace purlo::test
