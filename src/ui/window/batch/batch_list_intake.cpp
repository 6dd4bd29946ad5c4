#include "ui/window/batch/batch_list.h"

#include "media/ffprobe_cache.h"
#include "media/tool_bindings.h"
#include "runtime/subprocess.h"
#include "services/app_log.h"
#include "subtitles/embedded_subtitle_picker_items.h"
#include "ui/window/batch/batch_list_choices.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"
#include "ui/window/subtitle_creation/subtitle_creation.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QListWidget>
#include <QStatusBar>

#include <exception>

namespace purlo {

namespace {

void log_current_exception()
{
    try {
        throw;
    } catch (const std::exception &e) {
        log_exception(e);
    } catch (...) {
        log_exception(std::current_exception());
    }
}

void pump_without_input()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

struct Resolution
{
    QString outcome;
    std::optional<QString> srt;
    int audio = 0;
};

// One intake call: its members and the operations bound to them.
class BatchIntakeContext
{
public:
    BatchIntakeContext(MainWindow &w, BatchList &b) : w_(w), b_(b) {}

    QStringList vids, srts, invalid;
    bool explicit_single_pair = false;
    bool batch_mode_prepared = false;
    bool skip_all_missing_subtitles = false;
    QHash<QString, QList<QVariantMap>> _batch_audio_probe_cache;
    // Media ffprobe could not read, with its reason.
    QHash<QString, QString> unreadable;
    int added_count = 0, existing_count = 0, skipped_count = 0;
    QStringList skipped_no_compatible_subtitles;
    QListWidgetItem *last_item_to_load = nullptr;

    QList<QVariantMap> _probe_audio_streams_for_video(const QString &video)
    {
        const QString key = _subtitle_path_key(video);
        const auto it = _batch_audio_probe_cache.constFind(key);
        if (it != _batch_audio_probe_cache.constEnd())
            return *it;
        QList<QVariantMap> rows;
        try {
            const ProbeDocument doc = _ffprobe_media_json(video);
            rows = _audio_stream_rows_from_streams(
                _ffprobe_streams_from_cached(doc ? *doc : QJsonObject()));
        } catch (const ProcessExitError &e) {
            // Only ffprobe having run and rejected the file says it is no media; a time-out
            // or a tool that did not start is an ordinary failure.
            log_current_exception();
            rows.clear();
            unreadable.insert(key, QString::fromUtf8(e.what()));
        } catch (const std::exception &) {
            log_current_exception();
            rows.clear();
        } catch (...) {
            log_current_exception();
            rows.clear();
        }
        _batch_audio_probe_cache.insert(key, rows);
        return rows;
    }

    QVariantList _audio_choice_items_for_video(const QString &video)
    {
        QVariantList out;
        for (const QVariantMap &m :
             _audio_choice_items_from_rows(_probe_audio_streams_for_video(video)))
            out.append(m);
        return out;
    }

    std::optional<QString>
    _prefetch_batch_subtitles_for_video(const QString &video,
                                        const std::optional<QString> &fixed_subtitle)
    {
        QStringList external;
        try {
            external = w_.intake()._matching_subtitles_for_video(video);
        } catch (...) {
            log_current_exception();
            external.clear();
        }
        if (fixed_subtitle)
            external.prepend(*fixed_subtitle);
        external = _dedupe_subtitle_paths(external);
        const QString name = QFileInfo(video).fileName();
        auto progress = [this, name](const QString &message) {
            const QString text = message.trimmed();
            if (text.isEmpty())
                return;
            w_.statusBar()->showMessage(name + QStringLiteral(": ") + text, 2500);
            pump_without_input();
        };
        QVariantList scanned;
        try {
            scanned = _embedded_subtitle_picker_items_for_video_path(video, progress, {}, false);
        } catch (...) {
            log_current_exception();
            scanned.clear();
        }
        QVariantList embedded;
        for (const QVariant &v : scanned)
            if (v.typeId() == QMetaType::QVariantMap)
                embedded.append(v);
        w_.intake()._store_prefetched_subtitle_picker_data(video, external, embedded);
        return _choose_default_subtitle_path(video, fixed_subtitle, external, embedded);
    }

