#pragma once

// The batch export: running every job of the batch list in turn and its summary.

#include "model/records.h"
#include "runtime/path_identity.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <stdexcept>
#include <utility>

namespace purlo {

class MainWindow;

// A batch job's outputs cannot be given out; the message lists every conflict.
struct BatchOutputError : std::runtime_error
{
    explicit BatchOutputError(const QString &message)
        : std::runtime_error(message.toStdString()), text(message)
    {
    }
    QString text;
};

class BatchExport : public QObject
{
    Q_OBJECT
public:
    explicit BatchExport(MainWindow &w);

public slots:
    void export_batch_all();

public:
    // Output pairs; `used` holds the resolved keys given out in this batch,
    // `batch_inputs` the keys of the other rows' media and subtitles.
    static QString _batch_output_key(const QString &path, PathRule rule = _platform_path_rule());
    static std::pair<QString, QString> _unique_batch_outputs(const QString &video,
                                                             const QString &out_dir,
                                                             QSet<QString> &used,
                                                             PathRule rule = _platform_path_rule());
    static std::pair<QString, QString>
    _resolve_batch_outputs_for_job(const BatchJob &job, const QString &out_dir, QSet<QString> &used,
                                   const QSet<QString> &batch_inputs = {},
                                   PathRule rule = _platform_path_rule());

    // Minimal until this feature is built.
    void _start_next_batch_export();
    void _end_batch_export(const QString &msg);
    bool _has_stale_batch_export_state();

private:
    MainWindow &w_;
};

} // namespace purlo
