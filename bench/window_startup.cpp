// Start-up of Purlo's window: the time from spawn to the window mapped on an
// Xvfb display, Purlo beside a bare QMainWindow program (median of several
// runs), and the resident memory of both once idle: alive 3 s after the last
// mapping, or said to have ended. Homes and temporary folders
// point into a scratch folder. Usage: bench_window_startup [runs]
//
// bench_window_startup --startup-trace: one start of the window in this
// process under Xvfb, with the time each step of the start-up ends, from the
// spawn to the first paint of the window.
#include "app/startup_warmup.h"
#include "ui/window/main_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const char *kScript = R"SH(
measure() {  # label program window-name
  t0=$(date +%s%N)
  "$2" >/dev/null 2>&1 &
  pid=$!
  i=0
  while [ $i -lt 2000 ]; do
    if xwininfo -name "$3" 2>/dev/null | grep -q IsViewable; then break; fi
    i=$((i+1))
  done
  t1=$(date +%s%N)
  if [ $i -lt 2000 ]; then
    echo "T $1 $(( (t1 - t0) / 1000 ))"
  else
    echo "MISS $1 0"
  fi
  if [ "$MEASURE_RSS" = 1 ]; then
    sleep 3
    rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status 2>/dev/null)
    state=$(awk '/^State/ {print $2}' /proc/$pid/status 2>/dev/null)
    if kill -0 $pid 2>/dev/null && [ -n "$rss" ]; then
      echo "RSS $1 $rss $state"
    else
      echo "GONE $1 0"
    fi
  fi
  kill -TERM $pid
  wait $pid 2>/dev/null
}
MEASURE_RSS=0
n=0
while [ $n -lt "$RUNS" ]; do
  measure bare "$BARE" BareMainWindow
  measure purlo "$PURLO" Purlo
  n=$((n+1))
done
MEASURE_RSS=1
measure bare "$BARE" BareMainWindow
measure purlo "$PURLO" Purlo
)SH";

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// A desktop's runtime folder (/run/user/<uid>) is in memory: the runtime
// folder of a run is too, where the machine has such a file system. The
// single-instance lock and socket live there. None where there is no such
// file system: the runtime folder is then made in the scratch folder.
std::unique_ptr<QTemporaryDir> runtime_folder()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    if (!shm.isDir() || !shm.isWritable())
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(
        QDir(shm.absoluteFilePath()).filePath(QStringLiteral("purlo-bench-runtime-XXXXXX")));
    return dir->isValid() ? std::move(dir) : nullptr;
}

// The homes and temporary folders of a run, in `scratch`.
QProcessEnvironment scratch_environment(const QTemporaryDir &scratch,
                                        const QTemporaryDir *runtime_dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "LOCALAPPDATA", "ProgramData", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
        const QString dir = scratch.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        env.insert(QString::fromLatin1(name), dir);
    }
    const QString runtime =
        runtime_dir ? runtime_dir->path() : scratch.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
    return env;
}

// Prints each step with the time since the spawn and since the step before.
class StepClock
{
public:
    explicit StepClock(qint64 spawn_ms) : spawn_ms_(spawn_ms) {}
    void step(const char *name)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::printf("  %-34s %7lld ms  (+%lld)\n", name, now - spawn_ms_, now - last_ms_);
        std::fflush(stdout);
        last_ms_ = now;
    }
    void start_at_main() { last_ms_ = spawn_ms_; }

private:
    qint64 spawn_ms_;
    qint64 last_ms_ = 0;
};

