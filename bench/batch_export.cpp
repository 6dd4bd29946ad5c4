// Prints what the window's batch road costs per job: batches of 1, 4 and 16 short
// generated jobs (one cut each) exported through an offscreen main window (rows added,
// "Export Batch" clicked, until the run ends), beside the same jobs, with the options the
// window built for them, run one by one through ExportWorker alone. No pass mark.
//
//   bench_batch_export [seconds per source]   (default 2)
// PURLO_BENCH_TRACE=1 prints each status text of the runs with its time from the click.

#include "export/export_worker.h"
#include "media/ffprobe_cache.h"
#include "model/range.h"
#include "services/settings.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/main_window.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/preview_player.h"
#include "ui/window/shell/window_dialogs.h"

#include "media_fixtures.h"
#include "temp_dir.h"

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace purlo;

namespace {

struct RoadResult
{
    double seconds = 0.0;
    bool complete = false;
    std::vector<ExportOptions> options; // as the window gave them to each worker
    QString final_status;
};

RoadResult run_road(const QString &source, int jobs, const QString &work, double seconds)
{
    const QString src_dir = work + "/src";
    const QString out_dir = work + "/out";
    QDir().mkpath(src_dir);
    QDir().mkpath(out_dir);
    QVariantMap cfg = _load_config();
    cfg.insert("output_dir", out_dir);
    cfg.insert("recycle_originals_after_success", false);
    cfg.insert("secure_wipe_originals_after_success", false);
    _save_config(cfg);

    WindowSeams seams = WindowSeams::scripted();
    seams.dialogs = std::make_shared<RecordingWindowDialogs>();
    seams.tray_available = [] { return false; };
    MainWindow w(false, seams);
    WindowState &s = w.state();
    WindowControls &c = w.ui();
    auto &player = *static_cast<ScriptedPreviewPlayer *>(s.player);
    // The preview loads each source at once.
    QObject::connect(&player, &PreviewPlayer::mediaStatusChanged, &w,
                     [&player](QMediaPlayer::MediaStatus st) {
                         if (st == QMediaPlayer::LoadingMedia)
                             player.finishLoading(1000);
                     });
    for (QCheckBox *box : {c.chk_censor, c.chk_word_level, c.chk_smart_review,
                           c.chk_blur_standalone, c.chk_keyframes}) {
        QSignalBlocker block(box);
        box->setChecked(false);
    }
    for (int i = 0; i < jobs; ++i) {
        const QString video = src_dir + QStringLiteral("/job%1.mp4").arg(i);
        const QString srt = src_dir + QStringLiteral("/job%1.srt").arg(i);
        QFile::remove(video);
        QFile::copy(source, video);
        QFile f(srt);
        if (f.open(QIODevice::WriteOnly))
            f.write("1\n00:00:00,100 --> 00:00:00,600\nhello\n");
        f.close();
        auto *item = new QListWidgetItem(QFileInfo(video).fileName());
        item->setData(Qt::UserRole, QVariantList{video, srt, 0});
        c.list_batches->addItem(item);
        w.batchList()._index_batch_item(item);
        s._ranges_by_video[RangeEditing::_video_store_key(video)] = {
            Range(seconds * 0.25, seconds * 0.5)};
    }
    QCoreApplication::processEvents();

    RoadResult r;
    // Each job's worker, told apart by its output (a new worker may reuse the address
    // of the last one); a timer, so workers started inside nested event loops are seen too.
    QString last;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (s.worker && s.worker->options().out_video != last) {
            last = s.worker->options().out_video;
            r.options.push_back(s.worker->options());
        }
    });
    watch.start(2);
    QElapsedTimer clock;
    clock.start();
    if (qEnvironmentVariableIntValue("PURLO_BENCH_TRACE") != 0)
        QObject::connect(w.statusBar(), &QStatusBar::messageChanged, &w,
                         [&clock](const QString &m) {
                             if (!m.isEmpty())
                                 std::printf("  %8.3f %s\n", double(clock.nsecsElapsed()) / 1e9,
                                             qPrintable(m.left(120)));
                         });
    c.btn_export_batch->setEnabled(true);
    QTest::mouseClick(c.btn_export_batch, Qt::LeftButton);
    QDeadlineTimer deadline(600000);
    while ((s._batch_export_active || s.worker || s.thread) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    watch.stop();
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.final_status = w.statusBar()->currentMessage();
    r.complete = int(r.options.size()) == jobs && QFile::exists(out_dir + "/job0_1.mp4");
    return r;
}

// The same jobs through ExportWorker alone, one after another on this thread.
double run_direct(const std::vector<ExportOptions> &jobs, const QString &out_dir, int *failed)
{
    QDir().mkpath(out_dir);
    QElapsedTimer clock;
    clock.start();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        ExportOptions o = jobs[i];
        o.out_video = out_dir + QStringLiteral("/direct%1.mp4").arg(i);
        o.out_srt = out_dir + QStringLiteral("/direct%1.srt").arg(i);
        // Cold, as for a worker on its own: no probe the window made is reused.
        _ffprobe_media_cache_clear();
        ExportWorker worker(o);
        bool ok = false;
        QObject::connect(&worker, &ExportWorker::finished, [&ok] { ok = true; });
        worker.run();
        if (!ok)
            ++*failed;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    purlo::test::TempDir home;
    // Settings, Trash and program data of the bench's own.
    qputenv("LOCALAPPDATA", QFile::encodeName(home.file("appdata")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.file("xdg_data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.file("xdg_config")));
    QDir().mkpath(home.file("appdata"));
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLatin1(argv[1]).toDouble() : 2.0;
    const QString source =
        purlo::test::media_fixture(purlo::test::video_audio_recipe(seconds, 320, 240));

    std::printf("batch export, %.1f s 320x240 H.264/AAC jobs with one cut each "
                "(precise cut)\n",
                seconds);
    std::printf("  %5s  %14s  %16s  %18s\n", "jobs", "road s/job", "worker s/job",
                "road overhead/job");
    // One unmeasured run first, so no size pays the first run's one-time costs
    // (encoder list, tool lookups, caches).
    {
        const RoadResult warm = run_road(source, 1, home.file("warm"), seconds);
        int failed = 0;
        run_direct(warm.options, home.file("warm/direct"), &failed);
    }
    for (const int n : {1, 4, 16}) {
        const QString work = home.file(QStringLiteral("n%1").arg(n));
        const RoadResult road = run_road(source, n, work, seconds);
        if (!road.complete) {
            std::printf("  %5d  the batch run did not complete (%zu workers seen): %s\n", n,
                        road.options.size(), qPrintable(road.final_status));
            return 1;
        }
        int failed = 0;
        const double direct = run_direct(road.options, work + "/direct", &failed);
        if (failed) {
            std::printf("  %5d  %d direct export(s) failed\n", n, failed);
            return 1;
        }
        std::printf("  %5d  %14.3f  %16.3f  %18.3f\n", n, road.seconds / n, direct / n,
                    (road.seconds - direct) / n);
        std::fflush(stdout);
    }
    return 0;
}
