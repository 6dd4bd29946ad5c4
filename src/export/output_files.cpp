// Files the export writes itself: cancellable copies through a ".part" file
// and filter-graph scripts for "-filter_complex_script".

#include "export/export_worker.h"

#include "runtime/file_writes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

namespace purlo {

namespace {

std::runtime_error file_error(const QString &what, const QString &path, int err)
{
    return std::runtime_error((what + QStringLiteral(" ") + path + QStringLiteral(": ") +
                               QString::fromLocal8Bit(std::strerror(err)))
                                  .toStdString());
}

std::runtime_error file_error(const QString &what, const QFile &file)
{
    return std::runtime_error(
        (what + QStringLiteral(" ") + file.fileName() + QStringLiteral(": ") + file.errorString())
            .toStdString());
}

// Permission bits and access/modification times; failures do not matter.
void copy_file_metadata(const QString &src, const QString &dst)
{
    struct stat st
    {
    };
    const QByteArray s = QFile::encodeName(src);
    const QByteArray d = QFile::encodeName(dst);
    if (::stat(s.constData(), &st) != 0)
        return;
    ::chmod(d.constData(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, d.constData(), times, 0);
}

} // namespace

void ExportWorker::_copy_file_with_cancel(const QString &src, const QString &dst, qint64 chunk_size)
{
    _check_cancelled();
    const QFileInfo dst_info(dst);
    const QString parent = dst_info.absolutePath();
    if (!QDir().mkpath(parent))
        throw std::runtime_error(("Could not create folder " + parent).toStdString());
    const QString tmp = QDir(parent).filePath(dst_info.fileName() + QStringLiteral(".part"));
    if (chunk_size <= 0)
        chunk_size = 4194304;

    try {
        {
            QFile in(src);
            if (!in.open(QIODevice::ReadOnly))
                throw file_error(QStringLiteral("Could not read"), in);
            QFile out(tmp);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw file_error(QStringLiteral("Could not write"), out);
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
                if (_cancelled.load())
                    _check_cancelled();
            }
            if (!out.flush())
                throw file_error(QStringLiteral("Could not write"), out);
            out.close();
            if (out.error() != QFileDevice::NoError)
                throw file_error(QStringLiteral("Could not write"), out);
        }
        // rename(2) replaces an existing destination in one step.
        if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(dst).constData()) != 0)
            throw file_error(QStringLiteral("Could not replace"), dst, errno);
    } catch (...) {
        QFile::remove(tmp);
        throw;
    }
    copy_file_metadata(src, dst);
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
