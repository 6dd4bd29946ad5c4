// Exports through the window with the real ffmpeg and ExportWorker, and Stop during one.

#include "export_world.h"

#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/preview_player.h"

#include "media_fixtures.h"
#include "runtime/subprocess.h"
#include "services/settings.h"
#include "video_frame_metrics.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

double mean_volume_db(const QString &path, double from_s, double to_s)
{
    // volumedetect reports on stderr; QProcess keeps it apart from stdout.
    QProcess p;
    p.start(ffmpeg_path(), {"-hide_banner", "-nostats", "-ss", QString::number(from_s), "-t",
                            QString::number(to_s - from_s), "-i", path, "-vn", "-af",
                            "volumedetect", "-f", "null", "-"});
    p.waitForFinished(60000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const auto m = QRegularExpression("mean_volume: (-?[0-9.]+|-inf) dB").match(err);
    if (!m.hasMatch())
        return 0.0;
    return m.captured(1) == "-inf" ? -120.0 : m.captured(1).toDouble();
}

// 10 s of H.264 test picture whose audio is espeak-ng saying the word at 5.2 s.
bool make_speech_video(const QString &dir, const QString &target)
{
    const QString wav = dir + "/word.wav";
    if (run_program("espeak-ng", {"-w", wav, "damn"}) != 0)
        return false;
    return run_program(ffmpeg_path(),
                       {"-y",
                        "-v",
                        "error",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc2=size=320x240:rate=25:duration=10",
                        "-i",
                        wav,
                        "-filter_complex",
                        "[1:a]aresample=48000,adelay=5200:all=1,apad=whole_dur=10[a]",
                        "-map",
                        "0:v",
                        "-map",
                        "[a]",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "ultrafast",
                        "-pix_fmt",
                        "yuv420p",
                        "-g",
                        "25",
                        "-c:a",
                        "aac",
                        "-t",
                        "10",
                        target}) == 0;
}

// Media, subtitle (the cue at 5-6 s holds the word) and words file, loaded into the editor.
void load_job(ExportWorld &x, double seconds, const QString &out_name, bool speech = false)
{
    const QString src = x.dir.file("src/movie.mp4");
    QDir().mkpath(x.dir.file("src"));
    if (speech)
        ASSERT_TRUE(make_speech_video(x.dir.path(), src));
    else
        QFile::copy(media_fixture(video_audio_recipe(seconds)), src);
    const QString srt = x.dir.write(
        "src/movie.srt",
        "1\n00:00:01,000 --> 00:00:01,500\nhello\n\n2\n00:00:05,000 --> 00:00:06,000\ndamn it\n");
    QVariantMap cfg = _load_config();
    cfg.insert("words_file_path", x.dir.write("words.txt", "damn\n@lang:en\ndamn\n"));
    _save_config(cfg);
    WindowState &s = x.s();
    s.video_path = src;
    s.srt_path = srt;
    s._srt_source_path = srt;
    s.source_vcodec = QStringLiteral("h264");
    s.source_acodec = QStringLiteral("aac");
    s._video_duration_s = seconds;
    s._video_duration_for = src;
    x.c().chk_keyframes->setChecked(false);
    x.c().chk_censor->setChecked(true);
    x.c().in_out_video->setText(x.dir.file("out/" + out_name));
}

int leftover_workspaces()
{
    int n = 0;
    QDirIterator it(QDir::tempPath(), {"cut_gui_*"}, QDir::Dirs | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace

TEST(ExportControl_EndToEnd, CutMaskCensorThroughTheWindow)
{
    ExportWorld x;
    load_job(x, 10.0, "final.mp4", true);
    WindowState &s = x.s();
    // A, B and C add the cut 2-3 s.
    x.w().resize(1280, 800);
    x.w().show();
    auto &player = *static_cast<ScriptedPreviewPlayer *>(s.player);
    player.setSource(QUrl::fromLocalFile(*s.video_path));
    player.finishLoading(10000, true, true);
    player.pause();
    QCoreApplication::processEvents();
    s._media_ready = true;
    auto at = [&](qint64 ms) {
        player.scriptPosition(ms);
        x.c().timeline->setPosition(int(ms));
        QCoreApplication::processEvents();
    };
    at(2000);
    QTest::keyClick(&x.w(), Qt::Key_A);
    at(3000);
    QTest::keyClick(&x.w(), Qt::Key_B);
    QTest::keyClick(&x.w(), Qt::Key_C);
    ASSERT_EQ(s.cut_ranges.size(), 1u) << x.status().toStdString();
    EXPECT_NEAR(s.cut_ranges[0].start_s(), 2.0, 1e-6);
    EXPECT_NEAR(s.cut_ranges[0].end_s(), 3.0, 1e-6);
    // A black mask over the left half, painted for 6.5-8 s of the source (5.5-7 s of the
    // output) and added as a mask range.
    s._standalone_mask_effect_mode = QStringLiteral("black");
    x.c().chk_blur_standalone->setChecked(true);
    at(6500);
    x.w().ranges().mark_blur_start();
    at(8000);
    x.w().ranges().mark_blur_end();
    const QVariantList stroke{QVariantList{0.05, 0.5}, QVariantList{0.45, 0.5}};
    s.video_view->setBlurMaskPayload(
        QVariantMap{{"strokes", QVariantList{QVariant(stroke)}}, {"thickness_norm", 0.9}});
    x.w().ranges().add_blur_range();
    ASSERT_EQ(s.blur_ranges.size(), 1u) << x.status().toStdString();
    EXPECT_NEAR(s.blur_ranges[0].start_s(), 6.5, 1e-3);

    QStringList seen;
    QObject::connect(x.w().statusBar(), &QStatusBar::messageChanged,
                     [&seen](const QString &m) { seen << m; });
    x.c().btn_export->setEnabled(true);
    QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
    ASSERT_TRUE(s.worker) << x.status().toStdString();
    EXPECT_TRUE(s.worker->options().blur_enabled) << x.c().chk_blur_standalone->isChecked();
    EXPECT_EQ(s.worker->options().blur_effect, "black");
    ASSERT_TRUE(ExportWorld::pump_until([&] { return !s.worker && !s.thread; }, 180000));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const QString &m) { return m.startsWith("Elapsed time: "); }));
    EXPECT_TRUE(seen.contains("Export complete.")) << seen.join("\n").toStdString();
    ASSERT_TRUE(s._done_box);
    EXPECT_TRUE(s._done_box->isVisible());
    EXPECT_EQ(s._done_box->windowTitle(), "Export Complete");

    const QString out = x.dir.file("out/final.mp4");
    const QString out_srt = x.dir.file("out/final.srt");
    EXPECT_EQ(x.c().in_out_srt->text(), out_srt);
    const ProbeFacts facts = probe_media(out);
    EXPECT_NEAR(facts.duration_s, 9.0, 0.04 + 1e-9);

    // Inside the shifted mask range the left half is black; outside it is not.
    const GrayFrame masked = gray_frame_at(out, int(6.2 * 25));
    const GrayFrame plain = gray_frame_at(out, int(3.5 * 25));
    ASSERT_TRUE(masked.valid() && plain.valid());
    const QRect left(masked.width * 15 / 100, masked.height * 46 / 100, masked.width / 4,
                     masked.height * 8 / 100);
    EXPECT_LT(mean_luma(masked, left), 25.0);
    EXPECT_GT(mean_luma(plain, left), 40.0);

    // The word's cue (5-6 s, 4-5 s in the output) is muted.
    const double source_db = mean_volume_db(x.dir.file("src/movie.mp4"), 5.2, 5.6);
    EXPECT_GT(source_db, -50.0);
    EXPECT_LT(mean_volume_db(out, 4.2, 4.6), source_db - 30.0);

    QFile f(out_srt);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("00:00:04,000 --> 00:00:05,000")) << text.toStdString();
    EXPECT_FALSE(text.contains("damn")) << text.toStdString();
    EXPECT_TRUE(text.contains("*")) << text.toStdString();
    EXPECT_FALSE(s._export_busy);
}

