// Output folders, the Output media field and the folder button.

#include "ui/window/options/options_feature.h"

#include "ui/window/batch/batch_export.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_values.h"

#include "model/python_semantics.h"
#include "runtime/path_identity.h"
#include "services/settings.h"
#include "subtitles/words_file_location.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QStatusBar>

#include <vector>

namespace purlo {

namespace {

QString expand_home(const QString &path)
{
    // Only a lone "~" or one followed by a separator is expanded: "~/Clips" becomes the home path
    // plus "/Clips", while "~name/Clips" stays as written.
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")) || path.startsWith(QLatin1String("~\\")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Stored folder rule: "~" expanded, a file's folder, relative under the default folder.
QString stored_folder(const QString &raw)
{
    // An existing file "/media/a.mp4" yields "/media", and the relative "clips" yields "clips"
    // under the default folder. A path that names nothing on disk is taken as a folder, so the
    // result need not exist.
    QString path = expand_home(raw);
    const QFileInfo info(path);
    if (info.exists() && info.isFile())
        path = info.path();
    if (QDir::isRelativePath(path))
        path = QDir(OptionsFeature::_default_output_dir()).filePath(path);
    return path;
}

QVariantMap settings_of(const std::optional<QVariantMap> &cfg)
{
    // A given map is used even when it is empty; only an absent one causes a load.
    return cfg ? *cfg : _load_config();
}

} // namespace

QString OptionsFeature::_default_output_dir()
{
    const QString desktop = QDir::home().filePath(QStringLiteral("Desktop"));
    // A missing Desktop, or a plain file of that name, leads to the home folder.
    return QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

QString OptionsFeature::_configured_output_dir(const std::optional<QVariantMap> &cfg_in)
{
    const QVariantMap cfg = settings_of(cfg_in);
    QString raw = _cfg_text(cfg.value(QStringLiteral("single_output_dir")));
    // single_output_dir wins over output_dir; the default folder is used only when both are empty.
    if (raw.isEmpty())
        raw = _cfg_text(cfg.value(QStringLiteral("output_dir")));
    if (raw.isEmpty())
        return _default_output_dir();
    return stored_folder(raw);
}

QString OptionsFeature::_configured_batch_output_dir(const std::optional<QVariantMap> &cfg_in)
{
    const QVariantMap cfg = settings_of(cfg_in);
    const QString raw = _cfg_text(cfg.value(QStringLiteral("batch_output_dir")));
    // The batch folder falls back to the single-file folder. The loaded map is handed on, so both
    // answers come from the same settings.
    if (raw.isEmpty())
        return _configured_output_dir(cfg);
    return stored_folder(raw);
}

bool OptionsFeature::_has_user_output_dir_preference(const std::optional<QVariantMap> &cfg_in)
{
    const QVariantMap cfg = settings_of(cfg_in);
    // A flag that is present decides, even when it is false. The stored folder is examined only
    // when neither flag exists.
    if (cfg.contains(QStringLiteral("single_output_dir_user_set")))
        return _truth_value(cfg.value(QStringLiteral("single_output_dir_user_set")));
    if (cfg.contains(QStringLiteral("output_dir_user_set")))
        return _truth_value(cfg.value(QStringLiteral("output_dir_user_set")));
    QString raw = _cfg_text(cfg.value(QStringLiteral("single_output_dir")));
    if (raw.isEmpty())
        raw = _cfg_text(cfg.value(QStringLiteral("output_dir")));
    if (raw.isEmpty())
        return false;
    // Without a flag, a stored folder counts as the user's choice if it is not the default one.
    // Identity keys are compared, not the texts as stored.
    return _path_identity_key(stored_folder(raw)) != _path_identity_key(_default_output_dir());
}

void OptionsFeature::_save_output_dir_setting(const QString &out_dir, bool mark_user_set)
{
    // The folder is made absolute before it is stored, so its meaning does not shift if the
    // default folder later changes from Desktop to home.
    QString target = expand_home(out_dir);
    if (QDir::isRelativePath(target))
        target = QDir(_default_output_dir()).filePath(target);
    QVariantMap cfg = _load_config();
    // Both key pairs get the same folder and flag. Writing one pair alone would let the fallbacks
    // in _configured_output_dir and _has_user_output_dir_preference answer with an outdated value.
    cfg.insert(QStringLiteral("single_output_dir"), target);
    cfg.insert(QStringLiteral("single_output_dir_user_set"), mark_user_set);
    cfg.insert(QStringLiteral("output_dir"), target);
    cfg.insert(QStringLiteral("output_dir_user_set"), mark_user_set);
    _save_config_ordered(
        cfg, {QStringLiteral("single_output_dir"), QStringLiteral("single_output_dir_user_set"),
              QStringLiteral("output_dir"), QStringLiteral("output_dir_user_set")});
}

void OptionsFeature::_save_batch_output_dir_setting(const QString &out_dir, bool mark_user_set)
{
    QString target = expand_home(out_dir);
    if (QDir::isRelativePath(target))
        target = QDir(_default_output_dir()).filePath(target);
    // The single-file keys are left alone, so a batch choice does not move the output of single
    // files.
    QVariantMap cfg = _load_config();
    cfg.insert(QStringLiteral("batch_output_dir"), target);
    cfg.insert(QStringLiteral("batch_output_dir_user_set"), mark_user_set);
    _save_config_ordered(
        cfg, {QStringLiteral("batch_output_dir"), QStringLiteral("batch_output_dir_user_set")});
}

QString OptionsFeature::_words_file_setting_path()
{
    const QString setting =
        py::strip(_cfg_text(_load_config().value(QStringLiteral("words_file_path"))));
    // The stored path comes first, then the text in the field. With both empty, the default file's
    // bare name is handed over, not its full path.
    if (!setting.isEmpty())
        return _ensure_writable_words_path(setting);
    const QString field = w_.ui().in_words ? py::strip(w_.ui().in_words->text()) : QString();
    return _ensure_writable_words_path(field.isEmpty() ? QFileInfo(_default_words_path()).fileName()
                                                       : field);
}

bool OptionsFeature::_output_field_is_batch_context()
{
    const QListWidget *list = w_.ui().list_batches;
    // A filled list with no selected row has currentRow -1 and counts as single-file use.
    return list && list->count() > 0 && list->currentRow() >= 0;
}

void OptionsFeature::_apply_output_dir_to_media_field(const QString &out_dir, bool keep_name)
{
    WindowControls &c = w_.ui();
    WindowState &s = w_.state();
    if (!c.in_out_video)
        return;
    QString filename;
    // With keep_name false no name is looked for, so the call ends in the branch that empties the
    // fields.
    if (keep_name) {
        const QString raw = py::strip(c.in_out_video->text());
        if (!raw.isEmpty())
            filename = QFileInfo(QDir::fromNativeSeparators(raw)).fileName();
        // Reached for an empty field and also for a text such as "/out/", whose file name is
        // empty. The name then comes from the defaults for the loaded video.
        if (filename.isEmpty() && s.video_path)
            filename = QFileInfo(w_.intake()._default_output_names(*s.video_path).first).fileName();
    }
    if (filename.isEmpty()) {
        {
            // The signals are blocked while clearing, so the tooltip is refreshed by hand below.
            const QSignalBlocker block(c.in_out_video);
            c.in_out_video->clear();
        }
        if (c.in_out_srt) {
            const QSignalBlocker block(c.in_out_srt);
            c.in_out_srt->clear();
        }
        // The remembered automatic names go together with the texts, or they would describe
        // outputs that the fields no longer show.
        s._last_auto_out_video.reset();
        s._last_auto_out_srt.reset();
        _update_output_media_tooltip();
        return;
    }
    // Only the folder changes: "/old/clip.mp4" with out_dir "/new" becomes "/new/clip.mp4".
    const QString out_media = QDir::toNativeSeparators(QDir(out_dir).filePath(filename));
    c.in_out_video->setText(out_media);
    // Remembers the exact text put into the field, native separators included, so that a later
    // comparison with the field can match.
    s._last_auto_out_video = out_media;
    w_.intake()._sync_hidden_output_srt_from_video_output_text();
}

void OptionsFeature::_update_output_media_tooltip()
{
    QLineEdit *field = w_.ui().in_out_video;
    if (!field)
        return;
    const QString text = py::strip(field->text());
    field->setToolTip(text.isEmpty() ? QStringLiteral("Output media path") : text);
}

void OptionsFeature::_normalize_output_media_input_path()
{
    QLineEdit *field = w_.ui().in_out_video;
    if (!field)
        return;
    const QString raw = py::strip(field->text());
    if (raw.isEmpty())
        return;
    const bool batch = _output_field_is_batch_context();
    QString path = raw;
    // A bare "clip.mp4" is placed in the batch folder when a batch row is selected and in the
    // single-file folder otherwise. An absolute path is left as typed.
    if (QDir::isRelativePath(raw)) {
        const QString base = batch ? _configured_batch_output_dir() : _configured_output_dir();
        path = QDir::toNativeSeparators(QDir(base).filePath(raw));
        const QSignalBlocker block(field);
        field->setText(path);
    }
    w_.state()._source_folder_output_video_key.reset();
    // A typed path is this file's output only ("Editing this path changes only the selected
    // file."); it does not become the folder of later files or batch rows.
    w_.intake()._sync_hidden_output_srt_from_video_output_text();
}

namespace {

// The name's last extension with its dot, as Python's splitext finds it:
// leading dots belong to the name.
std::pair<QString, QString> split_extension(const QString &name)
{
    // For ".env" lead is 1 and the last dot is at 0, so the whole name is the stem.
    // "..clip.tar.gz" splits into "..clip.tar" and ".gz". A name without a dot gives -1, which is
    // also below lead.
    int lead = 0;
    while (lead < name.size() && name.at(lead) == QLatin1Char('.'))
        ++lead;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < lead)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

QString numbered_name(const QString &path, const QString &suffix)
{
    // The folder is dropped and the suffix goes before the last extension: "clip.en.srt" with "_2"
    // becomes "clip.en_2.srt".
    const auto [stem, ext] =
        split_extension(QFileInfo(QDir::fromNativeSeparators(path)).fileName());
    return stem + suffix + ext;
}

bool exists_on_disk(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone; the second test makes such
    // a name count as taken too.
    return info.exists() || info.isSymLink();
}

} // namespace

void OptionsFeature::_set_batch_output_folder(const QString &folder)
{
    BatchList &batch = w_.batchList();
    // Edits still in the fields must reach the current row first, because the plan below is built
    // from the rows' stored data.
    batch._capture_current_batch_output_fields();
    QListWidget *list = w_.ui().list_batches;
    if (!list)
        return;
    // Holds the names given out during this run. They are not on disk yet, so the disk test alone
    // would let two rows with equal file names share one output.
    QSet<QString> used;
    struct Entry
    {
        QListWidgetItem *item;
        QString media;
        QString srt;
        // Numbered default names; a stored name keeps the row's mark.
        std::optional<bool> default_names;
    };
    std::vector<Entry> plan;
    const QDir dir(folder);
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        const auto job = BatchList::_batch_job_from_payload(item->data(Qt::UserRole));
        // A row whose payload gives no job is left out of the plan and keeps its data.
        if (!job)
            continue;
        // A row without a stored output gets default names made from its source video, and is
        // marked as having them.
        if (!job->out_video) {
            const auto [media, srt] = BatchExport::_unique_batch_outputs(job->video, folder, used);
            plan.push_back({item, media, srt, true});
            continue;
        }
        const QString m = *job->out_video;
        // A row that stores only a media path still needs a subtitle partner, so one is derived
        // from that path.
        const QString sub =
            job->out_srt ? *job->out_srt : MediaIntake::_derived_srt_output_from_media_output(m);
        bool found = false;
        // Number 0 tries the plain name, then "_1" to "_9999" follow.
        for (int number = 0; number <= 9999 && !found; ++number) {
            const QString suffix =
                number == 0 ? QString() : QStringLiteral("_") + QString::number(number);
            // Both names carry the same number so that the pair stays recognisable: if "clip.srt"
            // is taken but "clip.mp4" is free, the row gets "clip_1.mp4" and "clip_1.srt".
            const QString media = dir.filePath(numbered_name(m, suffix));
            const QString srt = dir.filePath(numbered_name(sub, suffix));
            const QString media_key = BatchExport::_batch_output_key(media);
            const QString srt_key = BatchExport::_batch_output_key(srt);
            // Media and subtitles must not land in one file either. When both names are identical,
            // each number keeps them identical, so the row ends in the throw below.
            if (media_key == srt_key || used.contains(media_key) || used.contains(srt_key) ||
                exists_on_disk(media) || exists_on_disk(srt))
                continue;
            used.insert(media_key);
            used.insert(srt_key);
            plan.push_back({item, media, srt, std::nullopt});
            found = true;
        }
        if (!found)
            throw BatchOutputError(QStringLiteral("Could not find a free output name in ") +
                                   folder);
    }
    // Rows change only once every row has its pair.
    for (const Entry &entry : plan)
        batch._set_batch_item_outputs(entry.item, entry.media, entry.srt, entry.default_names);
    // The fields still show the selected row's old paths until they are filled again from its new
    // data.
    batch._apply_batch_item_output_fields(list->currentItem());
}

void OptionsFeature::_pick_output_folder()
{
    WindowControls &c = w_.ui();
    const QListWidget *list = c.list_batches;
    bool apply_all = false;
    // The question is asked only when there is a batch; without one the choice applies to the
    // single file.
    if (list && list->count() > 0) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Choose output folder"),
                        QStringLiteral("Which files should use the chosen folder?"),
                        QMessageBox::NoButton, &w_);
        box.setObjectName(QStringLiteral("outputFolderScopeBox"));
        box.setInformativeText(
            QStringLiteral("All files replaces individual folder choices while preserving "
                           "filenames. Conflicting names are numbered automatically.\n\nYou can "
                           "select an existing folder or create a new folder in the folder "
                           "picker."));
        QPushButton *current =
            box.addButton(QStringLiteral("Current file only"), QMessageBox::ActionRole);
        QPushButton *all =
            box.addButton(QStringLiteral("All files in the batch"), QMessageBox::ActionRole);
        box.addButton(QMessageBox::Cancel);
        current->setEnabled(list->currentRow() >= 0);
        box.setDefaultButton(all);
        w_.dialogs().exec(&box);
        QAbstractButton *clicked = box.clickedButton();
        // Cancel, or closing the box without a choice, ends here before anything is changed.
        if (clicked != current && clicked != all)
            return;
        apply_all = clicked == all;
    }
    QString start = apply_all ? _configured_batch_output_dir() : _configured_output_dir();
    if (c.in_out_video) {
        const QString raw = py::strip(c.in_out_video->text());
        // For one file, the folder of its own absolute path is a closer starting point than the
        // configured one.
        if (!raw.isEmpty() && !QDir::isRelativePath(raw) && !apply_all)
            start = QFileInfo(raw).path();
    }
    const QString picked =
        w_.dialogs().existingDirectory(&w_, QStringLiteral("Select Output Folder"), start);
    if (picked.isEmpty())
        return;
    if (apply_all) {
        // The rows are planned before the folder is saved, so a folder that cannot take every row
        // does not become the batch setting.
        try {
            _set_batch_output_folder(picked);
        } catch (const BatchOutputError &e) {
            w_.dialogs().warning(&w_, QStringLiteral("Output folder"), e.text);
            return;
        }
        _save_batch_output_dir_setting(picked, true);
    }
    w_.state()._source_folder_output_video_key.reset();
    if (!apply_all) {
        // The field must hold the new path before the capture below, which takes the field's
        // contents over into the current row.
        _apply_output_dir_to_media_field(picked, true);
        w_.batchList()._capture_current_batch_output_fields(true);
        // Within a batch the folder belongs to the selected row alone; only outside one does it
        // become the stored folder for later files.
        if (!_output_field_is_batch_context())
            _save_output_dir_setting(picked, true);
    }
    w_.statusBar()->showMessage(QStringLiteral("Output folder set: ") + picked, 3000);
}

} // namespace purlo
