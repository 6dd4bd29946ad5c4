/*
 * Decides whether an export may start, covering output paths, chosen options, cut ranges, censor
 * words, blur masks and the nudity detector. A check that passes returns true; one that fails
 * tells the user in a dialog, in many cases adds a status bar line, and returns false. Everything
 * is read live from the window's controls and its WindowState. Batch variants reduce the batch
 * list to distinct store keys and look those up in the per-video maps, while the blur checks take
 * the current state for the video that is loaded. Checking an output folder also creates it, and
 * the created folders are remembered until a caller takes them.
 */
#include "ui/window/batch/pre_export_checks.h"

#include "detect/detector_prewarm.h"
#include "detect/nudity_settings.h"
#include "media/ffprobe_cache.h"
#include "media/tool_bindings.h"
#include "model/mask_payload.h"
#include "runtime/file_system.h"
#include "runtime/optional_modules.h"
#include "runtime/safe_names.h"
#include "runtime/subprocess.h"
#include "subtitles/asr_languages.h"
#include "subtitles/custom_words.h"
#include "subtitles/language_codes.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"
#include "ui/window/ranges/range_editing.h"
#include "ui/window/updates/install_feature.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QSet>
#include <QStatusBar>

#include <exception>
#include <filesystem>
#include <system_error>

namespace purlo {

// The window is also the QObject parent, so it deletes this object; w_ is a plain reference and
// owns nothing.
PreExportChecks::PreExportChecks(MainWindow &w) : QObject(&w), w_(w) {}

// ---------------------------------------------------------------- helpers

QString PreExportChecks::_capped_job_list(const QStringList &entries, int cap)
{
    // With cap 3 and five entries the result is three "- " lines followed by "- ...and 2 more".
    // With exactly three entries there is no tail line.
    QStringList lines;
    for (int i = 0; i < entries.size() && i < cap; ++i)
        lines << QStringLiteral("- ") + entries.at(i);
    QString text = lines.join(QLatin1Char('\n'));
    if (entries.size() > cap)
        text += QStringLiteral("\n- ...and %1 more").arg(entries.size() - cap);
    return text;
}

// Gives the store key of each distinct medium in row order. Rows with a payload of another shape,
// fewer than two parts or an empty media path are skipped without a message, so the result can be
// shorter than the list, or empty while the list has rows.
QStringList PreExportChecks::batch_row_keys() const
{
    QStringList keys;
    QSet<QString> seen;
    QListWidget *list = w_.ui().list_batches;
    if (!list)
        return keys;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        if (!item)
            continue;
        const QVariant payload = item->data(Qt::UserRole);
        // Both list types are accepted because toList() converts a QStringList as well. Other
        // payloads are turned away here rather than read as an empty list.
        if (payload.typeId() != QMetaType::QVariantList &&
            payload.typeId() != QMetaType::QStringList)
            continue;
        const QVariantList parts = payload.toList();
        if (parts.size() < 2)
            continue;
        const QString media = parts.at(0).toString();
        if (media.isEmpty())
            continue;
        const QString key = RangeEditing::_video_store_key(media);
        // Two rows for the same medium share one key, so the job is tested once and named once in
        // the dialogs.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        keys << key;
    }
    return keys;
}

// An empty result has two meanings: each job passed, or there were no usable rows at all. A caller
// that must tell them apart passes found; one that doesn't lets an empty batch through.
QStringList PreExportChecks::batch_missing_jobs(const std::function<bool(const QString &)> &test,
                                                bool *found) const
{
    const QStringList keys = batch_row_keys();
    if (found)
        *found = !keys.isEmpty();
    QStringList missing;
    for (const QString &key : keys) {
        if (!test(key))
            missing << key;
    }
    return missing;
}

void PreExportChecks::status(const QString &text, int ms)
{
    if (QStatusBar *bar = w_.statusBar())
        bar->showMessage(text, ms);
}

// Returns false in every case, so that a check can end with "return refuse(...)". The status text
// is set after the dialog call has returned, so its timeout does not run down while a blocking
// dialog is open.
bool PreExportChecks::refuse(const QString &title, const QString &text, const QString &status_text,
                             int ms)
{
    w_.dialogs().warning(&w_, title, text);
    status(status_text, ms);
    return false;
}

// ------------------------------------------------------------ output paths

