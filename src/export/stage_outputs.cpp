#include "export/stage_outputs.h"

#include "export/expected_failure.h"
#include "export/temp_space.h"
#include "runtime/created_files.h"
#include "runtime/file_system.h"
#include "runtime/final_names_claim.h"
#include "services/app_log.h"
#include "services/folder_sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

#ifdef Q_OS_WIN
#include "runtime/windows_api.h"
#else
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
// (full, read-only, gone, a folder in the file's place) is told plainly; a
// full disk with the room the outputs going onto it need (`needed` bytes).
template <class Write> void writing_output(const QString &path, qint64 needed, Write &&write)
{
    try {
        write();
    } catch (const ExpectedExportFailure &) {
        throw;
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        const QString head = QStringLiteral("Could not write the output file:\n%1\n\n%2\n\n")
                                 .arg(QDir::toNativeSeparators(path), reason);
        throw_if_output_folder_full(head, QFileInfo(path).absolutePath(), needed, reason);
        throw ExpectedExportFailure(head +
                                    QStringLiteral("Check that the output folder exists, can "
                                                   "be written to and has enough free "
                                                   "space."));
    }
}

qint64 size_of(const QString &path)
{
    return path.isEmpty() ? 0 : std::max<qint64>(QFileInfo(path).size(), 0);
}

struct OutputBytes
{
    qint64 bytes;
    QString destination;
};

// The bytes of `outputs` whose destinations lie on the disk of `path`'s folder.
qint64 bytes_onto_disk_of(const QString &path, std::initializer_list<OutputBytes> outputs)
{
    const std::optional<FileStatus> disk = file_status(QFileInfo(path).absolutePath());
    qint64 total = 0;
    for (const OutputBytes &o : outputs) {
        const std::optional<FileStatus> there =
            file_status(QFileInfo(o.destination).absolutePath());
        if (o.destination == path || (disk && there && disk->device == there->device))
            total += o.bytes;
    }
    return total;
}

// A second name for `from` at `to` (a hard link), so that `from` itself is
// never missing; only where the volume has no hard links (FAT, some shares)
// does `from` move to `to` for the moment, written down as such first.
bool keep_second_name(CreatedFilesRecord &record, const QString &from, const QString &to,
                      QString *reason)
{
#ifdef Q_OS_WIN
    if (CreateHardLinkW(QDir::toNativeSeparators(to).toStdWString().c_str(),
                        QDir::toNativeSeparators(from).toStdWString().c_str(), nullptr))
        return true;
#else
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
#endif
    try {
        record.backup_by_move(to);
    } catch (const std::runtime_error &e) {
        throw ExpectedExportFailure(
            QString::fromUtf8(e.what()) +
            QStringLiteral("\n\nNothing was replaced. Check that the disk of Purlo's temporary "
                           "folder has free space and can be written to."));
    }
    return replace_file(from, to, reason);
}

QString backup_name(const QString &final_path)
{
    return final_path + QStringLiteral(".%1.old").arg(QRandomGenerator::system()->generate(), 8, 16,
                                                      QLatin1Char('0'));
}

// The replacement is written down before it is made, or not made at all.
void write_down_replacement(CreatedFilesRecord &record, const QString &backup,
                            const QString &out_srt, const QString &staged)
{
    try {
        record.replacing(backup, out_srt, staged);
    } catch (const std::runtime_error &e) {
        throw ExpectedExportFailure(
            QString::fromUtf8(e.what()) +
            QStringLiteral("\n\nNothing was replaced. Check that the disk of Purlo's temporary "
                           "folder has free space and can be written to."));
    }
}

