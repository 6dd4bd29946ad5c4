/*
 * Makes small media files by running ffmpeg on generated pictures and tones, and keeps them in a
 * cache directory so that a recipe already encoded is not encoded again. The recipe functions only
 * assemble arguments; media_fixture turns these into a file name, encodes under a random name
 * through run_program and lets publish_fixture_file give the file its final name. probe_media goes
 * the other way and reads a file's facts back from ffprobe's JSON. Test processes running side by
 * side share nothing here but the cache directory.
 */
#include "media_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <cerrno>
#include <stdexcept>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace purlo::test {

QString ffmpeg_path()
{
    const QString p = QStandardPaths::findExecutable("ffmpeg");
    return p.isEmpty() ? QStringLiteral("/usr/bin/ffmpeg") : p;
}

QString ffprobe_path()
{
    const QString p = QStandardPaths::findExecutable("ffprobe");
    return p.isEmpty() ? QStringLiteral("/usr/bin/ffprobe") : p;
}

// Failures of the run itself come back as codes of their own: -1000 not started, -1001 not ended
// in time, -1002 crashed. Standard error is kept apart from `out`, so log lines cannot spoil
// output that is parsed, such as ffprobe's JSON.
int run_program(const QString &program, const QStringList &args, QByteArray *out, int timeout_ms)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // A tool that reads its input meets the end of it at once instead of waiting on an open pipe
    // until the timeout.
    p.setStandardInputFile(QProcess::nullDevice());
    // Wine, on a machine busy with a whole test run, now and then fails to
    // create a process at all; the tools that measure a result are started
    // again rather than failing the test that uses them.
    for (int attempt = 0;; ++attempt) {
        p.start(program, args);
        if (p.waitForStarted(10000))
            break;
        // Attempts 0 to 3 make four starts with three pauses between them, so giving up can take 4
        // x 10 s + 1.5 s.
        if (attempt == 3)
            return -1000;
        QThread::msleep(500);
    }
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        // Collects the killed process here, with a bound on the wait, before `p` is destroyed.
        p.waitForFinished(5000);
        return -1001;
    }
    // Filled before the exit status is looked at, so the caller has what was printed even by a
    // program that crashed.
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit)
        return -1002;
    return p.exitCode();
}

static QString fixture_cache_dir()
{
    QString dir = qEnvironmentVariable("PURLO_TEST_FIXTURE_CACHE");
    if (dir.isEmpty())
        dir = QStringLiteral(PURLO_TEST_FIXTURE_DEFAULT);
    QDir().mkpath(dir);
    return dir;
}

QString media_fixture(const MediaRecipe &recipe)
{
    // The separator keeps argument boundaries in the key: {"a b"} and {"a", "b"} give different
    // names. Input files count by their path only, not by their content, so an input whose content
    // may change needs a path that changes with it.
    const QByteArray key = QCryptographicHash::hash(
        (recipe.args.join(QChar(0x1f)) + recipe.suffix).toUtf8(), QCryptographicHash::Sha1).toHex();
    const QString target = fixture_cache_dir() + "/fx-" + QString::fromLatin1(key.left(16)) + recipe.suffix;
    if (QFileInfo(target).isFile() && QFileInfo(target).size() > 0)
        return target;

    // Same suffix as the target, so ffmpeg picks the right container.
    const QString partial = fixture_cache_dir() + "/part-"
                            + QUuid::createUuid().toString(QUuid::Id128) + recipe.suffix;
    QStringList args{"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
    args << recipe.args << partial;
    const int rc = run_program(ffmpeg_path(), args);
    // Covers run_program's negative codes as well as ffmpeg's own; ffmpeg may have left half a
    // file in either case.
    if (rc != 0) {
        QFile::remove(partial);
        throw std::runtime_error("ffmpeg could not make fixture: " + args.join(' ').toStdString());
    }
    // Should another process have published first, `target` is its file, made from the same
    // recipe, and serves just as well.
    publish_fixture_file(partial, target);
    return target;
}

void publish_fixture_file(const QString &partial, const QString &target)
{
#ifdef Q_OS_WIN
    // MoveFileEx without replace: a fixture another test published first
    // stays. Not QFile::rename, which falls back to copying over a target
    // that appeared meanwhile, truncating it under the tests reading it.
    const bool placed =
        MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(partial).utf16()),
                    reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(target).utf16()),
                    0) != 0;
    // After a move this name is gone and nothing happens; after a lost race it drops the spare
    // copy.
    QFile::remove(partial);
    if (!placed && !QFileInfo::exists(target))
        throw std::runtime_error("cannot move fixture into place: " + target.toStdString());
#else
    // link() fails with EEXIST when the target is there, where rename() would replace it. Both
    // names must lie on one file system, which holds for two files of the cache directory.
    const int rc = ::link(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData());
    // Saved at once, as removing the file may change errno.
    const int link_errno = errno;
    QFile::remove(partial);
    if (rc != 0 && link_errno != EEXIST)
        throw std::runtime_error("cannot move fixture into place: " + target.toStdString());
