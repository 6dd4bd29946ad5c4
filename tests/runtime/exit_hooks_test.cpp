#include "env_guard.h"
#include "process_probe.h"
#include "temp_dir.h"

#include "runtime/exit_hooks.h"
#include "runtime/session_temp.h"
#include "runtime/subprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

constexpr const char *kProbeEnv = "PURLO_EXIT_HOOK_PROBE";

void write_text(const QString &path, const QString &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

QString read_text(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// Run only as the child of the test below: leaves a tracked child and a run
// folder behind and exits normally.
TEST(Runtime_ExitHooksProbe, LeavesWorkForTheHooks)
{
    const QString probe = qEnvironmentVariable(kProbeEnv);
    if (probe.isEmpty())
        GTEST_SKIP() << "runs only inside Runtime_ExitHooks";
    _register_runtime_exit_hooks();
    const QString run = _purlo_session_temp_subdir("work");
    StartOptions o;
    o.stdout_ = Redirect::DevNull;
    o.stderr_ = Redirect::DevNull;
#ifdef Q_OS_WIN
    const QString sleeper =
        QDir(QCoreApplication::applicationDirPath()).filePath("purlo_win_test_child.exe");
    auto child = _popen({sleeper, "sleep", QDir::toNativeSeparators(probe + "/child.pid")}, o);
    read_pid_file(probe + "/child.pid"); // running for sure before the hooks run
#else
    auto child = _popen({QStringLiteral("sleep"), QStringLiteral("60")}, o);
#endif
    write_text(probe + "/run", run);
    write_text(probe + "/pid", QString::number(child->pid()));
}

TEST(Runtime_ExitHooks, NormalExitEndsTrackedChildrenAndRemovesTheRunFolder)
{
    TempDir dir;
    QDir().mkpath(dir.file("tmp"));
    StartOptions o;
    o.capture_output = true;
    QStringList env;
    // The system temporary folder the child's run folder goes under.
#ifdef Q_OS_WIN
    const QStringList temp_vars{"TMP", "TEMP"};
#else
    const QStringList temp_vars{"TMPDIR"};
#endif
    for (const QString &item : QProcessEnvironment::systemEnvironment().toStringList()) {
        const QString name = item.section('=', 0, 0);
        if (!temp_vars.contains(name, Qt::CaseInsensitive) && name != QLatin1String(kProbeEnv))
            env << item;
    }
    for (const QString &name : temp_vars)
        env << name + "=" + QDir::toNativeSeparators(dir.file("tmp"));
    env << QString::fromLatin1(kProbeEnv) + "=" + dir.path();
    o.env = env;
    o.timeout = Timeout::whole(120);
    const ProcessResult r = _run({QCoreApplication::applicationFilePath(),
                                  "--gtest_filter=Runtime_ExitHooksProbe.LeavesWorkForTheHooks"},
                                 o);
    ASSERT_EQ(r.returncode, 0) << r.stdout_.as_text().toStdString();
    const QString run = read_text(dir.file("run"));
    const qint64 pid = read_text(dir.file("pid")).toLongLong();
    ASSERT_FALSE(run.isEmpty());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }));
    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(run).absolutePath())); // empty base went too
}
