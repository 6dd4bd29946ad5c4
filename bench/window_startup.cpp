// Start-up of Purlo's window: the time from spawn to the window mapped on an
// Xvfb display, Purlo beside a bare QMainWindow program (median of several
// runs), and Purlo's resident memory once idle. Homes and temporary folders
// point into a scratch folder. Usage: bench_window_startup [runs]
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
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
  echo "T $1 $(( (t1 - t0) / 1000 ))"
  if [ "$MEASURE_RSS" = 1 ]; then
    sleep 3
    echo "RSS $1 $(awk '/VmRSS/ {print $2}' /proc/$pid/status)"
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "LOCALAPPDATA", "ProgramData", "XDG_CONFIG_HOME",
                             "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
        const QString dir = scratch.filePath(QString::fromLatin1(name));
        QDir().mkpath(dir);
        env.insert(QString::fromLatin1(name), dir);
    }
    const QString runtime = scratch.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("QT_MEDIA_BACKEND"), QStringLiteral("gstreamer"));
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
    long long purlo_rss = 0;
    long long bare_rss = 0;
    const QStringList lines = QString::fromLocal8Bit(run.readAllStandardOutput()).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(' ', Qt::SkipEmptyParts);
        if (f.size() != 3)
            continue;
        if (f[0] == QLatin1String("T")) {
            (f[1] == QLatin1String("purlo") ? purlo_ms : bare_ms)
                .push_back(f[2].toDouble() / 1000.0);
        } else if (f[0] == QLatin1String("RSS")) {
            (f[1] == QLatin1String("purlo") ? purlo_rss : bare_rss) = f[2].toLongLong();
        }
    }
    std::printf("window start-up under Xvfb, spawn to mapped window, %d runs\n", runs + 1);
    std::printf("  bare QMainWindow: median %8.1f ms\n", median(bare_ms));
    std::printf("  Purlo:            median %8.1f ms\n", median(purlo_ms));
    std::printf("resident memory at idle (3 s after the window mapped)\n");
    std::printf("  bare QMainWindow: %8lld kB\n", bare_rss);
    std::printf("  Purlo:            %8lld kB\n", purlo_rss);
    return purlo_ms.empty() ? 1 : 0;
}
