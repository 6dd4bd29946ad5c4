/*
 * Runs the update install flow of a real main window against a local TLS server, from the click or
 * the direct call to the hand-over to the updater. UpdateWorld records the dialogs, updater calls
 * and quits, while the servers here supply the manifest and the installer bytes. Dialog answers
 * are queued before the flow starts, since the call returns only once the flow has gone through
 * its boxes. The tests then compare the prompts, the files left on disk and the window's exit
 * flags.
 */
#include "update_test_world.h"

#include "runtime/session_temp.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Served as the download and compared with the bytes the recorded updater read, so a changed or
// cut file shows up.
const QByteArray kInstaller = "#!/bin/sh\necho 'installing Purlo 9.9.9'\nexit 0\n";

// Gives lower-case hex, 64 characters for SHA-256.
QString sha_of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A version no other test process uses, so its download is found by name
// in the private base that parallel tests share.
QString own_version()
{
    // Fixed on the first call, so server, manifest and file lookup agree for the whole run.
    // Process 4321 gives "9.9.4321".
    static const QString v = QString("9.9.%1").arg(QCoreApplication::applicationPid());
    return v;
}

// With process 4321 the default gives "Purlo-9.9.4321-Purlo-Setup.exe". That default is the name
// the flow uses for an entry without an asset name, as entry() below builds.
QString own_download_name(const QString &asset = "Purlo-Setup.exe")
{
    return "Purlo-" + own_version() + "-" + asset;
}

// Downloads of this test's version that exist now.
QStringList own_downloads(const QString &asset = "Purlo-Setup.exe")
{
    QDir base(_purlo_temp_base_dir());
    QStringList out;
    // Each download sits in its own "update-" folder, so the folders are listed first and the file
    // is then looked up by name. Folders of other processes are passed over because their version
    // differs.
    for (const QString &name : base.entryList({"update-*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString file = base.filePath(name + "/" + own_download_name(asset));
        if (QFileInfo::exists(file))
            out << file;
    }
    return out;
}

// A local server that serves a manifest naming its own installer address,
// then the installer.
struct ReleaseServer
{
    TempDir dir;
    // Initialised from dir, so it has to stay declared after it.
    QString manifest_file = dir.file("version.json");
    std::unique_ptr<TlsTestServer> server;

    ReleaseServer(const QString &sha, double installer_delay_s = 0.0)
    {
        // The manifest has to name the server's own address, which is known only once the server
        // exists. The reply therefore points at a file that is written after the server has
        // started.
        ScriptedReply manifest(200, {});
        manifest.body_file = manifest_file;
        ScriptedReply installer(200, kInstaller);
        installer.delay_s = installer_delay_s;
        server =
            std::make_unique<TlsTestServer>(dir, std::vector<ScriptedReply>{manifest, installer});
        // The three values go in by number in a single call, so a percent sign in the address is
        // not taken for another place marker.
        const QString json = QStringLiteral(R"([{"version": "%3", "asset_url": "%1",
            "asset_name": "Purlo-Setup.sh", "sha256": "%2", "notes": "Fixes"}])")
                                 .arg(server->url("/dl/Purlo-Setup.sh"), sha, own_version());
        dir.write("version.json", json.toUtf8());
    }
};

// An update entry for calling the download step directly, without a manifest or an offer box. The
// digest matches kInstaller unless a test passes another.
QVariantMap entry(const QString &url, const QString &sha = sha_of(kInstaller))
{
    return {{"version", own_version()},
            {"asset_url", url},
            {"sha256", sha},
            {"update_available", true}};
}

} // namespace

TEST(Window_UpdateInstall, CheckUpdatesClickDownloadsVerifiesAndHandsOver)
{
    UpdateWorld world(true);
    // The upper-case digest shows that the comparison ignores case. The 0.6 second delay leaves
    // the 50 ms watcher about twelve ticks to catch the progress box.
    ReleaseServer release(sha_of(kInstaller).toUpper(), 0.6);
    world.serve_from(*release.server);
    ASSERT_NE(world.w->ui()._tray_icon, nullptr);
    world.w->ui()._tray_icon->show();
    world.w->show();

    // What is on screen while the installer comes.
    QStringList busy_titles;
    // The click below does not return until the flow is over, so the box can only be seen from a
    // timer that fires in the event loops running meanwhile. A title is noted once, together with
    // its label.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto *p = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget()))
            if (!busy_titles.contains(p->windowTitle()))
                busy_titles << p->windowTitle() << p->labelText();
    });
    watcher.start(50);

    // Queued in the order the boxes come: first the offer, then the install question.
    world.answer_offer("Update");
    world.dialogs->queue(int(QMessageBox::Yes));
    QTest::mouseClick(world.w->ui().btn_update, Qt::LeftButton);
    watcher.stop();

    EXPECT_EQ(world.update_prompts(),
              (QStringList{"exec|Update available|",
                           "question|Install update|Update downloaded. Install now? The app will "
                           "close during install."}));
    ASSERT_EQ(world.offers.size(), 1u);
    EXPECT_EQ(
        world.offers[0].text.toStdString(),
        ("Version " + own_version() + " is available.\n\nRelease notes:\nFixes").toStdString());
    EXPECT_EQ(busy_titles, (QStringList{"Purlo update", "Downloading and verifying update..."}));
    EXPECT_EQ(world.status().toStdString(), "Downloading update...");

    ASSERT_EQ(world.updater_calls.size(), 1u);
    const auto &call = world.updater_calls[0];
    EXPECT_EQ(call.pid, QCoreApplication::applicationPid());
    // The recorder read the file during the call itself, so this proves the installer was complete
    // at the hand-over.
    EXPECT_EQ(call.installer_bytes, kInstaller);
    const QFileInfo installer(call.installer);
    EXPECT_EQ(installer.fileName(), own_download_name("Purlo-Setup.sh"));
    EXPECT_TRUE(installer.absolutePath().startsWith(_purlo_temp_base_dir() + "/update-"));
    EXPECT_TRUE(installer.exists());

    EXPECT_TRUE(world.state()._exit_requested);
    EXPECT_TRUE(world.state()._closing);
    EXPECT_TRUE(world.state()._skip_shutdown_process_kill);
    EXPECT_FALSE(world.w->ui()._tray_icon->isVisible());
    // The quit is not made within the click. It comes from the event loop later, which
    // update_wait_for keeps running for up to two seconds.
    EXPECT_EQ(world.quits, 0);
    ASSERT_TRUE(update_wait_for([&] { return world.quits == 1; }, 2000));

    const auto requests = release.server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/dl/Purlo-Setup.sh");
    // A successful hand-over leaves the download in place for the updater, so the test removes its
    // folder itself.
    _safe_remove_path(installer.absolutePath());
}