bool PreExportChecks::_validate_export_paths(const QString &out_video, const QString &out_srt,
                                             PathRule rule)
{
    // Works in stages: clashes with source files or between the two outputs, then reserved names
    // on Windows, then path length. The first stage with a problem shows its own dialog and ends
    // the check, so a later problem shows up only once the earlier one is solved. Nothing is
    // written to disk here.
    const WindowState &s = w_.state();
    // The original subtitle source and the current subtitle file can be two different files, and
    // neither may be overwritten, so both are compared.
    QStringList srt_candidates;
    if (s._srt_source_path)
        srt_candidates << *s._srt_source_path;
    if (s.srt_path)
        srt_candidates << *s.srt_path;
    // Paths are compared by normalized key, not as typed. Each key in this method must be built
    // with the same rule, or two keys for one file could differ and the clash would be missed.
    const QString video_key = MediaIntake::_normalized_path_for_compare(out_video, rule);
    const QString srt_key = MediaIntake::_normalized_path_for_compare(out_srt, rule);
    QStringList reasons;
    if (s.video_path) {
        const QString in_key = MediaIntake::_normalized_path_for_compare(*s.video_path, rule);
        if (video_key == in_key)
            reasons << QStringLiteral("Output media path matches input media path.");
        if (srt_key == in_key)
            reasons << QStringLiteral("Output subtitle path matches input media path.");
    }
    for (const QString &candidate : srt_candidates) {
        const QString in_key = MediaIntake::_normalized_path_for_compare(candidate, rule);
        if (srt_key == in_key)
            reasons << QStringLiteral("Output subtitle path matches input subtitle path.");
        if (video_key == in_key)
            reasons << QStringLiteral("Output media path matches input subtitle path.");
    }
    // This comparison stands outside the input checks because two equal outputs would clash even
    // when no media is loaded.
    if (video_key == srt_key)
        reasons << QStringLiteral("Output media path and subtitle path must be different files.");
    if (!reasons.isEmpty()) {
        // When both subtitle candidates name the same file, the loop above adds the same reason
        // twice; the user should see it once.
        reasons.removeDuplicates();
        QStringList lines;
        for (const QString &r : reasons)
            lines << QStringLiteral("- ") + r;
        w_.dialogs().warning(
            &w_, QStringLiteral("Invalid output path"),
            QStringLiteral("Export output paths would overwrite source files.\n\n") +
                lines.join(QLatin1Char('\n')));
        return false;
    }
    const std::pair<QString, QString> outputs[] = {{QStringLiteral("Output media"), out_video},
                                                   {QStringLiteral("Output subtitle"), out_srt}};
#ifdef Q_OS_WIN
    // Windows would write another file than the one named, or a device.
    QStringList reserved;
    for (const auto &[label, path] : outputs) {
        if (const auto problem = _windows_reserved_name_problem(path))
            reserved << label + QStringLiteral(": ") + *problem + QLatin1Char('\n') +
                            QDir::toNativeSeparators(path);
    }
    if (!reserved.isEmpty()) {
        w_.dialogs().warning(&w_, QStringLiteral("Invalid output path"),
                             QStringLiteral("Windows cannot create a file of this name.\n\n") +
                                 reserved.join(QStringLiteral("\n\n")));
        return false;
    }
#endif
    // Unlike the name check, this stage is compiled on every platform. The dialog speaks of a
    // risk, yet a reported problem still blocks the export.
    QStringList entries;
    for (const auto &[label, path] : outputs) {
        if (const auto problem = _windows_path_length_problem(path))
            entries << label + QStringLiteral(": ") + *problem + QLatin1Char('\n') + path;
    }
    if (entries.isEmpty())
        return true;
    // Said as a risk: nothing has been written yet.
    w_.dialogs().warning(
        &w_, QStringLiteral("Output path too long"),
        QStringLiteral("Windows may reject the output path because it is too long.\n\n") +
            entries.join(QStringLiteral("\n\n")) +
            QStringLiteral("\n\nUse a shorter output folder or filename."));
    return false;
}

