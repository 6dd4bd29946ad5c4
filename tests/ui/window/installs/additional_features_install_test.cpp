// The Additional Features pack installed end to end: the carried script run
// through the real helper downloads the build's pack from the local HTTPS
// server, and masking and automatic nudity work at once without a restart.

#include "install_test_world.h"

#include "../../../update/powershell_probe.h"

#include "export/export_worker.h"
#include "install_pack_archive.h"
#include "media_fixtures.h"
#include "runtime/optional_modules.h"
#include "tls_test_server.h"

#include <QLabel>
#include <QTest>
#include <QThread>

namespace purlo::test {
namespace {

// A dark video with white flashes, which the brightness test model flags.
QString flashing_video()
{
    // At 25 frames a second the six seconds hold 150 frames. The white box covers the whole
    // picture from second 2 to 2.5, so frames 50 to 62 are white and the rest black. The sine
    // input gives the export a sound track to work on.
    return media_fixture(
        {{"-f", "lavfi", "-i",
          "color=c=black:s=320x240:r=25:d=6,drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
          "enable='between(t,2,2.5)'",
          "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "libx264",
          "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac", "-shortest"},
         ".mp4"});
}

// The program folder with the carried script; the pack address and the
// server's certificate reach the script through the environment.
struct PackInstallWorld : InstallWorld
{
    // The window's lists point at these two members, which die before the InstallWorld base does.
    // The destructor therefore has to empty the lists while the window still exists.
    QLabel status_label;
    QPushButton install_button{"Install"};

