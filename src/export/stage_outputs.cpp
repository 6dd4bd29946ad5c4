#include "export/stage_outputs.h"

#include "export/expected_failure.h"
#include "runtime/created_files.h"
#include "runtime/file_system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <stdexcept>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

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
                throw ExpectedExportFailure(
                    QStringLiteral("The output file %1 is one of this export's own input files; "
                                   "choose another output name.")
                        .arg(QFileInfo(out).absoluteFilePath()));
        }
    }
}

namespace {

std::runtime_error os_error(const QString &what, const QString &path, const QString &reason)
{
    return std::runtime_error(
        (what + QStringLiteral(" ") + path + QStringLiteral(": ") + reason).toStdString());
}

// What goes wrong writing one of the job's own files into the user's folder
// (full, read-only, gone, a folder in the file's place) is told plainly.
template <class Write> void writing_output(const QString &path, Write &&write)
{
    try {
        write();
    } catch (const ExpectedExportFailure &) {
        throw;
    } catch (const std::exception &e) {
        throw ExpectedExportFailure(
            QStringLiteral("Could not write the output file:\n%1\n\n%2\n\nCheck that the output "
                           "folder exists, can be written to and has enough free space.")
                .arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what())));
    }
}

// A second name for `from` at `to` (a hard link); where the file system has
// none, `from` itself moves to `to` for the moment.
bool keep_second_name(const QString &from, const QString &to, QString *reason)
{
#ifndef Q_OS_WIN
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
#endif
    return replace_file(from, to, reason);
}

QString backup_name(const QString &final_path)
{
    return final_path + QStringLiteral(".%1.old").arg(QRandomGenerator::system()->generate(), 8, 16,
                                                      QLatin1Char('0'));
}

// The staged subtitle onto out_srt. A file out_srt held keeps a second name
// until the media is in place, so that it can come back.
void place_staged_subtitle(ExportRunContext &ctx, const QString &out_srt)
{
    if (!path_entry_exists(out_srt)) {
        _record_replaced_file(QString(), out_srt, ctx.staged_srt);
    } else {
        const QFileInfo held(out_srt);
        if (held.isSymLink() || !held.isFile())
            throw std::runtime_error(
                QStringLiteral("%1 is not a file.").arg(out_srt).toStdString());
        const QString backup = backup_name(out_srt);
        _record_replaced_file(backup, out_srt, ctx.staged_srt);
        // A second name: out_srt itself is never missing.
        QString reason;
        if (!keep_second_name(out_srt, backup, &reason))
            throw os_error(QStringLiteral("Could not keep"), out_srt, reason);
        ctx.replaced_srt = backup;
    }
    QString reason;
    if (!replace_file(ctx.staged_srt, out_srt, &reason)) {
        if (!ctx.replaced_srt.isEmpty()) {
            replace_file(ctx.replaced_srt, out_srt);
            ctx.replaced_srt.clear();
        }
        throw os_error(QStringLiteral("Could not replace"), out_srt, reason);
    }
    ctx.staged_srt.clear();
    ctx.srt_in_place = true;
}

// Right before the media takes its name: the subtitle takes its own.
void put_subtitle_in_place(ExportWorker &w, ExportRunContext &ctx)
{
    // Without working subtitles (a stage called on its own) there is nothing to send.
    if (ctx.srt_in_place || (ctx.staged_srt.isEmpty() && !QFileInfo::exists(ctx.cut_srt)))
        return;
    const QString out_srt = w.options().out_srt;
    writing_output(out_srt, [&] {
        if (ctx.staged_srt.isEmpty()) {
            // Nothing censored: the working subtitles go out as they are.
            emit w.progress(QStringLiteral("Finalizing subtitle output..."));
            const QString parent = QFileInfo(out_srt).absolutePath();
            if (!QDir().mkpath(parent))
                throw std::runtime_error(("Could not create folder " + parent).toStdString());
            ctx.staged_srt = out_srt + QStringLiteral(".part");
            w._copy_to_part_file(ctx.cut_srt, ctx.staged_srt);
        }
        place_staged_subtitle(ctx, out_srt);
    });
}

// Both files are in place: the replaced subtitle's second name goes.
void outputs_in_place(ExportRunContext &ctx, const QString &out_srt)
{
    ctx.outputs_final = true;
    if (ctx.srt_in_place)
        _record_replacement_done(out_srt);
    if (ctx.replaced_srt.isEmpty())
        return;
    QFile::remove(ctx.replaced_srt);
    ctx.replaced_srt.clear();
}

} // namespace

bool move_into_place(const QString &working, const ExportRunContext &ctx, const QString &out,
                     const std::function<void()> &before_rename)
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
    _record_created_file(part);
    if (!replace_file(file, part))
        return false;
    _record_created_file_identity(part);
    try {
        if (before_rename)
            before_rename();
        // The rename replaces an existing destination in one step.
        QString reason;
        if (!replace_file(part, out, &reason))
            throw std::runtime_error(("Could not replace " + out + ": " + reason).toStdString());
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    return true;
}

void write_output_video(ExportWorker &w, const QString &source_video, ExportRunContext *ctx)
{
    w._check_cancelled();
    ensure_final_paths_spare_inputs(w);
    emit w.progress(QStringLiteral("Finalizing media output..."));
    const QString out = w.options().out_video;
    std::function<void()> before_rename;
    if (ctx)
        before_rename = [&w, ctx] { put_subtitle_in_place(w, *ctx); };
    writing_output(out, [&] {
        // A working file of the workspace, which is removed afterwards anyway,
        // is moved into place on the same file system instead of copied.
        if (!ctx || !move_into_place(source_video, *ctx, out, before_rename))
            w._copy_file_with_cancel(source_video, out, 4194304, before_rename);
    });
    if (ctx)
        outputs_in_place(*ctx, w.options().out_srt);
    w._emit_pct(100);
}

void write_plain_subtitle_output(ExportWorker &w, const ExportRunContext &ctx)
{
    // Normally it went out with the media.
    if (ctx.srt_in_place)
        return;
    ensure_final_paths_spare_inputs(w);
    emit w.progress(QStringLiteral("Finalizing subtitle output..."));
    writing_output(w.options().out_srt,
                   [&] { w._copy_file_with_cancel(ctx.cut_srt, w.options().out_srt); });
}

void stage_subtitle_output(ExportWorker &w, ExportRunContext &ctx, const QString &subtitle)
{
    const QString out_srt = w.options().out_srt;
    writing_output(out_srt, [&] {
        const QString parent = QFileInfo(out_srt).absolutePath();
        if (!QDir().mkpath(parent))
            throw std::runtime_error(("Could not create folder " + parent).toStdString());
        ctx.staged_srt = out_srt + QStringLiteral(".part");
        w._copy_to_part_file(subtitle, ctx.staged_srt);
    });
}

void discard_unfinished_outputs(ExportRunContext &ctx, const QString &out_srt)
{
    if (ctx.outputs_final)
        return;
    if (ctx.srt_in_place) {
        if (!ctx.replaced_srt.isEmpty())
            replace_file(ctx.replaced_srt, out_srt);
        else
            QFile::remove(out_srt);
        ctx.srt_in_place = false;
        ctx.replaced_srt.clear();
    }
    if (!ctx.staged_srt.isEmpty()) {
        QFile::remove(ctx.staged_srt);
        ctx.staged_srt.clear();
    }
}

} // namespace purlo
