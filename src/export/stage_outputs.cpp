#include "export/stage_outputs.h"

#include <QFile>
#include <QFileInfo>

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

void write_output_video(ExportWorker &w, const QString &source_video)
{
    w._check_cancelled();
    ensure_final_paths_spare_inputs(w);
    emit w.progress(QStringLiteral("Finalizing media output..."));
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