    Resolution _resolve_media_options_for_video_auto(const QString &video,
                                                     const std::optional<QString> &fixed_subtitle)
    {
        if (!QFileInfo(video).isFile()) {
            w_.dialogs().warning(&w_, QStringLiteral("Batch"),
                                 QStringLiteral("Media file does not exist:\n") +
                                     QDir::toNativeSeparators(video));
            return {QStringLiteral("skip"), std::nullopt, 0};
        }
        if (fixed_subtitle && !QFileInfo(*fixed_subtitle).isFile()) {
            w_.dialogs().warning(&w_, QStringLiteral("Batch"),
                                 QStringLiteral("Subtitle file does not exist:\n") +
                                     QDir::toNativeSeparators(*fixed_subtitle));
            return {QStringLiteral("skip"), std::nullopt, 0};
        }
        const QString name = QFileInfo(video).fileName();
        w_.statusBar()->showMessage(
            QStringLiteral("Checking media tracks for ") + name + QStringLiteral("..."), 2000);
        pump_without_input();
        const int audio = _choose_default_audio_index(_audio_choice_items_for_video(video));
        const bool readable = !unreadable.contains(_subtitle_path_key(video));
        std::optional<QString> selected =
            _prefetch_batch_subtitles_for_video(video, fixed_subtitle);
        // No subtitle question for a file that is no media at all.
        if (!selected && !readable) {
            w_.statusBar()->showMessage(
                name + (MediaIntake::_source_read_refused(video)
                            ? QStringLiteral(" cannot be read by Purlo (not allowed); skipped.")
                            : QStringLiteral(" is not readable media; skipped.")),
                3000);
            return {QStringLiteral("skip_unreadable_media"), std::nullopt, audio};
        }
        if (!selected && !skip_all_missing_subtitles) {
            const auto [outcome, path] = w_.subtitleCreation()._prompt_subtitle_file_for_media(
                video, QStringLiteral("Batch - Subtitle Required"), false, true, vids.size() > 1,
                true);
            if (outcome == u"selected" && path && !path->isEmpty())
                selected = path;
            else if (outcome == u"skip_all_missing")
                skip_all_missing_subtitles = true;
        }
        if (!selected) {
            w_.statusBar()->showMessage(QStringLiteral("No compatible subtitles selected for ") +
                                            name + QStringLiteral("; skipped."),
                                        3000);
            return {QStringLiteral("skip_no_compatible_subtitles"), std::nullopt, audio};
        }
        WindowState &s = w_.state();
        s._explicit_srt_by_video.insert(QDir::toNativeSeparators(video),
                                        QDir::toNativeSeparators(*selected));
        s._explicit_audio_track_by_video.insert(QDir::toNativeSeparators(video), audio);
        w_.statusBar()->showMessage(QStringLiteral("Selected subtitle and audio for ") + name +
                                        QStringLiteral(": ") + QFileInfo(*selected).fileName(),
                                    2500);
        return {QStringLiteral("selected"), selected, audio};
    }

    void _ensure_batch_mode_ready()
    {
        if (batch_mode_prepared)
            return;
        QListWidget *list = w_.ui().list_batches;
        if (list && list->count() == 0 && b_._has_single_mode_content())
            b_._clear_single_pair_state(QStringLiteral("Single-pair list cleared (batch mode)."));
        batch_mode_prepared = true;
    }