    PackInstallWorld()
    {
        const QString name = additional_features_install_script_name();
        const QString carried =
            QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).filePath("scripts/" + name);
        // QFile::copy never overwrites, so a script already in the program folder ends here too. A
        // constructor cannot use ASSERT macros, hence the exception, which fails the test before
        // anything is clicked.
        if (!QFile::copy(carried, program + "/scripts/" + name))
            throw std::runtime_error("the carried script is missing");
        // The window's own dialogs add a status label and an install button.
        state()._additional_features_status_labels.append(&status_label);
        state()._additional_features_install_buttons.append(&install_button);
        QObject::connect(&install_button, &QPushButton::clicked, &installs(),
                         &InstallFeature::_on_additional_features_install_link);
        // Runs after both widgets are registered, so the label already has its text when a test
        // first reads it.
        installs()._refresh_additional_features_ui();
    }
    ~PackInstallWorld()
    {
        state()._additional_features_status_labels.clear();
        state()._additional_features_install_buttons.clear();
    }
    void serve(TlsTestServer &server)
    {
        // A child process gets its environment when it starts, so this must come before
        // install_and_wait.
        env.set("SSL_CERT_FILE", QFile::encodeName(dir.file("tls/cert.pem")))
            .set("PURLO_ADDITIONAL_FEATURES_URL",
                 server.url("/Purlo/additional_features/pack.tar.gz").toUtf8());
    }
    // ASSERT macros return from this method only. After a failure here the calling test goes on
    // with its own checks.
    void install_and_wait()
    {
        // The button has no parent, so showing the window does not show it; it needs its own
        // show() before the simulated click.
        w->show();
        install_button.show();
        QTest::mouseClick(&install_button, Qt::LeftButton);
        // The click runs the connected slot directly, so the process is already set when
        // mouseClick returns.
        ASSERT_TRUE(state()._additional_features_install_proc);
        // Ended once the poll has stopped: after the last check as the user too.
        ASSERT_TRUE(wait_for(
            [&] { return !state()._additional_features_install_ui_timer->isActive(); }, 120000));
    }
};

// Collects what the worker's signals report. A cancelled export is filed under failures, and
// finished stays false if the wait runs out.
struct ExportRun
{
    QStringList lines;
    QStringList failures;
    bool finished = false;
};

// Runs one export on its own thread and returns when it finishes, fails or is cancelled. After
// five minutes it stops waiting and asks the thread to quit; the caller then sees finished still
// false with no failures.
ExportRun run_nudity_export(const TempDir &dir, const QString &video, const QString &out)
{
    ExportOptions o;
    o.video_path = video;
    // The one cue ends at second 1, well before the flash at second 2.
    o.srt_path = dir.write("in.srt", "1\n00:00:00,500 --> 00:00:01,000\nhello\n\n");
    o.out_video = out;
    o.out_srt = out + ".srt";
    o.vcodec = "libx264";
    o.acodec = "aac";
    o.crf = 20;
    o.preset = "ultrafast";
    o.word_timing_engine = "fast";
    o.word_language_mode = "mixed";
    o.word_language_code = "mixed";
    o.word_level_mode = "mute";
    o.word_level_freq = 1000.0;
    o.word_level_volume = 0.25;
    o.word_timing_margin_s = 0.35;
    o.word_timing_min_span_s = 0.35;
    o.auto_nudity_mode = "normal";
    ExportWorker worker(o);
    ExportRun run;
    QThread thread;
    worker.moveToThread(&thread);
    // Lives in the calling thread. As the context object it makes Qt queue the worker's signals to
    // this thread, so the lambdas change run without a lock.
    QObject holder;
    QObject::connect(&worker, &ExportWorker::progress, &holder,
                     [&](const QString &line) { run.lines << line; });
    QObject::connect(&worker, &ExportWorker::failed, &holder,
                     [&](const QString &m) { run.failures << m; });
    QObject::connect(&worker, &ExportWorker::finished, &holder, [&] { run.finished = true; });
    QObject::connect(&worker, &ExportWorker::cancelled, &holder,
                     [&] { run.failures << "cancelled"; });
    // The worker was moved to the thread above, so run() executes there and not in the caller.
    QObject::connect(&thread, &QThread::started, &worker, &ExportWorker::run);
    thread.start();
    wait_for([&] { return run.finished || !run.failures.isEmpty(); }, 300000);
    // quit() takes effect once run() has returned to the thread's event loop. wait() then blocks
    // until the thread is over, so neither the worker nor the thread object is destroyed while in
    // use.
    thread.quit();
    thread.wait();
    // Delivers signals still queued for holder, such as last progress lines, before run is
    // returned.
    pump_for(50);
    return run;
}

TEST(Installs_AdditionalFeaturesE2E, InstalledPackWorksWithoutARestart)
{
    // The carried script itself runs here.
    if (powershell_missing())
        GTEST_SKIP() << kNoPowerShell;
    PackInstallWorld world;
    EXPECT_EQ(world.status_label.text(), "Not installed");
    EXPECT_FALSE(world.installs()._masking_runtime_ready());
    EXPECT_FALSE(world.installs()._auto_nudity_runtime_ready());

    const QString archive = world.dir.file("pack.tar.gz");
    // The build's pack has no detector model, so the brightness model is added at the path where a
    // packaged one belongs. Without it automatic nudity would not become ready.
    make_pack_archive(archive, built_additional_features_pack(),
                      {{packaged_detector_model_relpath(), brightness_test_model()}});
    // The digest is taken from the finished archive, so the archive must be written first. The
    // replies are scripted in order: checksum, then pack.
    TlsTestServer server(world.dir, {ScriptedReply(200, sha256_hex_of_file(archive) + "\n"),
                                     ScriptedReply(200, read_file_bytes(archive))});
    world.serve(server);
    world.install_and_wait();

    EXPECT_TRUE(world.prompts_of("warning").isEmpty())
        << world.prompts_of("warning").value(0).text.toStdString();
    EXPECT_EQ(world.status(), "Additional Features installation completed.");
    EXPECT_FALSE(world.state()._additional_features_install_dialog);
    EXPECT_TRUE(world.install_button.isHidden());
    EXPECT_TRUE(wait_for([&] { return world.status_label.text() == "Installed (v0.1.0)"; }))
        << world.status_label.text().toStdString();
    EXPECT_TRUE(world.installs()._masking_runtime_ready());
    EXPECT_TRUE(world.installs()._auto_nudity_runtime_ready());

    // The same process that saw both features missing now exports with the new pack, which is what
    // shows that no restart is needed.
    const ExportRun run =
        run_nudity_export(world.dir, flashing_video(), world.dir.file("out/final.mp4"));
    ASSERT_TRUE(run.failures.isEmpty()) << run.failures.join('\n').toStdString();
    EXPECT_TRUE(run.finished);
    // count() compares whole lines, so the stage must report exactly this text, and once.
    EXPECT_EQ(run.lines.count("Auto nudity censor stage completed."), 1)
        << run.lines.join('\n').toStdString();
}

TEST(Installs_AdditionalFeaturesE2E, WrongDigestFailsAndKeepsThePreviousPack)
{
    // The carried script itself runs here.
    if (powershell_missing())
        GTEST_SKIP() << kNoPowerShell;
    PackInstallWorld world;
    const QString pack = world.programdata + "/Purlo/additional_features";
    QDir().mkpath(pack);
    // The earlier pack is just a state file with a version and no libraries, enough to see whether
    // the failed install touches it.
    world.dir.write("ProgramData/Purlo/additional_features/install-state.json",
                    "{\"version\": \"0.0.9\"}\n");
    const QString archive = world.dir.file("pack.tar.gz");
    make_pack_archive(archive, built_additional_features_pack());
    // The reply has the length of a SHA-256 hex digest but is not this archive's, so the download
    // succeeds and the comparison is what fails.
    TlsTestServer server(world.dir, {ScriptedReply(200, QByteArray(64, '0')),
                                     ScriptedReply(200, read_file_bytes(archive))});
    world.serve(server);
    world.install_and_wait();

    const QList<DialogPrompt> warnings = world.prompts_of("warning");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].title, "Additional Features installer");
    EXPECT_TRUE(warnings[0].text.contains("does not match its published checksum"))
        << warnings[0].text.toStdString();
    EXPECT_TRUE(warnings[0].text.contains("\n\nLog:\n"));
    EXPECT_EQ(world.status(), "Additional Features installation failed.");
    // Compared byte for byte: the old state file must survive, and the next check shows that no
    // libraries were unpacked beside it.
    EXPECT_EQ(read_file_bytes(pack + "/install-state.json"), "{\"version\": \"0.0.9\"}\n");
    EXPECT_FALSE(QFileInfo::exists(pack + "/site-packages"));
    EXPECT_TRUE(wait_for([&] {
        return world.status_label.text() == "Incomplete install (v0.0.9)";
    })) << world.status_label.text().toStdString();
    // After a failure the button is offered again, so the user can retry.
    EXPECT_FALSE(world.install_button.isHidden());
    EXPECT_TRUE(world.install_button.isEnabled());
}

} // namespace
} // namespace purlo::test
