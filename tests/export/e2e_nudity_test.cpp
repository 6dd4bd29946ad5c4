/*
 * Exports videos with white flashes through the automatic nudity stage, using a test model that
 * reacts to brightness, and checks cutting, masking, a missing runtime, cancelling and the
 * temporary folder. NudityWorld points the process at the test pack, the model and a log file
 * before a worker is made, and has to outlive that worker. The temporary folder test runs itself
 * again in a child process, because it looks at what is left once the whole process has ended.
 */
#include "child_case.h"
#include "e2e_world.h"

#include "runtime/file_writes.h"
#include "runtime/session_temp.h"
#include "services/app_log.h"

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// The parent of the folder the variable names: "/b/bin" gives "/b".
QString build_root()
{
    return QFileInfo(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).absolutePath();
}

// A dark video with white flashes, which the brightness test model flags.
QString flashing_video(double seconds, const QString &flashes)
{
    return media_fixture(
        {{"-f", "lavfi", "-i",
          QStringLiteral("color=c=black:s=320x240:r=25:d=%1,drawbox=x=0:y=0:w=iw:h=ih:color=white:"
                         "t=fill:enable='%2'")
              .arg(seconds)
              .arg(flashes),
          "-f", "lavfi", "-i",
          QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(seconds), "-c:v",
          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac",
          "-shortest"},
         ".mp4"});
}

// The bare detector pack with the brightness model, and a log of the test's own.
struct NudityWorld
{
    // Declared first because the log path is built from it, and members are initialised in the
    // order of their declaration.
    TempDir dir;
    std::optional<PrivateTmp> tmp;
    EnvGuard env;
    QString log = dir.file("app.log");

    // Without the pack, ProgramData names a folder inside the test's own directory, so an
    // installed pack on the machine is not picked up from there. Without private_tmp the process
    // keeps the temporary folder it was started with, which the child case needs.
    explicit NudityWorld(bool with_pack = true, bool private_tmp = true)
    {
        if (private_tmp)
            tmp.emplace(dir);
        const QString bare = build_root() + "/test-pack/detect-bare";
        const QString model = build_root() + "/test-models/detect/brightness_640.onnx";
        // Stops with a clear text when the pack was not built; otherwise the tests would fail
        // later with the export's own message about missing packages.
        if (with_pack && (!QFileInfo(bare).isDir() || !QFileInfo(model).isFile()))
            throw std::runtime_error(
                "the detector test pack is not built (purlo_detect_test_pack)");
        env.set("ProgramData", QFile::encodeName(with_pack ? bare : dir.file("empty-programdata")))
            .set("PURLO_AUTO_NUDITY_DETECTOR_PATH", QFile::encodeName(model));
        _override_app_log_file_path_for_tests(log);
    }
    // The body runs before the members are destroyed, so the override is replaced while the log's
    // folder still exists.
    ~NudityWorld() { _override_app_log_file_path_for_tests({}); }
    // Counts the separator lines in the platform's line ends and does not parse the entries.
    int log_entries() const { return int(read_bytes(log).count(platform_line_ends("\n---\n"))); }

    ExportOptions job(const QString &video, const QString &mode)
    {
        ExportOptions o = job_options(video, dir.file("out/final.mp4"));
        o.srt_path = dir.write("in.srt", srt_text({{0.5, 1.0, "hello"}}).toUtf8());
        o.out_srt = dir.file("out/final.srt");
        o.auto_nudity_mode = mode;
        return o;
    }
};

} // namespace

TEST(Export_E2ENudity, CutModeRemovesThePaddedRanges)
{
    NudityWorld world;
    ExportWorker w(world.job(flashing_video(6.0, "between(t,3,3.5)"), "cut"));
    SignalRecorder rec(w);
    run_export(w, rec);
    ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
    EXPECT_TRUE(rec.has_line("Auto nudity censor: sampling video at 14 fps for cut detection..."));
    EXPECT_TRUE(rec.has_line("Auto nudity censor: detected 1 auto mask range(s)."));
    // About 3.0-3.5 s, padded and widened by a second on each side, is gone.
    const double kept = media_duration_s(w.options().out_video);
    // The flash of 0.5 s and a second on each side make 2.5 s, so less than 3.5 s may remain. The
    // lower limit of 2.2 s leaves up to 1.3 s for the padding and the sampling steps.
    EXPECT_LT(kept, 6.0 - 2.5);
    EXPECT_GT(kept, 6.0 - 3.8);
}

