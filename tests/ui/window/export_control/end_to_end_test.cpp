// The real roads end to end: a file opened through the window with the real player and exported,
// Stop during the export's own encode (single and batch), and the built program handing a clip
// over to its running instance and starting over a broken settings file.

#include "export_world.h"

#include "ui/widgets/cut_timeline.h"
#include "ui/widgets/video_graphics_view.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/shell/preview_player.h"

#include "fake_tool.h"
#include "media_fixtures.h"
#include "process_state.h"
#include "real_player_backend.h"
#include "runtime/subprocess.h"
#include "services/settings.h"
#include "session_end.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/intake/media_intake.h"
#include "video_frame_metrics.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#ifdef Q_OS_WIN
#include "app/single_instance_channel.h"

#include <QRandomGenerator>

#include <windows.h>
#else
#include <sys/stat.h>
#endif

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

// 10 s of H.264 test picture whose audio is espeak-ng saying the word at 5.2 s
// (Windows has no espeak-ng: a half-second tone stands for the word there,
// which is all the mute is measured by).
bool make_speech_video(const QString &dir, const QString &target)
{
    const QString wav = dir + "/word.wav";
#ifdef Q_OS_WIN
    if (run_program(ffmpeg_path(), {"-y", "-v", "error", "-f", "lavfi", "-i",
                                    "sine=frequency=600:duration=0.5", wav}) != 0)
        return false;
#else
    if (run_program("espeak-ng", {"-w", wav, "damn"}) != 0)
        return false;
#endif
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

struct Window : ExportWorld
{
    QString tools;

    Window() : ExportWorld(real_player)
    {
        show_window();
        QVariantMap cfg = _load_config();
        cfg.insert("words_file_path", dir.write("words.txt", "damn\n@lang:en\ndamn\n"));
        cfg.insert("single_output_dir", dir.file("out"));
        cfg.insert("single_output_dir_user_set", true);
        _save_config(cfg);
        tools = dir.file("tools");
    }

    // A clip with its subtitle beside it (the cue at 5-6 s holds the word).
    QString clip(const QString &name, double seconds, bool speech = false)
    {
        QDir().mkpath(dir.file("src"));
        const QString video = dir.file("src/" + name + ".mp4");
        if (speech)
            EXPECT_TRUE(make_speech_video(dir.path(), video));
        else
            EXPECT_TRUE(QFile::copy(media_fixture(video_audio_recipe(seconds, 160, 120)), video));
        dir.write("src/" + name + ".srt", "1\n00:00:01,000 --> 00:00:01,500\nhello\n\n2\n"
                                          "00:00:05,000 --> 00:00:06,000\ndamn it\n");
        return video;
    }

    // Opened once the player has the media and the timeline its length.
    void open(const QString &video)
    {
        ExportWorld::open(video,
                          [this] { return s()._media_ready && c().timeline->duration_ms > 0; });
    }

    // Seeks the real player and waits until the timeline shows the position.
    void at(qint64 ms)
    {
        s().player->setPosition(ms);
        ASSERT_TRUE(
            pump_until([&] { return std::abs(c().timeline->position_ms - ms) <= 40; }, 20000))
            << c().timeline->position_ms;
    }

    // A, B and C: the cut [from, to).
    void cut(qint64 from_ms, qint64 to_ms)
    {
        at(from_ms);
        QTest::keyClick(&w(), Qt::Key_A);
        at(to_ms);
        QTest::keyClick(&w(), Qt::Key_B);
        QTest::keyClick(&w(), Qt::Key_C);
    }

    // The export's ffmpeg runs in real time from now on, and says what it writes.
    void slow_ffmpeg()
    {
        write_fake_tool(tools, "ffmpeg",
                        FakeStep{.args_file = tools + "/args.{pid}",
                                 .exec = exec_real(ffmpeg_path(), {"-re"})});
        env.set(kToolOverrideEnv, tools.toUtf8());
    }
    // The first started ffmpeg writing a file: its pid and its output.
    std::pair<qint64, QString> encoding()
    {
        for (const QString &name : QDir(tools).entryList({"args.*"}, QDir::Files, QDir::Time)) {
            QFile f(tools + "/" + name);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QStringList args = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
            const QString out = args.value(args.size() - 1);
            if (QDir::isAbsolutePath(out) && QFileInfo(out).size() > 0)
                return {name.mid(5).toLongLong(), out};
        }
        return {0, {}};
    }
    int ffmpeg_starts() { return int(QDir(tools).entryList({"args.*"}, QDir::Files).size()); }
};

bool process_gone(qint64 pid)
{
    return process_ended(pid);
}

QStringList files_in(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TEST(ExportControl_EndToEnd, OpenedThroughTheWindowExportedAndDone)
{
    // The ranges are marked at positions the playing preview reaches.
    PURLO_NEEDS_MEDIA_FOUNDATION_PLAYBACK();
    Window x;
    const QString src = x.clip("movie", 10.0, true);
    x.open(src);
    WindowState &s = x.s();
    EXPECT_EQ(s.srt_path, x.dir.file("src/movie.srt"));
    x.cut(2000, 3000);
    ASSERT_EQ(s.cut_ranges.size(), 1u) << x.status().toStdString();
    EXPECT_NEAR(s.cut_ranges[0].start_s(), 2.0, 0.041);
    EXPECT_NEAR(s.cut_ranges[0].end_s(), 3.0, 0.041);
    // A black mask over the left half for 6.5-8 s of the source (5.5-7 s of the output).
    s._standalone_mask_effect_mode = QStringLiteral("black");
    x.c().chk_blur_standalone->setChecked(true);
    x.at(6500);
    x.w().ranges().mark_blur_start();
    x.at(8000);
    x.w().ranges().mark_blur_end();
    const QVariantList stroke{QVariantList{0.05, 0.5}, QVariantList{0.45, 0.5}};
    s.video_view->setBlurMaskPayload(
        QVariantMap{{"strokes", QVariantList{QVariant(stroke)}}, {"thickness_norm", 0.9}});
    x.w().ranges().add_blur_range();
    ASSERT_EQ(s.blur_ranges.size(), 1u) << x.status().toStdString();

    QStringList seen;
    QObject::connect(x.w().statusBar(), &QStatusBar::messageChanged,
                     [&seen](const QString &m) { seen << m; });
    ASSERT_TRUE(x.c().btn_export->isEnabled());
    QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
    ASSERT_TRUE(s.worker) << x.status().toStdString();
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }, 180000));
    EXPECT_TRUE(seen.contains("Export complete.")) << seen.join("\n").toStdString();
    ASSERT_TRUE(s._done_box);
    EXPECT_TRUE(s._done_box->isVisible());
    EXPECT_EQ(s._done_box->windowTitle(), "Export Complete");

    const QString out = x.dir.file("out/movie_1.mp4");
    const QString out_srt = x.dir.file("out/movie_1.srt");
    EXPECT_EQ(files_in(x.dir.file("out")), QStringList({"movie_1.mp4", "movie_1.srt"}));
    EXPECT_NEAR(probe_media(out).duration_s, 9.0, 0.08);

    // Inside the shifted mask range the left half is black; outside it is not.
    const GrayFrame masked = gray_frame_at(out, int(6.2 * 25));
    const GrayFrame plain = gray_frame_at(out, int(3.5 * 25));
    ASSERT_TRUE(masked.valid() && plain.valid());
    const QRect left(masked.width * 15 / 100, masked.height * 46 / 100, masked.width / 4,
                     masked.height * 8 / 100);
    EXPECT_LT(mean_luma(masked, left), 25.0);
    EXPECT_GT(mean_luma(plain, left), 40.0);

    // The word's cue (5-6 s, 4-5 s in the output) is muted.
    const double source_db = mean_volume_db(src, 5.2, 5.6);
    EXPECT_GT(source_db, -50.0);
    EXPECT_LT(mean_volume_db(out, 4.2, 4.6), source_db - 30.0);

    QFile f(out_srt);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_FALSE(text.contains("damn")) << text.toStdString();
    EXPECT_TRUE(text.contains("*")) << text.toStdString();
}