#endif
}

// Up to ten significant digits without trailing zeros: 3.0 becomes "3" and 2.5 stays "2.5". The
// text is part of the cache key.
static QString num(double v) { return QString::number(v, 'g', 10); }

// `gop` is the longest distance between key frames, counted in frames: 25 at 25 fps means at least
// one a second.
MediaRecipe video_audio_recipe(double seconds, int width, int height, int fps, int gop)
{
    return {{"-f", "lavfi", "-i",
             QString("testsrc2=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(fps).arg(num(seconds)),
             "-f", "lavfi", "-i", QString("sine=frequency=440:sample_rate=48000:duration=%1").arg(num(seconds)),
             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", QString::number(gop),
             "-c:a", "aac", "-b:a", "96k", "-shortest"},
            ".mp4"};
}

MediaRecipe video_only_recipe(double seconds, int width, int height, int fps)
{
    return {{"-f", "lavfi", "-i",
             QString("testsrc2=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(fps).arg(num(seconds)),
             "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-an"},
            ".mp4"};
}

MediaRecipe audio_only_recipe(double seconds, int frequency, const QString &suffix)
{
    QStringList args{"-f", "lavfi", "-i",
                     QString("sine=frequency=%1:sample_rate=48000:duration=%2").arg(frequency).arg(num(seconds))};
    // For other suffixes ffmpeg picks the container's default codec, for instance PCM for ".wav".
    if (suffix == ".m4a" || suffix == ".mp4")
        args << "-c:a" << "aac" << "-b:a" << "96k";
    return {args, suffix};
}

MediaRecipe flash_burst_recipe(const QStringList &video_args, const QString &suffix,
                               double seconds)
{
    // The box covers the picture where eq(mod(n,25),10) is 1: frames 10, 35 and 60 at 0.4, 1.4 and
    // 2.4 s. The backslashes keep the commas from ending the filter. between() includes both its
    // ends, hence 0.4399: a bound of 0.44 would let in the sample that belongs to the next frame.
    QStringList args{"-f", "lavfi", "-i",
                     QString("testsrc2=size=320x240:rate=25:duration=%1,"
                             "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:"
                             "enable='eq(mod(n\\,25)\\,10)'")
                         .arg(num(seconds)),
                     "-f", "lavfi", "-i",
                     QString("aevalsrc='0.5*sin(2*PI*1000*t)*between(mod(t\\,1)\\,0.4\\,0.4399)':"
                             "s=48000:d=%1")
                         .arg(num(seconds))};
    args << video_args << "-pix_fmt" << "yuv420p" << "-c:a" << "aac" << "-b:a" << "128k"
         << "-shortest";
    return {args, suffix};
}

QStringList h264_bframes_args()
{
    // With scene-cut detection off, the white flash does not draw a key frame of its own out of
    // the regular spacing.
    return {"-c:v", "libx264", "-preset", "fast", "-g", "25", "-keyint_min", "25",
            "-sc_threshold", "0"};
}

QStringList hevc_args(bool bframes)
{
    // x265 takes its own options as one argument joined by colons, so the B-frame switch is
    // appended to that string rather than passed as a separate argument.
    return {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
            QString("keyint=25:min-keyint=25:scenecut=0:log-level=error") +
                (bframes ? "" : ":bframes=0")};
}

ProbeFacts probe_media(const QString &path)
{
    QByteArray out;
    const int rc = run_program(ffprobe_path(),
                               {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path},
                               &out);
    if (rc != 0) {
        // The code tells a tool that did not start (-1000) or end (-1001) from a file it rejects.
        const QFileInfo file(path);
        throw std::runtime_error("ffprobe failed on " + path.toStdString() + " (code " +
                                 std::to_string(rc) + ", file " +
                                 (file.exists() ? std::to_string(file.size()) + " bytes"
                                                : std::string("missing")) +
                                 ")");
    }
    const QJsonObject doc = QJsonDocument::fromJson(out).object();
    ProbeFacts facts;
    // ffprobe writes the duration as a JSON string, hence the detour through toString(); a missing
    // one gives 0.
    facts.duration_s = doc.value("format").toObject().value("duration").toString().toDouble();
    for (const auto &v : doc.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        const QString type = s.value("codec_type").toString();
        if (type == "video") {
            // The old count is compared, so only the first video stream sets the size while later
            // ones are still counted.
            if (facts.video_streams++ == 0) {
                facts.width = s.value("width").toInt();
                facts.height = s.value("height").toInt();
            }
        } else if (type == "audio") {
            ++facts.audio_streams;
        } else if (type == "subtitle") {
            ++facts.subtitle_streams;
        }
    }
    return facts;
}

} // namespace purlo::test
