#pragma once

// A small world for running the effect renderers in a test: an export worker
// on the test's thread with its progress lines collected, a run context with
// the real ffmpeg and a workspace inside the test's folder, and the media
// fixtures the renderer tests share.

#include "export/export_run_context.h"
#include "export/export_worker.h"

#include "media_fixtures.h"
#include "temp_dir.h"

#include <QDir>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace purlo::test {

struct EffectStageWorld
{
    TempDir dir;
    std::unique_ptr<ExportWorker> worker;
    ExportRunContext ctx;
    QStringList lines;
    QList<int> percents;

    explicit EffectStageWorld(const QString &effect = "blur", int strength = 16,
                              const QString &out_suffix = ".mp4", bool has_audio = true)
    {
        ExportOptions o;
        o.preset = "veryfast";
        o.crf = 20;
        o.blur_effect = effect;
        o.blur_strength = strength;
        worker = std::make_unique<ExportWorker>(o);
        QObject::connect(worker.get(), &ExportWorker::progress,
                         [this](const QString &t) { lines << t; });
        QObject::connect(worker.get(), &ExportWorker::progress_pct,
                         [this](int p) { percents << p; });
        ctx.ffmpeg = ffmpeg_path();
        ctx.td = dir.file("work");
        QDir().mkpath(ctx.td);
        ctx.out_suffix = out_suffix;
        ctx.has_audio = has_audio;
        ctx.has_video = true;
        ctx.acodec_out = "aac";
    }

    ExportWorker &w() { return *worker; }
    QString joined_lines() const { return lines.join('\n'); }
    bool saw(const QString &line) const { return lines.contains(line); }
};

// A stroke payload: one thick horizontal line through the middle third.
inline QVariantMap band_payload(double y = 0.5, double thickness = 0.25)
{
    const QVariantList stroke{QVariant(QVariantList{0.25, y}), QVariant(QVariantList{0.75, y})};
    return {{"strokes", QVariantList{QVariant(stroke)}}, {"thickness_norm", thickness}};
}

// testsrc2 with a stereo tone, `codec` one of "h264" (MP4), "hevc" and "vp9" (MKV).
inline QString effect_source(const QString &codec, double seconds = 4.0, int width = 320,
                             int height = 240, int fps = 25)
{
    const QString d = QString::number(seconds);
    QStringList args{
        "-f",
        "lavfi",
        "-i",
        QString("testsrc2=size=%1x%2:rate=%3:duration=%4").arg(width).arg(height).arg(fps).arg(d),
        "-f",
        "lavfi",
        "-i",
        QString("aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=48000:d=%1").arg(d),
        "-pix_fmt",
        "yuv420p",
        "-g",
        QString::number(fps)};
    QString suffix = ".mkv";
    if (codec == "h264") {
        args << "-c:v"
             << "libx264"
             << "-preset"
             << "ultrafast"
             << "-c:a"
             << "aac"
             << "-b:a"
             << "96k";
        suffix = ".mp4";
    } else if (codec == "hevc") {
        args << "-c:v"
             << "libx265"
             << "-preset"
             << "ultrafast"
             << "-x265-params"
             << "log-level=error"
             << "-c:a"
             << "aac"
             << "-b:a"
             << "96k";
    } else if (codec == "vp9") {
        args << "-c:v"
             << "libvpx-vp9"
             << "-deadline"
             << "realtime"
             << "-cpu-used"
             << "8"
             << "-b:v"
             << "600k"
             << "-c:a"
             << "libopus"
             << "-b:a"
             << "64k";
    } else {
        args << "-c:v" << codec << "-q:v"
             << "3"
             << "-c:a"
             << "aac"
             << "-b:a"
             << "96k";
        suffix = codec == "mpeg4" ? ".mp4" : ".mkv";
    }
    args << "-shortest";
    return media_fixture({args, suffix});
}

// Black video with one white frame at `flash_s` and a 1 kHz burst at the same
// moment of the audio's own time. "delayed": the audio starts about 0.1 s
// after the video (MP4, AAC); "late": the video starts 0.08 s after the
// audio (MKV, FLAC).
inline QString flash_and_tone_source(const QString &kind, double seconds = 8.0,
                                     double flash_s = 5.0)
{
    const QString video =
        QString("color=c=black:s=320x240:r=25:d=%1,drawbox=x=0:y=0:w=iw:h=ih:color=white:"
                "t=fill:enable='between(t,%2,%3)'")
            .arg(seconds)
            .arg(flash_s)
            .arg(flash_s + 0.039);
    const QString tone =
        QString("if(between(t,%1,%2),0.8*sin(2*PI*1000*t),0)").arg(flash_s).arg(flash_s + 0.05);
    const QString audio = QString("aevalsrc='%1|%1':s=48000:d=%2").arg(tone).arg(seconds);
    QStringList args;
    if (kind == "delayed") {
        args << "-f"
             << "lavfi"
             << "-i" << video << "-itsoffset"
             << "0.1"
             << "-f"
             << "lavfi"
             << "-i" << audio << "-c:v"
             << "libx264"
             << "-preset"
             << "ultrafast"
             << "-pix_fmt"
             << "yuv420p"
             << "-g"
             << "25"
             << "-c:a"
             << "aac"
             << "-b:a"
             << "96k";
        return media_fixture({args, ".mp4"});
    }
    args << "-itsoffset"
         << "0.08"
         << "-f"
         << "lavfi"
         << "-i" << video << "-f"
         << "lavfi"
         << "-i" << audio << "-c:v"
         << "libx264"
         << "-preset"
         << "ultrafast"
         << "-pix_fmt"
         << "yuv420p"
         << "-g"
         << "25"
         << "-c:a"
         << "flac";
    return media_fixture({args, ".mkv"});
}

} // namespace purlo::test