TEST(ExportControl_EndToEnd, StopEndsTheExportsOwnEncodeAndRemovesItsPartialOutput)
{
    Window x;
    x.open(x.clip("long", 40.0));
    x.cut(2000, 3000);
    ASSERT_EQ(x.s().cut_ranges.size(), 1u);
    x.slow_ffmpeg();
    QTest::mouseClick(x.c().btn_export, Qt::LeftButton);
    std::pair<qint64, QString> enc;
    ASSERT_TRUE(ExportWorld::pump_until([&] { return (enc = x.encoding()).first > 0; }, 60000))
        << x.status().toStdString();
    ASSERT_FALSE(process_gone(enc.first));
    const QString workspace = QFileInfo(enc.second).absolutePath();
    // A child of the program that is not the export's: Stop leaves it alone.
    ChildProcessPtr bystander =
        _popen({write_fake_tool(x.dir.file("bystander"), "sleeper", FakeStep{.sleep_s = 30})});
    ASSERT_TRUE(bystander);
    ASSERT_TRUE(x.c().btn_stop->isEnabled());
    QTest::mouseClick(x.c().btn_stop, Qt::LeftButton);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.status() == "Export cancelled."; }, 60000))
        << x.status().toStdString();
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }, 20000));
    EXPECT_TRUE(process_gone(enc.first));
    EXPECT_FALSE(bystander->poll().has_value());
    _terminate_subprocess_tree_blocking(bystander);
    // The workspace goes in the background after a cancel.
    EXPECT_TRUE(ExportWorld::pump_until([&] { return !QFile::exists(enc.second); }, 20000))
        << enc.second.toStdString();
    if (workspace != x.dir.file("out")) {
        EXPECT_TRUE(ExportWorld::pump_until([&] { return !QFileInfo::exists(workspace); }, 20000))
            << workspace.toStdString();
    }
    EXPECT_TRUE(files_in(x.dir.file("out")).isEmpty())
        << files_in(x.dir.file("out")).join(", ").toStdString();
}