// This is more than a query: it creates the missing folders and then tests whether the folder can
// be written to. It returns the text for the user, or nullopt when the path can be used. If made
// is given, it receives the folders that were missing and now exist, deepest first.
std::optional<QString> PreExportChecks::_output_path_problem(const QString &path, QStringList *made)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    const QString native_dir = QDir::toNativeSeparators(dir);
    if (info.isDir())
        return QStringLiteral("The output path is a folder, not a file:\n%1")
            .arg(QDir::toNativeSeparators(path));
    // The missing folders must be collected before create_directories runs, since afterwards they
    // can't be told from folders that were there already.
    QStringList missing;
    // Walks up from the output folder to the first one that exists. If only /a exists, then for
    // /a/b/c/out.mp4 the list becomes /a/b/c, /a/b. exists() follows links and is false for a
    // dangling one, so the extra link test ends the walk there and keeps the link out of the list.
    for (QString folder = dir; !QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink();) {
        missing << folder;
        const QString parent = QFileInfo(folder).absolutePath();
        // A root is its own parent. Without this stop, a root that does not exist, such as an
        // absent drive, would keep the loop running forever.
        if (parent == folder)
            break;
        folder = parent;
    }
    std::error_code ec;
#ifdef Q_OS_WIN
    // The wide string keeps characters that the local 8-bit code page cannot hold.
    const std::filesystem::path fs_dir(dir.toStdWString());
#else
    const std::filesystem::path fs_dir(QFile::encodeName(dir).toStdString());
#endif
    // The error_code overload reports failure through ec instead of throwing. Its bool result is
    // not used because it is also false when the folder already existed, which is fine here.
    std::filesystem::create_directories(fs_dir, ec);
    // The folder is looked at again even without an error code, so success depends on a real
    // directory being there. With no error text to show, the message says that a file is in the
    // way.
    if (ec || !QFileInfo(dir).isDir())
        return QStringLiteral(
                   "The output folder does not exist and could not be created:\n%1\n\n%2")
            .arg(native_dir, ec ? QString::fromLocal8Bit(ec.message().c_str())
                                : QStringLiteral("A file of that name is in the way."));
    // Recorded only once the folders exist, but before the write test, so folders created here
    // stay listed even if that test fails.
    if (made)
        *made << missing;
    if (const std::optional<QString> reason = folder_write_problem(dir))
        return QStringLiteral("The output folder cannot be written to:\n%1\n\n%2")
            .arg(native_dir, *reason);
    return std::nullopt;
}

// Stops at the first output with a problem; later outputs are then neither tested nor given
// folders. Folders created on the way add up in made_output_folders_ across calls.
bool PreExportChecks::_ensure_outputs_writable(const QStringList &outputs, const QString &title,
                                               const QString &job)
{
    for (const QString &path : outputs) {
        if (std::optional<QString> problem = _output_path_problem(path, &made_output_folders_)) {
            // The job text is put in front before the reason is stored, so the batch failure
            // reason and the dialog carry the same wording.
            if (!job.isEmpty())
                problem = job + QStringLiteral("\n\n") + *problem;
            // A job of a running batch fails with it.
            if (w_.state()._batch_export_active)
                w_.state()._batch_failure_reason = *problem;
            w_.dialogs().critical(&w_, title, *problem);
            return false;
        }
    }
    return true;
}

// Hands over the created folders that contain at least one of these outputs and forgets them, so a
// second call with the same outputs returns nothing. Folders that belong to other outputs stay
// recorded.
QStringList PreExportChecks::_take_folders_made_for(const QStringList &outputs)
{
    QStringList folders;
    for (const QString &folder : made_output_folders_) {
        // The closing slash makes the prefix test respect folder borders: /out/job matches
        // /out/job/a.mp4 but not /out/job2/a.mp4.
        const QString inside = QDir::cleanPath(folder) + QLatin1Char('/');
        for (const QString &out : outputs) {
            const QString path = QDir::cleanPath(QFileInfo(out).absoluteFilePath());
            if (!out.isEmpty() && path.startsWith(inside, Qt::CaseInsensitive) &&
                !folders.contains(folder))
                folders << folder;
        }
    }
    // Removal waits for its own loop, because changing made_output_folders_ while the loop above
    // iterates over it would invalidate that loop. removeAll also clears a folder that was
    // recorded more than once.
    for (const QString &folder : folders)
        made_output_folders_.removeAll(folder);
    return folders;
}