// The staged subtitle onto out_srt. A file out_srt held keeps a second name
// until the media is in place, so that it can come back.
void place_staged_subtitle(CreatedFilesRecord &record, ExportRunContext &ctx,
                           const QString &out_srt)
{
    if (!path_entry_exists(out_srt)) {
        write_down_replacement(record, QString(), out_srt, ctx.staged_srt);
    } else {
        const QFileInfo held(out_srt);
        if (held.isSymLink() || !held.isFile())
            throw std::runtime_error(
                QStringLiteral("%1 is not a file.").arg(out_srt).toStdString());
        const QString backup = backup_name(out_srt);
        write_down_replacement(record, backup, out_srt, ctx.staged_srt);
        QString reason;
        if (!keep_second_name(record, out_srt, backup, &reason))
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
    sync_output_folder(QFileInfo(out_srt).absolutePath());
    ctx.staged_srt.clear();
    ctx.srt_in_place = true;
}

// Right before the media takes its name: the subtitle takes its own.
// `needed`: the bytes both outputs put onto out_srt's disk.
void put_subtitle_in_place(ExportWorker &w, ExportRunContext &ctx, qint64 needed)
{
    // Without working subtitles (a stage called on its own) there is nothing to send.
    if (ctx.srt_in_place || (ctx.staged_srt.isEmpty() && !QFileInfo::exists(ctx.cut_srt)))
        return;
    const QString out_srt = w.options().out_srt;
    writing_output(out_srt, needed, [&] {
        if (ctx.staged_srt.isEmpty()) {
            // Nothing censored: the working subtitles go out as they are.
            emit w.progress(QStringLiteral("Finalizing subtitle output..."));
            const QString parent = QFileInfo(out_srt).absolutePath();
            if (!QDir().mkpath(parent))
                throw std::runtime_error(("Could not create folder " + parent).toStdString());
            ctx.staged_srt = w._copy_to_part_file(ctx.cut_srt, out_srt);
        }
        place_staged_subtitle(w._created_files(), ctx, out_srt);
    });
}

// Both files are in place: the replaced subtitle's second name goes.
void outputs_in_place(CreatedFilesRecord &record, ExportRunContext &ctx, const QString &out_srt)
{
    ctx.outputs_final = true;
    if (ctx.srt_in_place)
        record.replacement_done(out_srt);
    if (ctx.replaced_srt.isEmpty())
        return;
    QFile::remove(ctx.replaced_srt);
    ctx.replaced_srt.clear();
}

// Holds the export's final names for the moves onto them: another export to
// the same names (another Purlo too) waits, with a line in the progress, or
// this one does; a Stop ends the wait as a cancel.
std::unique_ptr<FinalNamesClaim> claim_final_names(ExportWorker &w, const QStringList &finals)
{
    std::unique_ptr<FinalNamesClaim> claim;
    try {
        // Held on their folders, which the moves make anyway.
        for (const QString &f : finals)
            if (!f.isEmpty())
                QDir().mkpath(QFileInfo(f).absolutePath());
        claim = FinalNamesClaim::take(
            finals, [&w] { return w._is_cancelled(); },
            [&w](const QString &name) {
                emit w.progress(QStringLiteral("Waiting for another export to finish writing "
                                               "%1...")
                                    .arg(QDir::toNativeSeparators(name)));
            });
    } catch (const std::runtime_error &e) {
        // Where the folder cannot be opened the moves fail alike, with their own reason.
        _log_text_line(QStringLiteral("[WARN] ") + QString::fromUtf8(e.what()));
        return nullptr;
    }
    if (!claim) {
        w._check_cancelled();
        return nullptr;
    }
    for (const QString &reason : claim->unheld_reasons())
        _log_text_line(QStringLiteral("[WARN] Final name not claimed; ") + reason);
    return claim;
}

} // namespace

void sync_output_folder(const QString &dir)
{
    sync_written_folder(dir);
}