// Sees the window's first paint.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(StepClock &clock) : clock_(clock) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!painted_ && event->type() == QEvent::Paint) {
            painted_ = true;
            clock_.step("first paint of the window");
            QTimer::singleShot(0, qApp, [this] { clock_.step("event loop after the paint"); });
            QTimer::singleShot(3000, qApp, [] { QCoreApplication::quit(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    StepClock &clock_;
    bool painted_ = false;
};

int trace_child(int argc, char **argv)
{
    StepClock clock(qgetenv("PURLO_BENCH_SPAWN_MS").toLongLong());
    clock.start_at_main();
    clock.step("process start to main");
    const purlo::FontConfigWarmup fonts;
    const purlo::SessionBusWarmup session_bus;
    QApplication app(argc, argv);
    clock.step("application object");
    // As the program does, beside the window's construction.
    const purlo::StartupWarmup warmup;
    purlo::WindowSeams seams;
    seams.startup_step = [&clock](const char *name) { clock.step(name); };
    purlo::MainWindow w(false, seams);
    clock.step("window constructed");
    FirstPaint first_paint(clock);
    w.installEventFilter(&first_paint);
    w.showMaximized();
    clock.step("shown");
    return app.exec();
}

int trace(const QString &self)
{
    QTemporaryDir scratch;
    const std::unique_ptr<QTemporaryDir> runtime = runtime_folder();
    QProcessEnvironment env = scratch_environment(scratch, runtime.get());
    // The first start in a fresh home also builds GStreamer's plug-in
    // registry; the second is the start a user sees every day.
    for (const char *which : {"first start (fresh home)", "second start"}) {
        env.insert(QStringLiteral("PURLO_BENCH_SPAWN_MS"),
                   QString::number(QDateTime::currentMSecsSinceEpoch()));
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        std::printf("window start-up in steps, %s: ms since the spawn (under Xvfb; the spawn "
                    "includes xvfb-run's own start)\n",
                    which);
        std::fflush(stdout);
        run.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-s"),
                                               QStringLiteral("-screen 0 1280x800x24"), self,
                                               QStringLiteral("--startup-trace-child")});
        if (!run.waitForFinished(120000)) {
            std::fprintf(stderr, "the traced start did not end\n");
            return 1;
        }
        if (run.exitCode() != 0)
            return run.exitCode();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--startup-trace-child")
        return trace_child(argc, argv);
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--startup-trace")
        return trace(QCoreApplication::applicationFilePath());
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString bench_dir = QCoreApplication::applicationDirPath();
    const QString purlo = QDir(bench_dir).absoluteFilePath(QStringLiteral("../bin/Purlo"));
    const QString bare = QDir(bench_dir).absoluteFilePath(QStringLiteral("bench_bare_main_window"));
    for (const QString &p : {purlo, bare})
        if (!QFileInfo(p).isExecutable()) {
            std::fprintf(stderr, "missing program: %s\n", qPrintable(p));
            return 1;
        }

    QTemporaryDir scratch;
    const std::unique_ptr<QTemporaryDir> runtime = runtime_folder();
    QProcessEnvironment env = scratch_environment(scratch, runtime.get());
    env.insert(QStringLiteral("PURLO"), purlo);
    env.insert(QStringLiteral("BARE"), bare);
    env.insert(QStringLiteral("RUNS"), QString::number(runs));

    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::SeparateChannels);
    run.start(QStringLiteral("xvfb-run"),
              {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
               QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(kScript)});
    if (!run.waitForFinished(600000)) {
        std::fprintf(stderr, "xvfb-run did not finish\n");
        return 1;
    }
    std::vector<double> bare_ms;
    std::vector<double> purlo_ms;
    // -1: the process had ended before its memory was read.
    long long purlo_rss = -1;
    long long bare_rss = -1;
    // Runs whose window never showed within the polls: left out of the medians.
    int purlo_missed = 0;
    int bare_missed = 0;
    QString purlo_state;
    QString bare_state;
    const QStringList lines = QString::fromLocal8Bit(run.readAllStandardOutput()).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(' ', Qt::SkipEmptyParts);
        if (f.size() < 3)
            continue;
        const bool is_purlo = f[1] == QLatin1String("purlo");
        if (f[0] == QLatin1String("T")) {
            (is_purlo ? purlo_ms : bare_ms).push_back(f[2].toDouble() / 1000.0);
        } else if (f[0] == QLatin1String("MISS")) {
            ++(is_purlo ? purlo_missed : bare_missed);
        } else if (f[0] == QLatin1String("RSS")) {
            (is_purlo ? purlo_rss : bare_rss) = f[2].toLongLong();
            (is_purlo ? purlo_state : bare_state) = f.value(3);
        }
    }
    std::printf("window start-up under Xvfb, spawn to mapped window, %d runs\n", runs + 1);
    std::printf("  runtime folder: %s\n", runtime
                                              ? "in memory (/dev/shm), as a desktop's /run/user is"
                                              : "on disk (no /dev/shm here)");
    const double bare_median = median(bare_ms);
    const double purlo_median = median(purlo_ms);
    std::printf("  bare QMainWindow: median %8.1f ms\n", bare_median);
    std::printf("  Purlo:            median %8.1f ms  (%.2fx the bare program)\n", purlo_median,
                bare_median > 0 ? purlo_median / bare_median : 0.0);
    const auto print_runs = [](const char *label, const std::vector<double> &ms) {
        std::printf("  %-17s", label);
        for (double v : ms)
            std::printf(" %.0f", v);
        std::printf("  (ms, in run order)\n");
    };
    print_runs("bare runs:", bare_ms);
    print_runs("Purlo runs:", purlo_ms);
    if (bare_missed || purlo_missed)
        std::printf("  windows that never showed (left out): bare %d, Purlo %d\n", bare_missed,
                    purlo_missed);
    std::printf("resident memory at idle (3 s after the window mapped)\n");
    const auto print_rss = [](const char *label, long long rss, const QString &state) {
        if (rss < 0)
            std::printf("  %-17s not measured: the process had ended 3 s after mapping\n", label);
        else
            std::printf("  %-17s %8lld kB  (alive, state %s)\n", label, rss,
                        qPrintable(state.isEmpty() ? QStringLiteral("?") : state));
    };
    print_rss("bare QMainWindow:", bare_rss, bare_state);
    print_rss("Purlo:", purlo_rss, purlo_state);
    if (purlo_rss >= 0 && bare_rss > 0)
        std::printf("  Purlo / bare:     %8.2fx\n", double(purlo_rss) / double(bare_rss));
    return purlo_ms.empty() || purlo_rss < 0 ? 1 : 0;
}