// Returns true without asking when there is nothing to replace, so true means "go on" and not that
// the user has agreed to something.
bool PreExportChecks::_confirm_replacing_existing_outputs(const QStringList &outputs)
{
    QStringList existing;
    for (const QString &path : outputs) {
        const QFileInfo info(path);
        // exists() is false for a link whose target is gone, so links are tested separately and
        // such a link is also asked about. A path given twice is listed once, which keeps the
        // choice between singular and plural wording right.
        if ((info.exists() || info.isSymLink()) && !existing.contains(path))
            existing << path;
    }
    if (existing.isEmpty())
        return true;
    QStringList lines;
    for (const QString &path : existing)
        lines << QStringLiteral("- ") + QDir::toNativeSeparators(path);
    const QString text =
        (existing.size() == 1 ? QStringLiteral("This output file already exists:\n\n")
                              : QStringLiteral("These output files already exist:\n\n")) +
        lines.join(QLatin1Char('\n')) +
        (existing.size() == 1 ? QStringLiteral("\n\nReplace it?")
                              : QStringLiteral("\n\nReplace them?"));
    // No is the default: a stray Enter must not cost a file.
    const bool replace = w_.dialogs().question(&w_, QStringLiteral("Replace existing files?"), text,
                                               QMessageBox::Yes | QMessageBox::No,
                                               QMessageBox::No) == QMessageBox::Yes;
    if (!replace)
        status(QStringLiteral("Export cancelled: the existing files were kept."), 5000);
    return replace;
}

// ---------------------------------------------------------- option checks

bool PreExportChecks::_has_requested_cut_ranges(const QVariant &ranges)
{
    // An unset value means no ranges. Otherwise the normalized list decides, so entries that
    // normalization drops do not count as a requested cut.
    if (!ranges.isValid() || ranges.isNull())
        return false;
    return !normalize_cut_ranges_list(ranges).empty();
}

// Goes through the variant overload so that both forms of range list are judged by the same
// normalization.
bool PreExportChecks::_has_requested_cut_ranges(const std::vector<Range> &ranges)
{
    return _has_requested_cut_ranges(QVariant(ranges_to_variant_list(ranges)));
}

// Looks at the Smart Cut and censor boxes alone; the standalone blur box has no influence on the
// answer. A control that does not exist counts as unchecked.
bool PreExportChecks::_smart_cut_only_selected()
{
    const WindowControls &ui = w_.ui();
    return ui.chk_keyframes && ui.chk_keyframes->isChecked() &&
           !(ui.chk_censor && ui.chk_censor->isChecked());
}

// Any one of Smart Cut, censor or a usable blur is enough. Without them, cut ranges can still
// justify the export: those of the loaded video for a single export, and those of each job for a
// batch.
bool PreExportChecks::_ensure_export_option_selected(bool batch)
{
    const WindowControls &ui = w_.ui();
    const WindowState &s = w_.state();
    const bool smart_cut = ui.chk_keyframes && ui.chk_keyframes->isChecked();
    const bool censor = ui.chk_censor && ui.chk_censor->isChecked();
    const bool blur = _standalone_blur_requested_for_export(batch);
    const bool cuts = _has_requested_cut_ranges(s.cut_ranges);
    if (smart_cut || censor || blur)
        return true;
    if (!batch && cuts)
        return true;
    if (batch) {
        bool found = false;
        // A key that is not in the map yields an empty range list, so a job that was never edited
        // counts as missing.
        const QStringList missing = batch_missing_jobs(
            [&s](const QString &key) {
                return _has_requested_cut_ranges(s._ranges_by_video.value(key));
            },
            &found);
        // found is needed here: with no usable rows, missing is empty too, and the code must go on
        // to the general refusal below instead of passing.
        if (found && missing.isEmpty())
            return true;
        if (!missing.isEmpty())
            return refuse(
                QStringLiteral("Missing cut ranges"),
                QStringLiteral("Smart Cut and sentence muting are both disabled.\n\n"
                               "Add at least one cut range for each batch item, then "
                               "click Export Batch.\n\nMissing cut ranges for:\n") +
                    _capped_job_list(missing),
                QStringLiteral("Batch export blocked: one or more items are missing cut ranges."),
                5000);
    }
    const QString heading =
        batch ? QStringLiteral("No export options have been selected for batch export.\n\n"
                               "Select at least one of these options before exporting the batch:\n")
              : QStringLiteral("No export options have been selected.\n\n"
                               "Select at least one of these options before exporting:\n");
    const QString options =
        QStringLiteral("- Smart Cut\n- Censor profanity\n- Standalone blur ROI");
    const QString note =
        QStringLiteral("\n\nNote: Word-level censor is optional and requires sentence muting.");
    return refuse(QStringLiteral("No options selected"), heading + options + note,
                  batch ? QStringLiteral("Batch export blocked: no options selected.")
                        : QStringLiteral("Export blocked: no options selected."),
                  4000);
}