bool move_into_place(CreatedFilesRecord &record, const QString &working,
                     const ExportRunContext &ctx, const QString &out,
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
    // FFmpeg's output on the disk before it takes any name of the user's:
    // after a power cut a file under its final name holds its data.
    QString reason;
    if (!sync_file_at(file, &reason))
        throw os_error(QStringLiteral("Could not write"), file, reason);
    // The moved file takes the place of the run's own empty one.
    const QString part = record.claim_part_file(out);
    record.created_file_complete(part, file);
    if (!replace_file(file, part)) {
        QFile::remove(part);
        return false;
    }
    try {
        if (before_rename)
            before_rename();
        // The rename replaces an existing destination in one step.
        if (!replace_file(part, out, &reason))
            throw std::runtime_error(("Could not replace " + out + ": " + reason).toStdString());
        sync_output_folder(parent);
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
    const QString out_srt = w.options().out_srt;
    // Measured before anything moves: the room both outputs take.
    const qint64 media = size_of(source_video);
    const qint64 subtitle =
        !ctx || ctx->srt_in_place
            ? 0
            : size_of(ctx->staged_srt.isEmpty() ? ctx->cut_srt : ctx->staged_srt);
    std::function<void()> before_rename;
    if (ctx) {
        if (!ctx->final_claim)
            ctx->final_claim = claim_final_names(w, {out, out_srt});
        const qint64 needed = bytes_onto_disk_of(out_srt, {{media, out}, {subtitle, out_srt}});
        before_rename = [&w, ctx, needed] { put_subtitle_in_place(w, *ctx, needed); };
    }
    writing_output(out, bytes_onto_disk_of(out, {{media, out}, {subtitle, out_srt}}), [&] {
        // A working file of the workspace, which is removed afterwards anyway,
        // is moved into place on the same file system instead of copied.
        if (!ctx || !move_into_place(w._created_files(), source_video, *ctx, out, before_rename))
            w._copy_file_with_cancel(source_video, out, 4194304, before_rename);
    });
    if (ctx)
        outputs_in_place(w._created_files(), *ctx, out_srt);
    w._emit_pct(100);
}

void write_plain_subtitle_output(ExportWorker &w, const ExportRunContext &ctx)
{
    // Normally it went out with the media.
    if (ctx.srt_in_place)
        return;
    ensure_final_paths_spare_inputs(w);
    const std::unique_ptr<FinalNamesClaim> claim =
        ctx.final_claim ? nullptr : claim_final_names(w, {w.options().out_srt});
    emit w.progress(QStringLiteral("Finalizing subtitle output..."));
    writing_output(w.options().out_srt, size_of(ctx.cut_srt),
                   [&] { w._copy_file_with_cancel(ctx.cut_srt, w.options().out_srt); });
}

void stage_subtitle_output(ExportWorker &w, ExportRunContext &ctx, const QString &subtitle)
{
    const QString out_srt = w.options().out_srt;
    writing_output(out_srt, size_of(subtitle), [&] {
        const QString parent = QFileInfo(out_srt).absolutePath();
        if (!QDir().mkpath(parent))
            throw std::runtime_error(("Could not create folder " + parent).toStdString());
        ctx.staged_srt = w._copy_to_part_file(subtitle, out_srt);
    });
}

QStringList missing_output_folders(const ExportOptions &o, const QStringList &made_before)
{
    QStringList missing;
    for (const QString &f : made_before)
        if (!missing.contains(f))
            missing << f;
    for (const QString &out : {o.out_video, o.out_srt}) {
        if (out.isEmpty())
            continue;
        QString folder = QFileInfo(out).absolutePath();
        QStringList chain;
        while (!path_entry_exists(folder)) {
            chain << folder;
            const QString parent = QFileInfo(folder).absolutePath();
            if (parent == folder)
                break;
            folder = parent;
        }
        for (const QString &f : chain)
            if (!missing.contains(f))
                missing << f;
    }
    // Deepest first: a folder goes only once what it holds has gone.
    std::sort(missing.begin(), missing.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return missing;
}

void remove_empty_output_folders(const QStringList &folders)
{
    for (const QString &folder : folders)
        QDir().rmdir(folder); // fails, and so keeps it, when anything is in it
}

bool discard_unfinished_outputs(ExportRunContext &ctx, const QString &out_srt)
{
    if (ctx.outputs_final)
        return true;
    bool tidied = true;
    if (ctx.srt_in_place) {
        if (!ctx.replaced_srt.isEmpty())
            tidied = replace_file(ctx.replaced_srt, out_srt);
        else
            tidied = QFile::remove(out_srt);
        ctx.srt_in_place = false;
        ctx.replaced_srt.clear();
    }
    if (!ctx.staged_srt.isEmpty()) {
        tidied = QFile::remove(ctx.staged_srt) && tidied;
        ctx.staged_srt.clear();
    }
    return tidied;
}

} // namespace purlo
