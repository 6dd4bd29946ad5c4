// Files the export writes itself: cancellable copies through a ".part" file
// and filter-graph scripts for "-filter_complex_script".

#include "export/export_worker.h"

#include "export/stage_outputs.h"
#include "runtime/created_files.h"
#include "runtime/file_system.h"
#include "runtime/file_writes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace purlo {

namespace {

std::runtime_error file_error(const QString &what, const QString &path, const QString &reason)
{
    return std::runtime_error(
        (what + QStringLiteral(" ") + path + QStringLiteral(": ") + reason).toStdString());
}

std::runtime_error file_error(const QString &what, const QFile &file)
{
    return std::runtime_error(
        (what + QStringLiteral(" ") + file.fileName() + QStringLiteral(": ") + file.errorString())
            .toStdString());
}

} // namespace

void ExportWorker::_copy_file_with_cancel(const QString &src, const QString &dst, qint64 chunk_size,
                                          const std::function<void()> &before_rename)
{
    _check_cancelled();
    const QFileInfo dst_info(dst);
    const QString parent = dst_info.absolutePath();
    if (!QDir().mkpath(parent))
        throw std::runtime_error(("Could not create folder " + parent).toStdString());
    const QString tmp = _copy_to_part_file(src, dst, chunk_size);
    try {
        // Permission bits and access/modification times; failures do not
        // matter. Before the rename, so that the file keeps at its name the
        // identity written down: after a crash it tells that it got there.
        copy_file_mode_and_times(src, tmp);
        created_files_.created_file_complete(tmp);
        if (before_rename)
            before_rename();
        // The rename replaces an existing destination in one step.
        QString reason;
        if (!replace_file(tmp, dst, &reason))
            throw file_error(QStringLiteral("Could not replace"), dst, reason);
        sync_output_folder(parent);
    } catch (...) {
        // It may carry the source's read-only mark by now.
        QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(tmp);
        throw;
    }
}

void ExportWorker::_copy_file_with_cancel(const QString &src, const QString &dst, qint64 chunk_size)
{
    _copy_file_with_cancel(src, dst, chunk_size, {});
}

QString ExportWorker::_copy_to_part_file(const QString &src, const QString &dst, qint64 chunk_size)
{
    if (chunk_size <= 0)
        chunk_size = 4194304;
    // A run killed from here on leaves the file to the next start's clean-up.
    const QString tmp = created_files_.claim_part_file(dst);
    try {
        QFile in(src);
        if (!in.open(QIODevice::ReadOnly))
            throw file_error(QStringLiteral("Could not read"), in);
        QFile out(tmp);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw file_error(QStringLiteral("Could not write"), out);
        qint64 written = 0;
        for (;;) {
            _check_cancelled();
            const QByteArray chunk = in.read(chunk_size);
            if (chunk.isEmpty()) {
                if (in.error() != QFileDevice::NoError)
                    throw file_error(QStringLiteral("Could not read"), in);
                break;
            }
            if (!write_all(out, chunk))
                throw file_error(QStringLiteral("Could not write"), out);
            written += chunk.size();
            if (copy_chunk_hook_)
                copy_chunk_hook_(written);
            if (_cancelled.load())
                _check_cancelled();
        }
        // On the disk before it can take its final name: after a power cut a
        // file under that name holds its data.
        QString reason;
        if (!sync_file(out, &reason))
            throw file_error(QStringLiteral("Could not write"), tmp, reason);
        out.close();
        if (out.error() != QFileDevice::NoError)
            throw file_error(QStringLiteral("Could not write"), out);
        created_files_.created_file_complete(tmp);
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    return tmp;
}

QString ExportWorker::_write_filter_complex_script(const QString &base_dir, const QString &stem,
                                                   const QString &graph)
{
    const QString path = QDir(base_dir).filePath(stem + QStringLiteral(".ffgraph"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            ("Could not write " + path + ": " + file.errorString()).toStdString());
    const QByteArray bytes = graph.toUtf8();
    if (!write_all(file, bytes) || !file.commit())
        throw std::runtime_error(
            ("Could not write " + path + ": " + file.errorString()).toStdString());
    return path;
}

} // namespace purlo