// Smart Cut without censoring needs something to cut. Auto nudity mode "cut" satisfies that in
// place of ranges added by hand, for a single export and for each batch job. A batch without
// usable rows passes.
bool PreExportChecks::_ensure_cut_ranges_for_smart_cut_only(bool batch)
{
    if (!_smart_cut_only_selected())
        return true;
    const WindowState &s = w_.state();
    const bool auto_cut = w_.ranges()._current_auto_nudity_mode() == QLatin1String("cut");
    if (!batch) {
        if (_has_requested_cut_ranges(s.cut_ranges) || auto_cut)
            return true;
        return refuse(QStringLiteral("No cut ranges"),
                      QStringLiteral("Smart Cut is selected, but no cut ranges were added.\n\n"
                                     "Add cut ranges first, then click Export."),
                      QStringLiteral("Export blocked: no cut ranges for Smart Cut."), 4000);
    }
    const QStringList missing = batch_missing_jobs([&](const QString &key) {
        return _has_requested_cut_ranges(s._ranges_by_video.value(key)) || auto_cut;
    });
    if (missing.isEmpty())
        return true;
    return refuse(
        QStringLiteral("No cut ranges"),
        QStringLiteral("Smart Cut is the only selected export option, but one or more "
                       "batch jobs have no cut ranges.\n\nAdd cut ranges first for each "
                       "batch file, then click Export Batch.\n\nMissing cut ranges for:\n") +
            _capped_job_list(missing),
        QStringLiteral("Batch export blocked: missing cut ranges for Smart Cut."), 5000);
}