TEST(Export_E2ENudity, DetectorExportLeavesTheTemporaryFolderAsItWas)
{
    if (in_child_case()) {
        {
            NudityWorld world(true, false);
            ExportWorker w(world.job(flashing_video(4.0, "between(t,2,2.5)"), "cut"));
            SignalRecorder rec(w);
            run_export(w, rec);
            ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
            EXPECT_TRUE(rec.has_line("Auto nudity censor: detected 1 auto mask range(s)."));
        }
        // What Purlo does when it quits.
        _cleanup_purlo_session_temp();
        return;
    }
    TempDir dir;
    const QString tmp = dir.file("tmp");
    QDir().mkpath(tmp);
    QProcessEnvironment env;
#ifdef Q_OS_WIN
    env.insert("TMP", QDir::toNativeSeparators(tmp));
    env.insert("TEMP", QDir::toNativeSeparators(tmp));
#else
    env.insert("TMPDIR", tmp);
#endif
    // The child must keep the library quiet by itself.
    EnvGuard inherited;
    inherited.unset("ORT_DISABLE_TELEMETRY");
    QProcess run;
    start_child_case(run, env);
    ASSERT_TRUE(run.waitForFinished(300000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    ASSERT_EQ(run.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: GoogleTest also returns 0 when a filter matches no test.
    ASSERT_TRUE(output.contains("[       OK ]")) << output.toStdString();
    EXPECT_EQ(QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST(Export_E2ENudity, NormalModeRendersSelectivelyOrFallsBackOnce)
{
    struct Case
    {
        const char *flashes;
        bool fallback;
    };
    // Two windows in six seconds are too fragmented for the selective render.
    for (const Case &c :
         {Case{"between(t,2,2.5)", false}, Case{"between(t,1,1.4)+between(t,4,4.4)", true}}) {
        SCOPED_TRACE(c.flashes);
        NudityWorld world;
        ExportWorker w(world.job(flashing_video(6.0, c.flashes), "normal"));
        SignalRecorder rec(w);
        run_export(w, rec);
        ASSERT_TRUE(rec.failures.isEmpty()) << rec.failures.join('\n').toStdString();
        EXPECT_TRUE(
            rec.has_line("Auto nudity censor: sampling video at 12 fps for normal detection..."));
        const QString fallback = "Auto nudity censor: selective patch-render failed validation; "
                                 "falling back to full-pass masking...";
        // Counted, not just looked for: a second fallback within one export would fail here too.
        EXPECT_EQ(rec.lines.count(fallback), c.fallback ? 1 : 0);
        EXPECT_EQ(world.log_entries(), c.fallback ? 1 : 0)
            << read_bytes(world.log).toStdString();
        EXPECT_EQ(rec.lines.count("Auto nudity censor stage completed."), 1);
        EXPECT_NEAR(media_duration_s(w.options().out_video), 6.0, 0.15);
    }
}

TEST(Export_E2ENudity, MissingRuntimeFailsWithItsText)
{
    NudityWorld world(false);
    ExportWorker w(world.job(flashing_video(6.0, "between(t,2,2.5)"), "normal"));
    SignalRecorder rec(w);
    run_export(w, rec);
    ASSERT_EQ(rec.failures.size(), 1);
    EXPECT_TRUE(rec.failures[0].startsWith(
        "Auto nudity censor runtime is unavailable. Missing package(s): "))
        << rec.failures[0].toStdString();
}

TEST(Export_E2ENudity, CancelWhileScoringEndsAsCancelled)
{
    NudityWorld world;
    // 20 s at the 12 samples a second of normal mode make about 240 frames, so scoring still has
    // work ahead when the first "scanning" line arrives.
    ExportWorker w(world.job(flashing_video(20.0, "between(t,2,2.5)"), "normal"));
    SignalRecorder rec(w);
    run_export(w, rec, [&](const QString &line) {
        if (line.startsWith("Auto nudity censor: scanning "))
            w.cancel();
    });
    EXPECT_EQ(rec.cancelled_count, 1);
    EXPECT_TRUE(rec.failures.isEmpty());
    // This line would follow a finished detection, so its absence shows that the scan was cut
    // short.
    EXPECT_FALSE(rec.has_line_starting("Auto nudity censor: detected "));
}