    std::pair<QListWidgetItem *, QString>
    _add_pair_to_batch(const QString &video, const QString &srt, int audio, bool load_now)
    {
        QListWidget *list = w_.ui().list_batches;
        if (!QFileInfo(video).exists() || !QFileInfo(srt).exists()) {
            w_.dialogs().warning(&w_, QStringLiteral("Batch"),
                                 QStringLiteral("One or more selected files do not exist."));
            return {nullptr, QStringLiteral("invalid")};
        }
        _ensure_batch_mode_ready();
        if (QListWidgetItem *existing = b_._find_batch_item(video, srt, audio)) {
            if (load_now) {
                list->setCurrentItem(existing);
                b_._load_selected_batch_item(existing);
            }
            return {existing, QStringLiteral("existing")};
        }
        const QString v = QDir::toNativeSeparators(video);
        const QString s = QDir::toNativeSeparators(srt);
        auto *item = new QListWidgetItem(QFileInfo(video).fileName() + QStringLiteral("  +  ") +
                                         QFileInfo(srt).fileName());
        item->setData(Qt::UserRole, QVariantList{v, s, audio});
        item->setToolTip(BatchList::_batch_item_tooltip(v, s, audio));
        list->addItem(item);
        b_._index_batch_item(item);
        BatchList::_stamp_batch_item_source(item);
        const auto bad = unreadable.constFind(_subtitle_path_key(video));
        if (bad != unreadable.constEnd())
            b_._mark_unreadable_media(video, *bad);
        w_.state()._explicit_srt_by_video.insert(v, s);
        if (load_now) {
            list->setCurrentItem(item);
            b_._request_batch_switch(BatchJob{video, srt, audio});
        }
        return {item, QStringLiteral("added")};
    }

private:
    MainWindow &w_;
    BatchList &b_;
};

} // namespace

void BatchList::_add_batch_items_from_paths(const QStringList &paths, bool show_folder_summary)
{
    WindowState &s = w_.state();
    QListWidget *list = w_.ui().list_batches;
    if (s._export_busy) {
        w_.statusBar()->showMessage(QStringLiteral("Export in progress. Stop or wait."), 2000);
        return;
    }
    QStringList cleaned;
    for (const QString &p : paths)
        if (!p.isNull())
            cleaned.append(p);
    if (cleaned.isEmpty() || !list)
        return;
    BatchIntakeContext ctx(w_, *this);
    std::tie(ctx.vids, ctx.srts, ctx.invalid) = _split_supported_paths(cleaned);
    if (!ctx.invalid.isEmpty()) {
        w_.dialogs().information(&w_, QStringLiteral("Batch"),
                                 QStringLiteral("Only video/audio and supported subtitle files are "
                                                "allowed."));
        return;
    }
    if (ctx.vids.isEmpty()) {
        w_.dialogs().information(&w_, QStringLiteral("Batch"),
                                 QStringLiteral("Select at least one media file."));
        return;
    }
    ctx.explicit_single_pair = cleaned.size() == 2 && ctx.vids.size() == 1 && ctx.srts.size() == 1;
    if (!ctx.explicit_single_pair && !ctx.srts.isEmpty()) {
        w_.dialogs().information(
            &w_, QStringLiteral("Batch"),
            QStringLiteral("For multiple media selection, choose media files only. Purlo will "
                           "auto-load matching or embedded subtitles for each video."));
        return;
    }
    if (list->count() == 0 && _has_single_mode_content() &&
        !_confirm_mode_switch_reset(QStringLiteral("batch"))) {
        w_.statusBar()->showMessage(QStringLiteral("Batch add cancelled."), 2000);
        return;
    }
    if (ctx.explicit_single_pair) {
        const QString video = ctx.vids.first();
        const Resolution r = ctx._resolve_media_options_for_video_auto(video, ctx.srts.first());
        if (r.outcome == u"skip" || !r.srt) {
            w_.statusBar()->showMessage(QStringLiteral("Batch item skipped."), 3000);
            return;
        }
        s._explicit_audio_track_by_video.insert(QDir::toNativeSeparators(video), r.audio);
        const auto [row, result] = ctx._add_pair_to_batch(video, *r.srt, r.audio, true);
        _refresh_batch_row_texts();
        _update_batch_nav_buttons();
        if (result == u"existing")
            w_.statusBar()->showMessage(QStringLiteral("Batch item already added and loaded."),
                                        2000);
        else if (result == u"added" && row)
            w_.statusBar()->showMessage(QStringLiteral("Batch item added and loaded."), 2000);
        return;
    }
    for (const QString &video : ctx.vids) {
        const Resolution r = ctx._resolve_media_options_for_video_auto(video, std::nullopt);
        if (r.outcome != u"selected" || !r.srt) {
            ++ctx.skipped_count;
            if (r.outcome == u"skip_no_compatible_subtitles")
                ctx.skipped_no_compatible_subtitles.append(video);
            continue;
        }
        s._explicit_audio_track_by_video.insert(QDir::toNativeSeparators(video), r.audio);
        const auto [row, result] = ctx._add_pair_to_batch(video, *r.srt, r.audio, false);
        if (result == u"added" || result == u"existing") {
            (result == u"added" ? ctx.added_count : ctx.existing_count) += 1;
            if (row)
                ctx.last_item_to_load = row;
        } else {
            ++ctx.skipped_count;
        }
    }
    if (ctx.last_item_to_load && _is_live_batch_item(ctx.last_item_to_load)) {
        list->setCurrentItem(ctx.last_item_to_load);
        _load_selected_batch_item(ctx.last_item_to_load);
    }
    _refresh_batch_row_texts();
    _update_batch_nav_buttons();
    if (ctx.added_count || ctx.existing_count) {
        QString text = QStringLiteral("Batch add complete: %1 added, %2 already present")
                           .arg(ctx.added_count)
                           .arg(ctx.existing_count);
        if (ctx.skipped_count)
            text += QStringLiteral(", %1 skipped").arg(ctx.skipped_count);
        w_.statusBar()->showMessage(text + QStringLiteral("."), 5000);
    } else if (ctx.skipped_count) {
        w_.statusBar()->showMessage(
            QStringLiteral("No batch items added (all selected media were skipped)."), 3000);
    }
    if (show_folder_summary) {
        // Clicks made while the files were added waited for the add; they are taken now (a
        // Remove Selected among them), where the summary's box would swallow them.
        QCoreApplication::processEvents();
        _show_batch_folder_add_summary_popup(
            ctx.added_count, ctx.existing_count, ctx.skipped_no_compatible_subtitles,
            std::max<int>(0, ctx.skipped_count - int(ctx.skipped_no_compatible_subtitles.size())));
    }
}

} // namespace purlo