TEST(Window_UpdateInstall, BadDigestWarnsAndLeavesNoFile)
{
    UpdateWorld world;
    // The digest belongs to other bytes, so the download itself succeeds and only the check fails.
    // The two requests counted at the end confirm that the installer was fetched.
    ReleaseServer release(sha_of("something else"));
    world.serve_from(*release.server);
    world.answer_offer("Update");
    world.updates().check_updates_manual();
    EXPECT_EQ(world.update_prompts(),
              (QStringList{"exec|Update available|",
                           "warning|Update|Failed to download update or checksum mismatch."}));
    EXPECT_TRUE(own_downloads("Purlo-Setup.sh").isEmpty());
    EXPECT_TRUE(world.updater_calls.empty());
    EXPECT_FALSE(world.state()._exit_requested);
    EXPECT_FALSE(world.state()._closing);
    EXPECT_EQ(release.server->requests().size(), 2u);
}

TEST(Window_UpdateInstall, AnExportInProgressRefusesTheUpdate)
{
    const QString refusal =
        "warning|Update|An export is in progress. Wait for it to finish, then update again.";
    // Each pass sets one of the two export flags, so either alone must refuse before any request
    // is made.
    for (const bool batch : {false, true}) {
        UpdateWorld world;
        TempDir dir;
        TlsTestServer server(dir, {{200, kInstaller}});
        world.serve_from(server);
        (batch ? world.state()._batch_export_active : world.state()._export_busy) = true;
        world.updates()._download_and_install_update(entry(server.url("/dl/s.sh")));
        EXPECT_EQ(world.update_prompts(), QStringList{refusal});
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(world.updater_calls.empty());
    }

    // An export that starts while the question is open stops the hand-off.
    UpdateWorld world;
    TempDir dir;
    TlsTestServer server(dir, {{200, kInstaller}});
    world.serve_from(server);
    // Runs while the install question is open: the download is already there, and the export
    // starts just before the answer is Yes. The flow has to look at the flag again after the
    // answer, and it removes the file when it refuses.
    world.dialogs->queueHandler([&](const DialogPrompt &, QDialog *) {
        EXPECT_EQ(own_downloads().size(), 1);
        world.state()._export_busy = true;
        return QVariant(int(QMessageBox::Yes));
    });
    world.updates()._download_and_install_update(entry(server.url("/dl/s.sh")));
    EXPECT_EQ(world.update_prompts().last(), refusal);
    EXPECT_TRUE(own_downloads().isEmpty());
    EXPECT_TRUE(world.updater_calls.empty());
    EXPECT_FALSE(world.state()._exit_requested);
}

TEST(Window_UpdateInstall, MissingAddressRefusalAndFailedStart)
{
    {
        UpdateWorld world;
        QVariantMap info = entry("");
        world.updates()._download_and_install_update(info);
        EXPECT_EQ(world.update_prompts(),
                  QStringList{"warning|Update|Update download URL is missing."});
        // A progress box left open here would keep the window blocked.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // The false pass answers Yes and lets the updater report failure; the true pass answers No, so
    // the updater is never asked. In both the download must be gone and the app must stay open.
    for (const bool updater_starts : {false, true}) {
        UpdateWorld world;
        world.updater_answer = updater_starts;
        TempDir dir;
        TlsTestServer server(dir, {{200, kInstaller}});
        world.serve_from(server);
        // No: the download goes and nothing more is said.
        world.dialogs->queue(int(updater_starts ? QMessageBox::No : QMessageBox::Yes));
        world.updates()._download_and_install_update(entry(server.url("/dl/s.sh")));
        EXPECT_TRUE(own_downloads().isEmpty());
        const QStringList prompts = world.update_prompts();
        ASSERT_FALSE(prompts.isEmpty());
        EXPECT_EQ(prompts.last(), updater_starts
                                      ? QString("question|Install update|Update downloaded. "
                                                "Install now? The app will close during install.")
                                      : QString("warning|Update|Failed to start installer."));
        // The failed start still counts as one call, whose file was whole when it was handed over.
        EXPECT_EQ(world.updater_calls.size(), updater_starts ? 0u : 1u);
        if (!world.updater_calls.empty()) {
            EXPECT_EQ(QFileInfo(world.updater_calls[0].installer).fileName(), own_download_name());
            EXPECT_EQ(world.updater_calls[0].installer_bytes, kInstaller);
        }
        EXPECT_FALSE(world.state()._exit_requested);
    }
}
