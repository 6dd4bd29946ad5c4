// The carried installer scripts, run for real through the built helper.

#include "update/report_file.h"

#include "env_guard.h"
#include "install_pack_archive.h"
#include "powershell_probe.h"
#include "runtime/native_trust.h"
#include "runtime/optional_modules.h"
#include "runtime/pack_status.h"
#include "temp_dir.h"
#include "tls_test_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace purlo {
namespace {

using test::EnvGuard;
using test::ScriptedReply;
using test::TempDir;
using test::TlsTestServer;

QString bin_dir()
{
    return qEnvironmentVariable("PURLO_TEST_BUILD_BIN");
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct ScriptRun
{
    // Stays -1000 when the helper does not start or finish in time, and becomes -1 when it
    // crashes; otherwise it is the helper's exit code.
    int code = -1000;
    std::optional<ReportLine> done;
    std::optional<ReportLine> progress;
    QByteArray log;
};

ScriptRun run_script(const TempDir &dir, const QString &script, const QProcessEnvironment &env)
{
    const QString log = dir.file("report/i.log"), prog = dir.file("report/p.txt"),
                  done = dir.file("report/d.txt");
    QDir().mkpath(dir.file("report"));
    // A report left by an earlier run in the same folder would be parsed as this run's, so all
    // three files go first.
    for (const QString &f : {log, prog, done})
        QFile::remove(f);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QDir(bin_dir()).filePath("helper"),
            {"--run-powershell-script", QDir(bin_dir()).filePath("scripts/" + script), "--log-file",
             log, "--progress-file", prog, "--done-file", done, "--require-admin"});
    ScriptRun r;
    // Waits up to 240,000 ms, which is four minutes. On failure the reports and log stay empty,
    // and QProcess's destructor kills a helper that is still running.
    if (!p.waitForFinished(240000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.done = _parse_progress_file_line(done);
    r.progress = _parse_progress_file_line(prog);
    r.log = read_file(log);
    return r;
}

// A program-data root of the test's own, trusted by the script's client.
struct PackWorld
{
    // Must stay the first member: programdata is built from dir and pack from programdata, and
    // members are initialised in declaration order.
    TempDir dir;
    QString programdata = dir.file("ProgramData");
    QString pack = programdata + "/Purlo/additional_features";
    EnvGuard env;
    // Changes this process's environment, which script_env copies later. The script and the pack
    // checks made in the test itself thus look under the same root.
    PackWorld() { env.set("ProgramData", QFile::encodeName(programdata)); }

    QProcessEnvironment script_env(const TlsTestServer &server) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // OpenSSL's variable for trusted certificates: the script accepts the test server's
        // certificate while still verifying it.
        e.insert("SSL_CERT_FILE", dir.file("tls/cert.pem"));
        e.insert("PURLO_ADDITIONAL_FEATURES_URL",
                 server.url("/Purlo/additional_features/pack.tar.gz"));
        return e;
    }
    void old_pack() const
    {
        QDir().mkpath(pack);
        // The marker tells which pack is in place afterwards: gone after a swap, unchanged after a
        // refusal.
        QFile f(pack + "/old-marker.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\n");
    }
    QStringList root_entries() const
    {
        // Hidden entries are listed too, so a leftover staging folder with a leading dot would
        // also be seen.
        return QDir(programdata + "/Purlo")
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST(Update_AdditionalFeaturesScript, InstallsTheVerifiedPackSoItLoads)
{
    if (test::powershell_missing())
        GTEST_SKIP() << test::kNoPowerShell;
    PackWorld world;
    world.old_pack();
    const QString archive = world.dir.file("pack.tar.gz");
    test::make_pack_archive(archive, test::built_additional_features_pack());
    // The digest is queued first because the script asks for the .sha256 file before the archive.
    // The body has the form sha256sum writes: digest, two spaces, file name.
    TlsTestServer server(world.dir,
                         {ScriptedReply(200, test::sha256_hex_of_file(archive) + "  pack.tar.gz\n"),
                          ScriptedReply(200, read_file(archive))});
    const ScriptRun r =
        run_script(world.dir, "install_additional_features.sh", world.script_env(server));
    // Stops here with the script's log as the message, since the later checks need a finished
    // install.
    ASSERT_EQ(r.code, 0) << r.log.constData();
    ASSERT_TRUE(r.done);
    EXPECT_TRUE(r.done->exact_zero);
    ASSERT_TRUE(r.progress);
    EXPECT_EQ(r.progress->number, 100);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/Purlo/additional_features/pack.tar.gz.sha256");
    EXPECT_EQ(requests[1].path, "/Purlo/additional_features/pack.tar.gz");

    // The old pack went when the new one was swapped in; no staging is left.
    EXPECT_FALSE(QFileInfo::exists(world.pack + "/old-marker.txt"));
    EXPECT_EQ(world.root_entries(), QStringList{"additional_features"});
    const QJsonObject state =
        QJsonDocument::fromJson(read_file(world.pack + "/install-state.json")).object();
    EXPECT_EQ(state.value("version").toString(), "0.1.0");
    EXPECT_EQ(state.value("sha256").toString().toUtf8(), test::sha256_hex_of_file(archive));
    // From here on the test's own process judges the pack, not the script: it has to count as
    // trusted and satisfy both features' dependency checks.
    EXPECT_TRUE(_native_path_trusted(world.pack + "/site-packages/cv2"));
    EXPECT_TRUE(has_masking_runtime_dependencies().first);
    EXPECT_TRUE(has_auto_nudity_runtime_dependencies().first);
    EXPECT_EQ(additional_features_status_text(), "Installed (v0.1.0)");
}

TEST(Update_AdditionalFeaturesScript, RefusalsLeaveThePreviousPackAsItWas)
{
    if (test::powershell_missing())
        GTEST_SKIP() << test::kNoPowerShell;
    struct Case
    {
        const char *what;
        const char *hostile; // archive kind, or "" for a wrong digest
        const char *reason;
    };
    for (const Case &c : {Case{"wrong digest", "", "does not match its published checksum"},
                          Case{"a link member", "symlink", "link or special entry"},
                          Case{"a member leaving the pack", "escape", "outside the pack"}}) {
        SCOPED_TRACE(c.what);
        PackWorld world;
        world.old_pack();
        const QString archive = world.dir.file("pack.tar.gz");
        // The wrong-digest case borrows the "escape" archive. Its expected reason is the checksum
        // and not the stray member, so the digest has to be checked before the contents.
        test::make_hostile_pack_archive(archive,
                                        QString(c.hostile).isEmpty() ? "escape" : c.hostile);
        // 64 letters "a" have the form of a SHA-256 digest but do not match the archive. The other
        // two cases publish the true digest, so they pass that check and fail on their members. It
        // is sent without a file name here, a form the script also has to accept.
        const QByteArray digest =
            QString(c.hostile).isEmpty() ? QByteArray(64, 'a') : test::sha256_hex_of_file(archive);
        TlsTestServer server(world.dir,
                             {ScriptedReply(200, digest), ScriptedReply(200, read_file(archive))});
        const ScriptRun r =
            run_script(world.dir, "install_additional_features.sh", world.script_env(server));
        EXPECT_EQ(r.code, 1);
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.done->number, 1);
        EXPECT_TRUE(r.done->message.contains(c.reason)) << r.done->message.toStdString();
        EXPECT_EQ(read_file(world.pack + "/old-marker.txt"), "old\n");
        // A refusal must also clear up after itself: no staging folder may remain beside the old
        // pack.
        EXPECT_EQ(world.root_entries(), QStringList{"additional_features"});
        EXPECT_FALSE(QFileInfo::exists(world.programdata + "/Purlo/escaped.txt"));
    }
}

TEST(Update_AdditionalFeaturesScript, PlainHttpIsRefusedBeforeAnyRequest)
{
    if (test::powershell_missing())
        GTEST_SKIP() << test::kNoPowerShell;
    PackWorld world;
    // Built directly, because script_env needs a server and none runs here. ProgramData is still
    // included, since PackWorld set it in this process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PURLO_ADDITIONAL_FEATURES_URL", "http://127.0.0.1:9/pack.tar.gz");
    const ScriptRun r = run_script(world.dir, "install_additional_features.sh", env);
    EXPECT_EQ(r.code, 1);
    ASSERT_TRUE(r.done);
    // A connection attempt would fail with some other message, so this text shows that the address
    // was refused for its scheme.
    EXPECT_TRUE(r.done->message.contains("Only https addresses are allowed"));
    EXPECT_FALSE(QFileInfo::exists(world.pack));
}

// A stand-in python3 whose "-m venv" lays out a venv with a python3 that
// "installs" packages by creating their files; FAIL_PACKAGE makes one fail.
void write_fake_python(const TempDir &dir)
{
    // The python3 placed inside the venv. An empty FAIL_PACKAGE makes the first pattern match
    // every call, so the -n test is what keeps that case from failing. Arguments that name
    // whisperx create an executable of that name beside this python3.
    const QString inner =
        "#!/bin/sh\n"
        "case \"$*\" in *\"$FAIL_PACKAGE\"*) [ -n \"$FAIL_PACKAGE\" ] && exit 1;; "
        "esac\n"
        "bin=$(dirname \"$0\")\n"
        "case \"$*\" in *whisperx*) printf '#!/bin/sh\\n' > \"$bin/whisperx\"; "
        "chmod +x \"$bin/whisperx\";; esac\n"
        "exit 0\n";
    // Accepts only "-m venv" and a folder, and exits with 3 for anything else. The quotes around
    // the INNER marker stop the shell from expanding $* and $0 while it writes the inner script.
    const QString outer = "#!/bin/sh\n"
                          "[ \"$1\" = -m ] && [ \"$2\" = venv ] || exit 3\n"
                          "mkdir -p \"$3/bin\" \"$3/lib/python3.11/site-packages\"\n"
                          "cat > \"$3/bin/python3\" <<'INNER'\n" +
                          inner + "INNER\nchmod +x \"$3/bin/python3\"\n";
    const QString path = dir.write("fakebin/python3", outer.toUtf8());
    // Without the execute bit the search through PATH would pass over this file and could find a
    // real python3.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

TEST(Update_WhisperxScript, LaysOutTheManagedRuntimeOrReportsTheFailingStep)
{
    if (test::powershell_missing())
        GTEST_SKIP() << test::kNoPowerShell;
    struct Case
    {
        const char *fail_package;
        int code;
        const char *message;
    };
    for (const Case &c :
         {Case{"", 0, ""}, Case{"faster-whisper", 1, "Could not install faster-whisper."}}) {
        SCOPED_TRACE(c.fail_package);
        TempDir dir;
        write_fake_python(dir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The fake folder comes first so that its python3 wins; the rest of PATH stays because the
        // scripts still need mkdir, cat, chmod and dirname.
        env.insert("PATH", dir.file("fakebin") + ":" + env.value("PATH"));
        env.insert("ProgramData", dir.file("PD"));
        env.insert("PURLO_RUNTIME_TARGET", "programdata");
        env.insert("FAIL_PACKAGE", c.fail_package);
        const ScriptRun r = run_script(dir, "install_whisperx.sh", env);
        EXPECT_EQ(r.code, c.code) << r.log.constData();
        ASSERT_TRUE(r.done);
        EXPECT_EQ(r.done->number, c.code);
        EXPECT_EQ(r.done->message, c.message);
        // Expected in both cases: the venv is laid out before the packages, so a failing
        // faster-whisper still leaves its python3 behind.
        EXPECT_TRUE(QFileInfo(dir.file("PD/Purlo/python/bin/python3")).isExecutable());
        // Present only after success: once faster-whisper fails, the script must stop and not go
        // on to install whisperx.
        EXPECT_EQ(QFileInfo(dir.file("PD/Purlo/python/bin/whisperx")).isFile(), c.code == 0);
        EXPECT_TRUE(r.log.contains("target programdata"));
    }
}

} // namespace
} // namespace purlo
