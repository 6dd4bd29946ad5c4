// Output pairs for the jobs of one batch: explicit outputs checked against the
// rest of the batch, numbered free names otherwise.

#include "ui/window/batch/batch_export.h"

#include "media/ffprobe_cache.h"
#include "runtime/safe_names.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace purlo {

namespace {

QString expand_user(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\")))
        return QDir::homePath() + path.mid(1);
    return path;
}

QString under_folder(const QString &path, const QString &out_dir)
{
    const QString expanded = expand_user(path);
    if (QFileInfo(expanded).isAbsolute())
        return expanded;
    return QDir(out_dir).filePath(expanded);
}

bool exists_any(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The job's explicit outputs as paths: the media under the folder, the
// subtitle given or derived from it.
std::pair<QString, QString> explicit_outputs(const BatchJob &job, const QString &out_dir)
{
    const QString media = under_folder(job.out_video.value_or(QString()), out_dir);
    const QString srt = job.out_srt ? under_folder(*job.out_srt, out_dir)
                                    : MediaIntake::_derived_srt_output_from_media_output(media);
    return {media, srt};
}

// The first free numbered pair for `video` in `out_dir`: no key in `used` or `also_taken`,
// neither file on disk. Recorded in `used`.
std::pair<QString, QString> numbered_outputs(const QString &video, const QString &out_dir,
                                             QSet<QString> &used, const QSet<QString> &also_taken,
                                             PathRule rule)
{
    const QString stem = _safe_stem_for_path(video, QStringLiteral("output_cut"));
    const QString suffix = QFileInfo(video).suffix();
    const QString own_ext = suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
    QString ext = own_ext.isEmpty() ? QStringLiteral(".mp4") : own_ext;
    try {
        if (!ffprobe_has_stream(video, QStringLiteral("v:0")) &&
            ffprobe_has_stream(video, QStringLiteral("a:0")))
            ext = own_ext.isEmpty() ? QStringLiteral(".m4a") : own_ext;
    } catch (const SubprocessCancellationRequested &) {
        throw;
    } catch (...) {
        // A failed probe keeps the extension chosen above.
    }
    const QDir dir(out_dir);
    for (int n = 1; n <= 9999; ++n) {
        const QString base = stem + QStringLiteral("_") + QString::number(n);
        const QString media = dir.filePath(base + ext);
        const QString srt = dir.filePath(base + QStringLiteral(".srt"));
        const QString media_key = BatchExport::_batch_output_key(media, rule);
        const QString srt_key = BatchExport::_batch_output_key(srt, rule);
        if (used.contains(media_key) || used.contains(srt_key) || also_taken.contains(media_key) ||
            also_taken.contains(srt_key))
            continue;
        if (exists_any(media) || exists_any(srt))
            continue;
        used.insert(media_key);
        used.insert(srt_key);
        return {media, srt};
    }
    throw BatchOutputError(QStringLiteral("Could not find a free output name in output folder:\n") +
                           out_dir);
}

} // namespace

bool BatchExport::_probes_as_media(const QString &video)
{
    try {
        _ffprobe_media_json(video, true);
        return true;
    } catch (const SubprocessCancellationRequested &) {
        throw;
    } catch (...) {
        log_exception(std::current_exception());
        return false;
    }
}

QString BatchExport::_batch_output_key(const QString &path, PathRule rule)
{
    // Resolved, so "out/../a.mp4" and a link to the folder name the same file.
    const QString absolute =
        QFileInfo(path).isAbsolute() ? path : QFileInfo(path).absoluteFilePath();
    return MediaIntake::_normalized_path_for_compare(absolute, rule);
}

std::pair<QString, QString> BatchExport::_unique_batch_outputs(const QString &video,
                                                               const QString &out_dir,
                                                               QSet<QString> &used, PathRule rule)
{
    return numbered_outputs(video, out_dir, used, {}, rule);
}

std::pair<QString, QString>
BatchExport::_resolve_batch_outputs_for_job(const BatchJob &job, const QString &out_dir,
                                            QSet<QString> &used, const QSet<QString> &batch_inputs,
                                            PathRule rule)
{
    if (!job.out_video)
        return _unique_batch_outputs(job.video, out_dir, used, rule);
    const auto [media, srt] = explicit_outputs(job, out_dir);
    const QString media_key = _batch_output_key(media, rule);
    const QString srt_key = _batch_output_key(srt, rule);
    QStringList conflicts;
    if (used.contains(media_key))
        conflicts << QStringLiteral("Output media already used in this batch:\n") + media;
    if (used.contains(srt_key))
        conflicts << QStringLiteral("Output subtitle already used in this batch:\n") + srt;
    if (media_key == srt_key)
        conflicts << QStringLiteral("Output media and subtitle are the same path:\n") + media;
    // Another row's source would be overwritten before that row runs.
    if (batch_inputs.contains(media_key))
        conflicts << QStringLiteral("Output media would overwrite a batch input:\n") + media;
    if (batch_inputs.contains(srt_key))
        conflicts << QStringLiteral("Output subtitle would overwrite a batch input:\n") + srt;
    if (!conflicts.isEmpty())
        throw BatchOutputError(conflicts.join(QStringLiteral("\n\n")));
    used.insert(media_key);
    used.insert(srt_key);
    return {media, srt};
}

QSet<QString> BatchExport::_batch_explicit_output_keys(const BatchJob &job, const QString &out_dir,
                                                       PathRule rule)
{
    if (!job.out_video)
        return {};
    const auto [media, srt] = explicit_outputs(job, out_dir);
    return {_batch_output_key(media, rule), _batch_output_key(srt, rule)};
}

std::pair<QString, QString>
BatchExport::_numbered_outputs_for_job(const BatchJob &job, const QString &out_dir,
                                       QSet<QString> &used, const QSet<QString> &typed_elsewhere,
                                       PathRule rule)
{
    // A default name placed in a folder of its own ("All files in the batch") keeps that
    // folder; its number follows the same rule as every other default name.
    const QString folder =
        job.out_video ? QFileInfo(under_folder(*job.out_video, out_dir)).path() : out_dir;
    return numbered_outputs(job.video, folder, used, typed_elsewhere, rule);
}

} // namespace purlo
