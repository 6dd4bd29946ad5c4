/*
 * Answers how an MPEG-TS source is written and read so that its time stamps survive. The output
 * side is decided by suffix and the source's start, and gives extra FFmpeg options or none. The
 * input side is decided by what ffprobe reports, and swaps the source for a Matroska copy kept in
 * the run's workspace. Callers must add the returned shift to their seeks, since the copy's start
 * can differ slightly from the source's.
 */
#include "export/mpegts_times.h"

#include "export/export_run_context.h"
#include "export/export_worker.h"
#include "export/stream_timeline.h"
#include "media/ffprobe_cache.h"
#include "model/python_semantics.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace purlo {

bool is_mpegts_suffix(const QString &suffix)
{
    static const QStringList kSuffixes{".ts", ".m2ts", ".mts"};
    return kSuffixes.contains(suffix, Qt::CaseInsensitive);
}

QStringList mpegts_source_times_args(const QString &source, const QString &out_suffix)
{
    if (!is_mpegts_suffix(out_suffix))
        return {};
    const double start = stream_starts(source).origin_s;
    // The negated comparison also returns no options for a start that is NaN.
    if (!(start >= MPEGTS_OWN_TIMES_MIN_START_S))
        return {};
    return {QStringLiteral("-mpegts_copyts"), QStringLiteral("1"),
            QStringLiteral("-output_ts_offset"), py::fixed(start, 6)};
}

bool is_mpegts_file(const QString &media)
{
    const ProbeDocument doc = _ffprobe_media_json(media);
    const QString name = doc->value(QStringLiteral("format"))
                             .toObject()
                             .value(QStringLiteral("format_name"))
                             .toString();
    // ffprobe may list several names separated by commas, so one whole name is matched and not a
    // substring.
    return name.split(u',').contains(QStringLiteral("mpegts"));
}

SeekableSource _seekable_source(ExportWorker &w, const ExportRunContext &ctx, const QString &media)
{
    if (!is_mpegts_file(media))
        return {media, 0.0};
    // One copy per file the export reads.
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(QFileInfo(media).absoluteFilePath().toUtf8(),
                                                     QCryptographicHash::Sha1)
                                .toHex()
                                .left(12));
    const QString copy = QDir(ctx.td).filePath(QStringLiteral("seekable_") + name + ".mkv");
    if (!QFileInfo::exists(copy)) {
        // The copy is written under another name and renamed only after success, so a run that
        // fails midway never leaves a file that the exists test would take for a finished copy.
        // The name still ends in .mkv, from which FFmpeg chooses the Matroska writer.
        const QString partial = copy + QStringLiteral(".part.mkv");
        emit w.progress(QStringLiteral("Preparing an MPEG-TS source for exact seeking..."));
        // The bar moves through the first tenth of the stage's share while
        // the copy is made; the stage's own progress goes on from there.
        const int offset = w._progress_offset;
        const int span = w._progress_span;
        // Integer division gives 0 for a span under 10, so at least 1 is kept: 40 becomes 4, 7
        // becomes 1.
        w._progress_span = std::max(1, span / 10);
        int rc = -1;
        try {
            rc = w._run_stream(QStringList{ctx.ffmpeg, "-y", "-copyts", "-i", media, "-map",
                                           "0:v:0", "-map", "0:a:0?", "-map_metadata", "-1",
                                           "-map_chapters", "-1", "-c", "copy",
                                           "-avoid_negative_ts", "disabled", partial},
                               true, true);
        } catch (...) {
            // The worker's progress window is shared state, so it is put back on a throw too.
            w._progress_offset = offset;
            w._progress_span = span;
            throw;
        }
        w._progress_offset = offset;
        w._progress_span = span;
        if (rc != 0 || !QFile::rename(partial, copy))
            throw std::runtime_error(("Could not prepare the MPEG-TS source for seeking (exit " +
                                      QString::number(rc) + ").")
                                         .toStdString());
    }
    // Matroska keeps milliseconds: its start (the sound's) and its pictures
    // may lie up to half of one off the source's.
    return {copy, stream_starts(media).origin_s - stream_starts(copy).origin_s};
}

} // namespace purlo