// Has three answers: true, false, and nullopt for "could not find out", which covers both an
// absent tool and a failed probe. Callers must not treat nullopt as false.
std::optional<bool> PreExportChecks::_batch_job_has_video_stream(const QString &video)
{
    try {
        const auto tools = _preferred_ffmpeg_tools();
        if (!tools.second)
            return std::nullopt;
        return ffprobe_has_stream(video, QStringLiteral("v:0"));
    } catch (const SubprocessCancellationRequested &) {
        // Cancellation has to reach the caller and not be taken for an unknown answer. This
        // handler must stay ahead of the general one, which would otherwise swallow it if the type
        // derives from std::exception.
        throw;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Asks more than the general option check: there one blurred job can be enough for the whole
// batch, while here each job needs something that applies to it. An empty list passes.
bool PreExportChecks::_ensure_batch_jobs_have_applicable_export_options()
{
    QListWidget *list = w_.ui().list_batches;
    if (!list || list->count() == 0)
        return true;
    const WindowControls &ui = w_.ui();
    const WindowState &s = w_.state();
    const bool censor = ui.chk_censor && ui.chk_censor->isChecked();
    const bool mask = ui.chk_blur_standalone && ui.chk_blur_standalone->isChecked();
    // The tests run from cheap to costly. The stream probe comes last and, through
    // short-circuiting, is reached only for a job that has no cuts and no censoring but does have
    // a checked mask box and blur ranges.
    const QStringList missing = batch_missing_jobs([&](const QString &key) {
        if (_has_requested_cut_ranges(s._ranges_by_video.value(key)))
            return true;
        if (censor)
            return true;
        // No answer about a video stream lets the mask count.
        return mask &&
               RangeEditing::_has_requested_blur_ranges(s._blur_ranges_by_video.value(key)) &&
               _batch_job_has_video_stream(key) != std::optional<bool>(false);
    });
    if (missing.isEmpty())
        return true;
    return refuse(
        QStringLiteral("No export options selected for some batch jobs"),
        QStringLiteral("One or more batch jobs do not have any applicable export option.\n\n"
                       "Each batch item must have at least one of these apply: cut ranges, "
                       "profanity censor, or Standalone Mask.\n\nMissing applicable export option "
                       "for:\n") +
            _capped_job_list(missing),
        QStringLiteral("Batch export blocked: one or more jobs have no applicable export option."),
        5000);
}

// ------------------------------------------------------------ censor words

bool PreExportChecks::_ensure_censor_language_words_available(bool batch)
{
    const WindowControls &ui = w_.ui();
    if (!(ui.chk_censor && ui.chk_censor->isChecked()))
        return true;
    // English is the fallback in three cases: no language control, an empty selection, and a code
    // that cannot be normalized.
    QString code = QStringLiteral("en");
    if (ui.in_word_level_language) {
        const QString data = ui.in_word_level_language->currentData().toString();
        if (!data.isEmpty())
            code = data;
    }
    try {
        code = _normalize_language_code(code);
    } catch (const std::exception &) {
        code = QStringLiteral("en");
    }
    QStringList words;
    // A words file that cannot be read or parsed ends up the same as one without a group for this
    // language: the list stays empty and the user is shown how to add words.
    try {
        const WordGroups groups = parse_words_by_language(w_.options()._words_file_setting_path());
        if (const QStringList *found = groups.find(code))
            words = _dedupe_custom_word_entries(*found);
    } catch (const std::exception &) {
        words.clear();
    }
    if (!words.isEmpty())
        return true;
    const QString name = _language_display_name(code, w_.options()._effective_word_timing_mode());
    // Built by hand rather than through refuse(), since this is an information dialog with steps
    // to follow and not a warning.
    w_.dialogs().information(
        &w_, QStringLiteral("Censor words missing"),
        QStringLiteral("Purlo does not have censor words for ") + name +
            QStringLiteral(" yet.\n\n1. Click \"Edit Custom Words...\"\n2. Select ") + name +
            QStringLiteral(".\n3. Add bad words separated by commas, or import a TXT file with one "
                           "word or phrase per line."));
    status(batch
               ? QStringLiteral("Batch export blocked: missing censor words for selected language.")
               : QStringLiteral("Export blocked: missing censor words for selected language."),
           5000);
    return false;
}

// ------------------------------------------------------- mask and nudity

bool PreExportChecks::_standalone_blur_requested_for_export(bool batch)
{
    // The checked box alone is not a request; there must also be usable blur ranges on something
    // with a picture. For a batch, the first job that qualifies settles the answer.
    const WindowState &s = w_.state();
    if (!(w_.ui().chk_blur_standalone && w_.ui().chk_blur_standalone->isChecked()))
        return false;
    if (!batch)
        return s.video_path && !s._audio_only_source &&
               RangeEditing::_has_requested_blur_ranges(s.blur_ranges);
    const std::optional<QString> loaded =
        s.video_path ? std::optional<QString>(RangeEditing::_video_store_key(*s.video_path))
                     : std::nullopt;
    for (const QString &key : batch_row_keys()) {
        std::vector<Range> ranges = s._blur_ranges_by_video.value(key);
        // For the loaded video the ranges now in the window replace the stored ones. The
        // audio-only flag describes that video alone, so it can rule out this row but says nothing
        // about the others.
        if (loaded && key == *loaded) {
            if (s._audio_only_source)
                continue;
            ranges = s.blur_ranges;
        }
        if (RangeEditing::_has_requested_blur_ranges(ranges))
            return true;
    }
    return false;
}

// For a batch the mode alone decides, without looking at the jobs. A single export also needs a
// loaded source that is not audio only.
bool PreExportChecks::_auto_nudity_requested_for_export(bool batch)
{
    if (w_.ranges()._current_auto_nudity_mode() == QLatin1String("off"))
        return false;
    if (batch)
        return true;
    const WindowState &s = w_.state();
    return s.video_path && !s._audio_only_source;
}

// The runtime is checked before the masks, so the user is asked to install the features before
// being sent to draw anything. After that, each requested blur range must have a mask.
bool PreExportChecks::_ensure_standalone_blur_ready_for_export(bool batch)
{
    if (!_standalone_blur_requested_for_export(batch))
        return true;
    if (!w_.installs()._masking_runtime_ready()) {
        w_.installs()._prompt_install_additional_features(QStringLiteral("Masking"));
        status(QStringLiteral("Export blocked: Additional Features are not installed."), 4000);
        return false;
    }
    WindowState &s = w_.state();
    if (!batch) {
        // Masks belong to ranges by position, so the mask list is normalized against the number of
        // ranges before the two are compared.
        const std::vector<int> missing = RangeEditing::_missing_blur_mask_indices(
            s.blur_ranges,
            normalize_blur_mask_payload_list(
                QVariant(QVariantList(s.blur_range_masks.begin(), s.blur_range_masks.end())),
                int(s.blur_ranges.size())));
        if (missing.empty())
            return true;
        // Indices count from zero but are shown from one: missing 0 and 2 reads "1, 3". With ten
        // missing, eight numbers are followed by ", ... +2 more".
        QStringList numbers;
        for (std::size_t i = 0; i < missing.size() && i < 8; ++i)
            numbers << QString::number(missing[i] + 1);
        QString preview = numbers.join(QStringLiteral(", "));
        if (missing.size() > 8)
            preview += QStringLiteral(", ... +%1 more").arg(missing.size() - 8);
        return refuse(
            QStringLiteral("Standalone blur ROI"),
            QStringLiteral("Standalone blur ROI is enabled, but one or more blur ranges do "
                           "not have a mask.\n\nClick each timeline mask range and draw "
                           "its mask before exporting.\n\nMissing mask for range(s): ") +
                preview,
            QStringLiteral("Export blocked: blur enabled without blur mask."), 3500);
    }
    const std::optional<QString> loaded =
        s.video_path ? std::optional<QString>(RangeEditing::_video_store_key(*s.video_path))
                     : std::nullopt;
    QStringList incomplete;
    for (const QString &key : batch_row_keys()) {
        // Ranges, masks and fallback are all chosen by this one flag. They must come from the same
        // side, current state or stored maps, or masks would be matched to ranges they were not
        // drawn for.
        const bool is_loaded = loaded && key == *loaded;
        const std::vector<Range> ranges =
            is_loaded ? s.blur_ranges : s._blur_ranges_by_video.value(key);
        // A job without usable blur ranges needs no mask and must not block the batch.
        if (!RangeEditing::_has_requested_blur_ranges(ranges))
            continue;
        const QList<QVariantMap> stored =
            is_loaded ? s.blur_range_masks : s._blur_range_masks_by_video.value(key);
        const QVariant fallback =
            is_loaded ? QVariant(w_.ranges()._effective_blur_mask_payload_for_current_video())
                      : QVariant(s._blur_mask_by_video.value(key));
        // The video's single mask goes along as the fallback argument, next to the masks kept for
        // each range.
        const QList<QVariantMap> masks = normalize_blur_mask_payload_list(
            QVariant(QVariantList(stored.begin(), stored.end())), int(ranges.size()), fallback);
        if (!RangeEditing::_missing_blur_mask_indices(ranges, masks).empty())
            incomplete << key;
    }
    if (incomplete.isEmpty())
        return true;
    QStringList details{QStringLiteral("Missing blur mask:")};
    for (int i = 0; i < incomplete.size() && i < 8; ++i)
        details << QStringLiteral("- ") + incomplete.at(i);
    if (incomplete.size() > 8)
        details << QStringLiteral("- ...and %1 more").arg(incomplete.size() - 8);
    return refuse(QStringLiteral("Standalone blur ROI"),
                  QStringLiteral("Standalone blur ROI is enabled for batch export, but one or more "
                                 "jobs are missing blur setup.\n\n") +
                      details.join(QLatin1Char('\n')),
                  QStringLiteral("Batch export blocked: incomplete standalone blur setup."), 4500);
}

// Needs both the runtime packages and the detector model file. Absent packages are reported first,
// so a user who lacks both hears about the model only after installing them.
bool PreExportChecks::_ensure_auto_nudity_ready_for_export(bool batch)
{
    if (!_auto_nudity_requested_for_export(batch))
        return true;
    const auto [ok, missing] = has_auto_nudity_runtime_dependencies();
    const QString model = _auto_nudity_detector_model_path();
    if (ok && QFileInfo(model).isFile()) {
        // Passing this check has a side effect: the detector's prewarm is started here, once it is
        // known that the packages and the model file are present.
        start_auto_nudity_runtime_prewarm();
        return true;
    }
    // The packages are there, so only the model file can be the problem; the prompt names the path
    // where it is expected.
    if (ok) {
        w_.installs()._prompt_install_additional_features(
            QStringLiteral("Auto Nudity"),
            QStringLiteral("The detector model file is missing.\n\nExpected file:\n") + model);
        status(QStringLiteral("Export blocked: auto nudity detector missing."), 4000);
        return false;
    }
    w_.installs()._prompt_install_additional_features(
        QStringLiteral("Auto Nudity"), QStringLiteral("Missing package(s): ") + missing);
    status(QStringLiteral("Export blocked: auto nudity runtime missing."), 4000);
    return false;
}

} // namespace purlo
