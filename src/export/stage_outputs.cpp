#include "export/stage_outputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

namespace purlo {

bool is_same_existing_file(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    if (::stat(QFile::encodeName(QFileInfo(a).absoluteFilePath()).constData(), &sa) != 0 ||
        ::stat(QFile::encodeName(QFileInfo(b).absoluteFilePath()).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void ensure_final_paths_spare_inputs(const ExportWorker &w)
{
    const ExportOptions &opt = w.options();
    for (const QString &out : {opt.out_video, opt.out_srt}) {
        for (const QString &in : {opt.video_path, opt.srt_path}) {
            if (is_same_existing_file(out, in))
                throw std::runtime_error(
                    QStringLiteral("The output file %1 is one of this export's own input files; "
                                   "choose another output name.")
                        .arg(QFileInfo(out).absoluteFilePath())
                        .toStdString());
        }
    }
}

bool move_into_place(const QString &working, const ExportRunContext &ctx, const QString &out)
{
    if (ctx.td.isEmpty() || working.isEmpty() || is_same_existing_file(working, ctx.source_path))
        return false;
    const QString inside = QFileInfo(ctx.td).canonicalFilePath();
    const QString file = QFileInfo(working).canonicalFilePath();
    if (inside.isEmpty() || file.isEmpty() || !file.startsWith(inside + QLatin1Char('/')))
        return false;
    const QFileInfo out_info(out);
    const QString parent = out_info.absolutePath();
    if (!QDir().mkpath(parent))
        throw std::runtime_error(("Could not create folder " + parent).toStdString());
    struct stat sw
    {
    };
    struct stat sp
    {
    };
    if (::stat(QFile::encodeName(file).constData(), &sw) != 0 ||
        ::stat(QFile::encodeName(parent).constData(), &sp) != 0 || sw.st_dev != sp.st_dev)
        return false;
    const QString part = QDir(parent).filePath(out_info.fileName() + QStringLiteral(".part"));
    if (::rename(QFile::encodeName(file).constData(), QFile::encodeName(part).constData()) != 0)
        return false;
    // rename(2) replaces an existing destination in one step.
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(out).constData()) != 0) {
        const int err = errno;
        QFile::remove(part);
        throw std::runtime_error(
            ("Could not replace " + out + ": " + QString::fromLocal8Bit(std::strerror(err)))
                .toStdString());
    }
    return true;
}

void write_output_video(ExportWorker &w, const QString &source_video, const ExportRunContext *ctx)
{
    w._check_cancelled();
    ensure_final_paths_spare_inputs(w);
    emit w.progress(QStringLiteral("Finalizing media output..."));
    // A working file of the workspace, which is removed afterwards anyway, is
    // moved into place on the same file system instead of copied.
    if (!ctx || !move_into_place(source_video, *ctx, w.options().out_video))
        w._copy_file_with_cancel(source_video, w.options().out_video);
    w._emit_pct(100);
}

void write_plain_subtitle_output(ExportWorker &w, const ExportRunContext &ctx)
{
    ensure_final_paths_spare_inputs(w);
    emit w.progress(QStringLiteral("Finalizing subtitle output..."));
    w._copy_file_with_cancel(ctx.cut_srt, w.options().out_srt);
}

} // namespace purlo
