#include "export/stage_outputs.h"

#include "runtime/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace purlo {

bool is_same_existing_file(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const std::optional<FileStatus> sa = file_status(QFileInfo(a).absoluteFilePath());
    const std::optional<FileStatus> sb = file_status(QFileInfo(b).absoluteFilePath());
    return sa && sb && sa->device == sb->device && sa->inode == sb->inode;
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
    const std::optional<FileStatus> sw = file_status(file);
    const std::optional<FileStatus> sp = file_status(parent);
    if (!sw || !sp || sw->device != sp->device)
        return false;
    const QString part = QDir(parent).filePath(out_info.fileName() + QStringLiteral(".part"));
    if (!replace_file(file, part))
        return false;
    // The rename replaces an existing destination in one step.
    QString reason;
    if (!replace_file(part, out, &reason)) {
        QFile::remove(part);
        throw std::runtime_error(("Could not replace " + out + ": " + reason).toStdString());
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
