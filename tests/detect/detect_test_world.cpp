/*
 * Supplies the detection tests with an environment, models, images and a log count. Tests first
 * point the process environment at a pack and a log folder, then run the detector code, then count
 * what was logged. Images come from running ffmpeg on generated colour sources, so no picture
 * files have to be stored.
 */
#include "detect_test_world.h"

#include "media_fixtures.h"
#include "runtime/file_writes.h"
#include "services/app_log.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace purlo::test {

QString detect_test_pack()
{
    // The macro has to be a string literal set by the build, because QStringLiteral builds its
    // data at compile time.
    return QStringLiteral(PURLO_DETECT_TEST_PACK);
}

QString bare_detect_test_pack()
{
    return QStringLiteral(PURLO_DETECT_BARE_TEST_PACK);
}

QString detect_test_model(const QString &name)
{
    return QStringLiteral(PURLO_DETECT_TEST_MODELS) + "/" + name + ".onnx";
}

void use_detect_test_pack(EnvGuard &env, const QString &log_dir, const QString &model)
{
    env.set("LOCALAPPDATA", log_dir.toUtf8());
    if (model.isEmpty()) {
        // The model variable is removed as well, since a value left from the surrounding process
        // or an earlier call would otherwise remain in force.
        env.set("ProgramData", detect_test_pack().toUtf8())
            .unset("PURLO_AUTO_NUDITY_DETECTOR_PATH");
    } else {
        env.set("ProgramData", bare_detect_test_pack().toUtf8())
            .set("PURLO_AUTO_NUDITY_DETECTOR_PATH", detect_test_model(model).toUtf8());
    }
}

QString flat_jpeg(const QString &colour, int width, int height)
{
    return media_fixture(
        {{"-f", "lavfi", "-i",
          QStringLiteral("color=c=%1:s=%2x%3:d=1").arg(colour).arg(width).arg(height), "-frames:v",
          "1", "-update", "1", "-q:v", "2"},
         ".jpg"});
}

QStringList sampled_bright_dark_frames(const QString &dir, double bright_s, double dark_s,
                                       double fps)
{
    // The parts are joined before fps is applied, so sampling runs evenly across the change from
    // white to black.
    const QString graph =
        QStringLiteral("color=c=white:s=640x360:r=25:d=%1[a];color=c=black:s=640x360:r=25:d=%2[b];"
                       "[a][b]concat=n=2:v=1:a=0,fps=%3[out]")
            .arg(bright_s)
            .arg(dark_s)
            .arg(fps);
    const int rc = run_program(ffmpeg_path(), {"-hide_banner", "-loglevel", "error", "-nostdin",
                                               "-y", "-filter_complex", graph, "-map", "[out]",
                                               "-q:v", "2", dir + "/frame_%06d.jpg"});
    if (rc != 0)
        throw std::runtime_error("ffmpeg could not sample the test video");
    QStringList frames;
    // The numbers are padded to six digits, so sorting by name is also time order. Frames already
    // in the folder would be listed too, so it should start without any.
    for (const QString &name : QDir(dir).entryList({"frame_*.jpg"}, QDir::Files, QDir::Name))
        frames << dir + "/" + name;
    return frames;
}

int app_log_entries()
{
    QFile log(app_log_file_path());
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    // The file is read without text conversion, so the separator must be given the platform's line
    // ends to match. A log that cannot be opened counts as 0 entries.
    return int(log.readAll().count(platform_line_ends("\n---\n")));
}

} // namespace purlo::test
