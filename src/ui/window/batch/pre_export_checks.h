#pragma once

// The checks every export start runs before an export is set up.

#include "model/range.h"
#include "runtime/path_identity.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace purlo {

class MainWindow;

class PreExportChecks : public QObject
{
    Q_OBJECT
public:
    explicit PreExportChecks(MainWindow &w);

    // Refuses outputs that overwrite an input or each other, or are too long.
    bool _validate_export_paths(const QString &out_video, const QString &out_srt,
                                PathRule rule = _platform_path_rule());

    // Makes the output's folder when it is missing; the reason, naming the
    // path, why the output cannot be written there (the folder cannot be made,
    // is no folder or is read-only; the output itself is a folder), or none.
    // `made` gets the folders it made, deepest first.
    static std::optional<QString> _output_path_problem(const QString &path,
                                                       QStringList *made = nullptr);
    // A plain error box for the first output that cannot be written; false then.
    // `job`: the job the outputs belong to, named first in the box.
    bool _ensure_outputs_writable(const QStringList &outputs, const QString &title,
                                  const QString &job = QString());
    // The folders made by those checks on the way to `outputs`, handed to
    // the one export that writes there (and so no longer kept here).
    QStringList _take_folders_made_for(const QStringList &outputs);

    // Asks once before outputs that already exist are replaced; false when the user said No.
    bool _confirm_replacing_existing_outputs(const QStringList &outputs);

    // Something to do: options, cut ranges, applicable jobs.
    static bool _has_requested_cut_ranges(const QVariant &ranges);
    static bool _has_requested_cut_ranges(const std::vector<Range> &ranges);
    bool _smart_cut_only_selected();
    bool _ensure_export_option_selected(bool batch = false);
    bool _ensure_cut_ranges_for_smart_cut_only(bool batch = false);
    std::optional<bool> _batch_job_has_video_stream(const QString &video);
    bool _ensure_batch_jobs_have_applicable_export_options();

    // Custom words for the detection language.
    bool _ensure_censor_language_words_available(bool batch = false);

    // Mask effects and automatic nudity need the Additional Features pack.
    bool _standalone_blur_requested_for_export(bool batch = false);
    bool _auto_nudity_requested_for_export(bool batch = false);
    bool _ensure_standalone_blur_ready_for_export(bool batch = false);
    bool _ensure_auto_nudity_ready_for_export(bool batch = false);

    // "- a\n- b" of the first `cap` entries, then "\n- ...and N more".
    static QString _capped_job_list(const QStringList &entries, int cap = 10);

private:
    // Media keys of the readable batch rows, each once, in row order.
    QStringList batch_row_keys() const;
    // Keys failing `test`, in row order; `found` tells whether any row was a job.
    QStringList batch_missing_jobs(const std::function<bool(const QString &)> &test,
                                   bool *found = nullptr) const;
    bool refuse(const QString &title, const QString &text, const QString &status, int ms);
    void status(const QString &text, int ms);

    MainWindow &w_;
    QStringList made_output_folders_;
};

} // namespace purlo