TEST(ExportControl_EndToEnd, BatchStopDuringAJobsEncodeEndsTheRun)
{
    Window x;
    const QString one = x.clip("one", 40.0);
    const QString two = x.clip("two", 40.0);
    x.w().intake().handle_dropped_files({one, two}, "batch");
    ASSERT_TRUE(ExportWorld::pump_until([&] {
        return x.c().list_batches->count() == 2 && !x.w().batchList()._is_load_in_progress();
    })) << x.status().toStdString();
    x.censor_without_keyframes();
    x.slow_ffmpeg();
    QTest::mouseClick(x.c().btn_export_batch, Qt::LeftButton);
    std::pair<qint64, QString> enc;
    ASSERT_TRUE(ExportWorld::pump_until([&] { return (enc = x.encoding()).first > 0; }, 60000))
        << x.status().toStdString();
    ASSERT_TRUE(x.s()._batch_export_active);
    const int started = x.ffmpeg_starts();
    QTest::mouseClick(x.c().btn_stop, Qt::LeftButton);
    ASSERT_TRUE(ExportWorld::pump_until([&] { return x.idle(); }, 60000))
        << x.status().toStdString();
    EXPECT_TRUE(x.status().startsWith("Batch export cancelled.")) << x.status().toStdString();
    EXPECT_TRUE(process_gone(enc.first));
    EXPECT_TRUE(ExportWorld::pump_until([&] { return !QFile::exists(enc.second); }, 20000))
        << enc.second.toStdString();
    // The second job never starts.
    ExportWorld::pump_for(1500);
    EXPECT_EQ(x.ffmpeg_starts(), started);
    // No media under a final name; the job's subtitle, copied before its media as the export
    // does, stays where it is.
    EXPECT_FALSE(QFile::exists(x.dir.file("out/one_1.mp4")));
    for (const QString &name : files_in(x.dir.file("out")))
        EXPECT_EQ(name, "one_1.srt");
}

namespace {

QString program_path()
{
    return QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).filePath("Purlo");
}

// A world for the built program: its own data, runtime and tool folders.
struct ProgramWorld
{
    TempDir root;
#ifdef Q_OS_WIN
    // Windows names the instance's pipe and lock after the user alone: each
    // world is a user of its own, so worlds of tests run at once stay apart.
    const QString user =
        QStringLiteral("purlo-test-%1").arg(QRandomGenerator::global()->generate());
#endif