TEST(ExportControl_EndToEnd, StopEndsOnlyTheExportsOwnChildren)
{
    ExportWorld x;
    load_job(x, 40.0, "stopped.mp4");
    x.s().cut_ranges = {Range(2.0, 3.0)};
    // An unrelated tracked child: Stop must leave it alone.
    ChildProcessPtr bystander = _popen({"sleep", "30"});
    ASSERT_TRUE(bystander);
    const int before = leftover_workspaces();
    x.c().btn_export->setEnabled(true);
    QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
    ASSERT_TRUE(x.s().worker);
    ASSERT_TRUE(ExportWorld::pump_until(
        [&] { return x.s().worker && x.s().worker->_current_proc() != nullptr; }, 60000));
    ChildProcessPtr export_child = x.s().worker->_current_proc();
    x.c().btn_stop->setEnabled(true);
    QTest::mouseClick(x.c().btn_stop, Qt::LeftButton);
    EXPECT_EQ(x.status(), "Stopping export...");
    EXPECT_EQ(x.statusTimeout(), -1);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.status() == "Export cancelled."; }, 60000))
        << x.status().toStdString();
    EXPECT_EQ(x.statusTimeout(), 3000);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return !x.s().worker && !x.s().thread; }, 10000));
    EXPECT_FALSE(x.s()._export_busy);
    EXPECT_TRUE(export_child->poll().has_value());
    EXPECT_FALSE(bystander->poll().has_value());
    EXPECT_FALSE(QFile::exists(x.dir.file("out/stopped.mp4")));
    EXPECT_FALSE(QFile::exists(x.dir.file("out/stopped.srt")));
    EXPECT_LE(leftover_workspaces(), before);
    _terminate_subprocess_tree_blocking(bystander);
}