    ProgramWorld()
    {
        QDir().mkpath(root.file("lad/Purlo"));
        QDir().mkpath(root.file("run"));
        QFile::setPermissions(root.file("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No first-run guide over the window.
        root.write("lad/Purlo/config.json", "{\"quick_guide_seen\": true}");
    }

    std::unique_ptr<QProcess> start(const QStringList &args = {})
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("LOCALAPPDATA", root.file("lad"));
        e.insert("XDG_RUNTIME_DIR", root.file("run"));
        e.insert("XDG_CONFIG_HOME", root.file("config"));
        e.insert("XDG_DATA_HOME", root.file("data"));
        e.insert(kToolOverrideEnv, root.file("tools"));
#ifdef Q_OS_WIN
        e.insert("LOGNAME", user);
        // The session end reaches a Windows program through its windows, so
        // it runs with the platform's own ones.
        e.remove("QT_QPA_PLATFORM");
#else
        e.insert("QT_QPA_PLATFORM", "offscreen");
#endif
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(program_path(), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // The running instance listens once its socket is in the runtime folder
    // (on Windows: once its named pipe is there).
    bool listening()
    {
#ifdef Q_OS_WIN
        EnvGuard as_user;
        as_user.set("LOGNAME", user.toUtf8());
        for (const QString &name : _single_instance_server_candidates()) {
            const QString pipe = QStringLiteral("\\\\.\\pipe\\") + name;
            if (WaitNamedPipeW(reinterpret_cast<const wchar_t *>(pipe.utf16()), 50))
                return true;
        }
        return false;
#else
        for (const QFileInfo &info :
             QDir(root.file("run")).entryInfoList(QDir::System | QDir::Files | QDir::Hidden)) {
            struct stat st;
            if (::lstat(QFile::encodeName(info.absoluteFilePath()).constData(), &st) == 0 &&
                S_ISSOCK(st.st_mode))
                return true;
        }
        return false;
#endif
    }

    QString log()
    {
        QFile f(root.file("lad/Purlo/app.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static bool wait_for(const std::function<bool()> &done, int ms = 30000)
    {
        return ExportWorld::pump_until(done, ms);
    }

    // Ends the program as the end of the user's session does; it must end
    // by itself.
    static int terminate(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return p.exitCode();
        QString why;
        EXPECT_TRUE(end_session_for(p, &why)) << why.toStdString();
        if (!wait_for([&] { return p.state() == QProcess::NotRunning; }, 20000)) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }
};

} // namespace

TEST(ExportControl_EndToEnd, RunningProgramOpensTheClipASecondStartHandsOver)
{
    ProgramWorld world;
    // The running program's ffprobe says which files it looks at.
    write_fake_tool(world.root.file("tools"), "ffprobe",
                    FakeStep{.args_file = world.root.file("probed.txt"),
                             .args_file_append = true,
                             .exec = exec_real(ffprobe_path())});
    QDir().mkpath(world.root.file("media"));
    const QString clip = world.root.file("media/handed.mp4");
    ASSERT_TRUE(QFile::copy(media_fixture(video_audio_recipe(2.0, 160, 120)), clip));
    world.root.write("media/handed.srt", "1\n00:00:00,100 --> 00:00:00,900\nhi\n");

    auto first = world.start();
    ASSERT_TRUE(ProgramWorld::wait_for([&] { return world.listening(); }))
        << first->readAll().toStdString();
#ifdef Q_OS_WIN
    // Running means up with its window: until then the program reads no
    // request, and under Wine one it reads after its sender has gone
    // arrives empty.
    ASSERT_TRUE(ProgramWorld::wait_for([&] { return shows_window(first->processId()); }))
        << world.log().toStdString();
#endif
    auto second = world.start({clip});
    ASSERT_TRUE(ProgramWorld::wait_for([&] { return second->state() == QProcess::NotRunning; }));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(world.log().contains("Existing Purlo instance detected; sent selected media."))
        << world.log().toStdString();
    // The first one loads it: its ffprobe reads the handed-over clip.
    EXPECT_TRUE(ProgramWorld::wait_for([&] {
        QFile f(world.root.file("probed.txt"));
        return f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).contains(clip);
    })) << world.log().toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(ProgramWorld::terminate(*first), 0) << first->readAll().toStdString();
}

TEST(ExportControl_EndToEnd, StartsOverABrokenSettingsFile)
{
    const struct
    {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"truncated", "{\"quick_guide_seen\": true, \"single_output_dir\": \"/tm"},
        {"byte order mark", "\xEF\xBB\xBF{\"quick_guide_seen\": true}"},
        {"an array", "[1, 2, {\"quick_guide_seen\": true}]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramWorld world;
        QFile f(world.root.file("lad/Purlo/config.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.content);
        f.close();
        auto program = world.start();
        ASSERT_TRUE(ProgramWorld::wait_for([&] { return world.listening(); }))
            << program->readAll().toStdString() << world.log().toStdString();
        // Up with its window, and staying up.
        ExportWorld::pump_for(2500);
        EXPECT_EQ(program->state(), QProcess::Running) << world.log().toStdString();
        EXPECT_FALSE(world.log().contains("\n---\n")) << world.log().toStdString();
        EXPECT_EQ(ProgramWorld::terminate(*program), 0) << program->readAll().toStdString();
    }
}
