/*
 * Keeps batch rows consistent: their payload, text, tooltip, marks, output names and place in the
 * key index. The payload is the source for most of this, as a list of media, subtitle, track,
 * output media and output subtitle, with the last three optional on reading. The index key is
 * derived from the payload, so code that changes a key part has to deindex the row first and index
 * it again afterwards. Output names travel both ways between a row and the window's two fields,
 * and a role on the row tells default names from chosen ones. Rows taken out of the list are
 * retired, not deleted, which lets stored pointers still be tested.
 */
#include "ui/window/batch/batch_list.h"

#include "runtime/file_system.h"
#include "services/app_log.h"
#include "ui/widgets/folder_media_scan_worker.h"
#include "ui/window/batch/batch_list_choices.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalBlocker>
#include <QThread>

#include <algorithm>

namespace purlo {

namespace {

// The payload as a list of at least two entries, else none.
std::optional<QVariantList> payload_entries(const QVariant &payload)
{
    QVariantList entries;
    if (payload.typeId() == QMetaType::QVariantList)
        entries = payload.toList();
    else if (payload.typeId() == QMetaType::QStringList)
        for (const QString &s : payload.toStringList())
            entries.append(s);
    else
        return std::nullopt;
    if (entries.size() < 2)
        return std::nullopt;
    return entries;
}

// A track that is missing or cannot be read as a number counts as 0.
int payload_track(const QVariantList &entries)
{
    return entries.size() >= 3 ? _safe_int(entries.at(2), 0) : 0;
}

QString row_text(const QString &video, const QString &srt)
{
    return QFileInfo(video).fileName() + QStringLiteral("  +  ") + QFileInfo(srt).fileName();
}

} // namespace

// The window is the QObject parent and so destroys this object with itself; the reference w_
// relies on that.
BatchList::BatchList(MainWindow &w) : QObject(&w), w_(w) {}

BatchList::~BatchList()
{
    // A scan still running when the window goes is cancelled and left to
    // finish; its thread has no parent, so nothing destroys it running.
    if (scan_worker_)
        scan_worker_->cancel();
    if (scan_thread_ && scan_thread_->isRunning())
        scan_thread_->quit();
    _stop_batch_intake();
}

namespace {

// Both suffixes are also searched for at the end of a row's text to find and remove a mark, so
// adding and removing must use the same strings.
const QString kNotMediaSuffix = QStringLiteral("  (not readable media)");
const QString kNotAllowedSuffix = QStringLiteral("  (not allowed to read)");

// The rows of one media, by its compare key.
QList<QListWidgetItem *> rows_of_media(QListWidget *list, const QString &video)
{
    QList<QListWidgetItem *> rows;
    if (!list)
        return rows;
    // Paths are compared by key, not by text, so rows that spell the same media differently under
    // that key are found together.
    const QString key = MediaIntake::_normalized_path_for_compare(video);
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        const auto entries = payload_entries(item->data(Qt::UserRole));
        if (entries && MediaIntake::_normalized_path_for_compare(entries->at(0).toString()) == key)
            rows.append(item);
    }
    return rows;
}

} // namespace

void BatchList::_mark_unreadable_media(const QString &video, const QString &reason)
{
    if (!reason.trimmed().isEmpty())
        _log_text_line(QStringLiteral("Media probe rejected ") + video + QStringLiteral(": ") +
                       reason.trimmed());
    // Two texts are chosen here: the suffix depends on whether reading was refused, while the
    // tooltip and the stored reason come from _not_media_reason.
    const bool refused = MediaIntake::_source_read_refused(video);
    const QString told = MediaIntake::_not_media_reason(video);
    for (QListWidgetItem *item : rows_of_media(w_.ui().list_batches, video)) {
        // An older mark is taken off first; otherwise a second rejection would add another suffix
        // and another tooltip line.
        if (_unreadable_media_reason(item))
            _clear_unreadable_media_mark_of(item);
        item->setData(UnreadableMediaRole, told);
        item->setText(item->text() + (refused ? kNotAllowedSuffix : kNotMediaSuffix));
        // The reason becomes the first line of the tooltip, exactly as stored in the role, because
        // unmarking removes it by that prefix.
        item->setToolTip(told + QLatin1Char('\n') + item->toolTip());
    }
}

void BatchList::_clear_unreadable_media_mark(const QString &video)
{
    for (QListWidgetItem *item : rows_of_media(w_.ui().list_batches, video))
        if (_unreadable_media_reason(item))
            _clear_unreadable_media_mark_of(item);
}

// Rebuilds the row texts after rows come or go, since whether a name needs its folder depends on
// the other rows. Rows with a malformed payload keep their text.
void BatchList::_refresh_batch_row_texts()
{
    QListWidget *list = w_.ui().list_batches;
    if (!list)
        return;
    struct Row
    {
        QListWidgetItem *item;
        QString media, srt;
        QStringList folders; // the media's folder components, innermost first
    };
    std::vector<Row> rows;
    QHash<QString, std::vector<int>> by_name;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        const auto entries = payload_entries(item->data(Qt::UserRole));
        if (!entries)
            continue;
        const QString media = QDir::fromNativeSeparators(entries->at(0).toString());
        // For D:/a/x/clip.mp4 the list becomes x, a, D:, so the first entries are the folders
        // closest to the file.
        QStringList folders = QFileInfo(media).path().split(u'/');
        std::reverse(folders.begin(), folders.end());
        // Rows are grouped by lower-case file name and held as positions, which stay valid when
        // the vector grows, as pointers into it would not.
        by_name[QFileInfo(media).fileName().toLower()].push_back(int(rows.size()));
        rows.push_back({item, media, entries->at(1).toString(), folders});
    }
    for (const auto &[name, members] : by_name.asKeyValueRange()) {
        Q_UNUSED(name);
        // Names that repeat show as many of their folders as tell the rows apart.
        int depth = 0;
        if (members.size() > 1) {
            // Counts how many different folder tails the group has when only the d innermost
            // folders are compared, ignoring case.
            const auto tails = [&](qsizetype d) {
                QSet<QString> seen;
                for (int m : members)
                    seen.insert(rows[m].folders.mid(0, d).join(u'/').toLower());
                return seen.size();
            };
            qsizetype deepest = 0;
            for (int m : members)
                deepest = std::max(deepest, rows[m].folders.size());
            // One file under several subtitles or tracks needs no folder.
            const qsizetype folders = tails(deepest);
            // The depth grows until it separates as many folders as the full paths do. For
            // D:/a/x/clip.mp4 and D:/b/x/clip.mp4 the full count is 2; depth 1 sees only x, depth
            // 2 sees two tails, so the rows show a/x/clip.mp4 and b/x/clip.mp4 with native
            // separators.
            if (folders > 1)
                for (depth = 1; depth < deepest && tails(depth) < folders; ++depth) {
                }
        }
        for (int m : members) {
            const Row &r = rows[m];
            QString media = QFileInfo(r.media).fileName();
            if (depth > 0) {
                QStringList shown = r.folders.mid(0, depth);
                std::reverse(shown.begin(), shown.end());
                media = QDir::toNativeSeparators(shown.join(u'/') + u'/' + media);
            }
            QString text = media + QStringLiteral("  +  ") + QFileInfo(r.srt).fileName();
            // A mark is part of the text, so it is carried over from the old text before that is
            // replaced.
            if (_unreadable_media_reason(r.item))
                for (const QString &suffix : {kNotMediaSuffix, kNotAllowedSuffix})
                    if (r.item->text().endsWith(suffix))
                        text += suffix;
            // Unchanged texts are not set again, which spares the list needless change signals.
            if (r.item->text() != text)
                r.item->setText(text);
        }
    }
}

// Remembers the media's size and modification time, in that order, as a later reader takes them by
// position. If the status cannot be had, the stamp is cleared rather than left at an old value.
void BatchList::_stamp_batch_item_source(QListWidgetItem *item)
{
    if (!item)
        return;
    const auto entries = payload_entries(item->data(Qt::UserRole));
    const std::optional<FileStatus> now =
        entries ? file_status(entries->at(0).toString()) : std::nullopt;
    item->setData(SourceStampRole,
                  now ? QVariant(QVariantList{now->size, now->modified.total_ns()}) : QVariant());
}

void BatchList::_stamp_rows_of_media(const QString &video)
{
    for (QListWidgetItem *item : rows_of_media(w_.ui().list_batches, video))
        _stamp_batch_item_source(item);
}

std::optional<std::pair<qint64, qint64>>
BatchList::_batch_item_source_stamp(const QListWidgetItem *item)
{
    // A null item or a row without a stamp yields an empty list, so the size test covers both.
    const QVariantList stamp = item ? item->data(SourceStampRole).toList() : QVariantList();
    if (stamp.size() != 2)
        return std::nullopt;
    return std::pair{stamp.at(0).toLongLong(), stamp.at(1).toLongLong()};
}

void BatchList::_clear_unreadable_media_mark_of(QListWidgetItem *item)
{
    // What it was while no media says nothing of the mended file.
    _stamp_batch_item_source(item);
    // The reason is read before the role is cleared, as it is needed below to recognise the
    // tooltip's first line.
    const QString told = item->data(UnreadableMediaRole).toString();
    item->setData(UnreadableMediaRole, QVariant());
    QString text = item->text();
    for (const QString &suffix : {kNotMediaSuffix, kNotAllowedSuffix})
        if (text.endsWith(suffix))
            text.chop(suffix.size());
    item->setText(text);
    const QString tip = item->toolTip();
    // The prefix goes together with its line break, hence the extra 1. A tooltip rebuilt since the
    // marking lacks that prefix and stays as it is.
    if (tip.startsWith(told + QLatin1Char('\n')))
        item->setToolTip(tip.mid(told.size() + 1));
}

// A missing value and an empty one both mean the row is not marked.
std::optional<QString> BatchList::_unreadable_media_reason(const QListWidgetItem *item)
{
    if (!item)
        return std::nullopt;
    const QVariant reason = item->data(UnreadableMediaRole);
    if (!reason.isValid() || reason.toString().isEmpty())
        return std::nullopt;
    return reason.toString();
}

QString BatchList::_batch_item_tooltip(const QString &video, const QString &srt,
                                       const QVariant &audio_track_index, const QString &out_video,
                                       const QString &out_srt)
{
    QString tip = QStringLiteral("Media:\n") + QDir::toNativeSeparators(video) +
                  QStringLiteral("\n\nSRT:\n") + QDir::toNativeSeparators(srt);
    // An absent track is shown as track 0, unlike one that is present but unreadable, for which
    // the tooltip has no track section.
    const bool blank = !audio_track_index.isValid() || audio_track_index.isNull() ||
                       (audio_track_index.typeId() == QMetaType::QString &&
                        audio_track_index.toString().isEmpty());
    std::optional<int> track = blank ? std::optional<int>(0) : std::nullopt;
    if (!blank) {
        const int sentinel = _safe_int(audio_track_index, QVariant());
        // A real 0 reads as 0 both times and is shown. A result that is 0 first and 1 under the
        // second default is only the fallback, so no track is claimed.
        const int other = _safe_int(audio_track_index, 1);
        // Equal under two defaults: the value itself was read.
        if (sentinel == 0 && other == 1)
            track.reset();
        else
            track = sentinel;
    }
    if (track)
        tip += QStringLiteral("\n\nAudio Track:\n") + QString::number(*track);
    if (!out_video.trimmed().isEmpty())
        tip += QStringLiteral("\n\nOutput media:\n") + out_video;
    if (!out_srt.trimmed().isEmpty())
        tip += QStringLiteral("\n\nOutput subtitle:\n") + out_srt;
    return tip;
}

// Rows are the same job only if media, subtitle and track all match. The paths enter as identity
// keys under the given rule, so keys to be compared need the same rule.
BatchRowKey BatchList::_batch_item_key(const QString &video, const QString &srt,
                                       const QVariant &audio_track_index, PathRule rule)
{
    return {_path_identity_key(video, rule), _path_identity_key(srt, rule),
            _safe_int(audio_track_index, 0)};
}

std::optional<BatchRowKey> BatchList::_batch_item_key_from_payload(const QVariant &payload,
                                                                   PathRule rule)
{
    const auto entries = payload_entries(payload);
    if (!entries)
        return std::nullopt;
    return _batch_item_key(entries->at(0).toString(), entries->at(1).toString(),
                           payload_track(*entries), rule);
}

// Blank output names are left unset. A payload of a.mp4, a.srt, 2 and two blank entries gives a
// job with track 2 and no output names; fewer than two entries give no job.
std::optional<BatchJob> BatchList::_batch_job_from_payload(const QVariant &payload)
{
    const auto entries = payload_entries(payload);
    if (!entries)
        return std::nullopt;
    BatchJob job{entries->at(0).toString(), entries->at(1).toString(), payload_track(*entries)};
    if (entries->size() >= 4) {
        const QString t = entries->at(3).toString().trimmed();
        if (!t.isEmpty())
            job.out_video = t;
    }
    if (entries->size() >= 5) {
        const QString t = entries->at(4).toString().trimmed();
        if (!t.isEmpty())
            job.out_srt = t;
    }
    return job;
}

// This reads the item itself, so the pointer must still refer to an existing object; retired rows
// meet that, deleted ones would not.
bool BatchList::_is_live_batch_item(const QListWidgetItem *item) const
{
    QListWidget *list = w_.ui().list_batches;
    return item && list && item->listWidget() == list && list->row(item) >= 0;
}

void BatchList::_retire_batch_item(QListWidgetItem *item)
{
    QListWidget *list = w_.ui().list_batches;
    if (!item || !list)
        return;
    const int row = list->row(item);
    // takeItem hands the row over to the caller, and the list will no longer delete it. Storing it
    // in retired_items_ keeps it alive for pointers held elsewhere, such as _batch_output_item or
    // a posted timer.
    if (row >= 0)
        list->takeItem(row);
    retired_items_.emplace_back(item);
}

bool BatchList::_batch_item_outputs_are_default(const QListWidgetItem *item)
{
    // A row that never had the role set reads as false, so its names count as chosen.
    return item && item->data(kDefaultOutputsRole).toBool();
}

void BatchList::_set_batch_item_outputs(QListWidgetItem *item, const QString &out_video,
                                        const QString &out_srt, std::optional<bool> default_names)
{
    if (!item)
        return;
    const auto job = _batch_job_from_payload(item->data(Qt::UserRole));
    if (!job)
        return;
    const QString ov = out_video.trimmed();
    const QString os = out_srt.trimmed();
    const QString v = QDir::toNativeSeparators(job->video);
    const QString s = QDir::toNativeSeparators(job->srt);
    // The payload is written out again in full with five entries, blank names included. Media,
    // subtitle and track are carried over from the old one, so the row is not indexed again here.
    item->setData(Qt::UserRole, QVariantList{v, s, job->audio_track_index, ov, os});
    item->setToolTip(_batch_item_tooltip(v, s, job->audio_track_index, ov, os));
    // Without a value for default_names the row keeps the flag it had.
    if (default_names)
        item->setData(kDefaultOutputsRole, *default_names);
}

void BatchList::_update_current_batch_item_subtitle(const QString &srt)
{
    WindowState &s = w_.state();
    QListWidget *list = w_.ui().list_batches;
    if (!list || list->count() == 0 || !s.video_path || s.video_path->isEmpty())
        return;
    QListWidgetItem *item = list->currentItem();
    if (!item)
        return;
    const auto entries = payload_entries(item->data(Qt::UserRole));
    if (!entries)
        return;
    const QString media_text = entries->at(0).toString();
    // The current row may be for other media than the loaded one, for instance while a switch
    // waits; its subtitle must then stay unchanged.
    if (MediaIntake::_normalized_path_for_compare(media_text) !=
        MediaIntake::_normalized_path_for_compare(*s.video_path))
        return;
    int track = 0;
    const QVariant data =
        w_.ui().in_audio_track ? w_.ui().in_audio_track->currentData() : QVariant();
    // An empty selector means track 0. A value that is present but unreadable falls back to the
    // row's own track, and then to 0 if the row has none.
    if (!data.isValid() || data.isNull())
        track = 0;
    else
        track = _safe_int(data, _safe_int(entries->value(2), 0));
    const QString out_video =
        entries->size() >= 4 ? entries->at(3).toString().trimmed() : QString();
    const QString out_srt = entries->size() >= 5 ? entries->at(4).toString().trimmed() : QString();
    const QString srt_text = QDir::toNativeSeparators(srt);
    if (entries->at(1).toString() != srt_text) {
        // The old key can be worked out only while the old payload is in place, so deindexing
        // comes before the change and indexing after it.
        _deindex_batch_item(item);
        item->setData(Qt::UserRole, QVariantList{media_text, srt_text, track, out_video, out_srt});
        item->setText(row_text(media_text, srt_text));
        item->setToolTip(_batch_item_tooltip(media_text, srt_text, track, out_video, out_srt));
        _index_batch_item(item);
        _refresh_batch_row_texts();
    }
    // The choices are stored even when the row's subtitle text was already the same, as the track
    // may differ.
    s._explicit_srt_by_video.insert(*s.video_path, srt_text);
    s._explicit_audio_track_by_video.insert(*s.video_path, track);
}

void BatchList::_capture_current_batch_output_fields(bool chosen)
{
    WindowState &s = w_.state();
    QListWidget *list = w_.ui().list_batches;
    if (s._batch_export_active)
        return;
    // The row that owns the fields comes first, because the list's current row may already be the
    // new one: _move_batch_selection changes the selection before the capture runs. The current
    // row is only the fallback.
    QListWidgetItem *item = s._batch_output_item;
    if (!item && list && list->count() > 0)
        item = list->currentItem();
    if (!item || !_is_live_batch_item(item))
        return;
    const QString ov = w_.ui().in_out_video ? w_.ui().in_out_video->text().trimmed() : QString();
    const QString os = w_.ui().in_out_srt ? w_.ui().in_out_srt->text().trimmed() : QString();
    // With no output media in the field there is nothing to store, and the row keeps what it has.
    if (ov.isEmpty())
        return;
    // The field still shows the name the window filled in for this row, or the
    // row's own default name put back into it.
    const auto same = [&ov](const std::optional<QString> &text) {
        return text &&
               QDir::fromNativeSeparators(text->trimmed()) == QDir::fromNativeSeparators(ov);
    };
    const auto job = _batch_job_from_payload(item->data(Qt::UserRole));
    const bool default_outputs = _batch_item_outputs_are_default(item);
    // When chosen is set, this test is skipped and the text is stored as the user's own, even if
    // it equals the automatic name.
    if (!chosen &&
        (same(s._last_auto_out_video) || (default_outputs && job && same(job->out_video)))) {
        // A name shown, not chosen: the row keeps no name of its own, so its output follows
        // the same numbering whether it was ever clicked or not. A typed name given up for
        // the shown one goes.
        if (job && job->out_video && !default_outputs)
            _set_batch_item_outputs(item, QString(), QString(), true);
        return;
    }
    _set_batch_item_outputs(item, ov, os, false);
}

void BatchList::_apply_batch_item_output_fields(QListWidgetItem *item)
{
    WindowState &s = w_.state();
    QListWidget *list = w_.ui().list_batches;
    // A posted call may arrive after the selection has moved on, and it must not fill the fields
    // with the older row's names. During a batch export the exported row need not be the selected
    // one, so the test is skipped.
    if (item && !s._batch_export_active && (!list || list->currentItem() != item))
        return;
    // Ownership is recorded before the names are worked out, so it holds even if the fields are
    // then left as they are. A null item just clears it.
    s._batch_output_item = item;
    if (!item)
        return;
    const auto job = _batch_job_from_payload(item->data(Qt::UserRole));
    if (!job)
        return;
    QString media, sub;
    if (!s._batch_export_active && (!job->out_video || _batch_item_outputs_are_default(item))) {
        // No name the user typed: the field shows the one the batch will give the row.
        const auto planned = w_.intake()._batch_row_default_outputs(job->video);
        if (!planned)
            return;
        std::tie(media, sub) = *planned;
        // These are remembered so that a later capture recognises the names as shown by the window
        // and does not store them as typed ones.
        s._last_auto_out_video = media;
        s._last_auto_out_srt = sub;
    } else {
        // Reached during a batch export for a row without an output name; the fields keep their
        // present text.
        if (!job->out_video)
            return;
        media = QDir::toNativeSeparators(*job->out_video);
        // A row with its own media output but no subtitle output gets one derived from the media
        // name.
        sub = job->out_srt
                  ? QDir::toNativeSeparators(*job->out_srt)
                  : QDir::toNativeSeparators(
                        MediaIntake::_derived_srt_output_from_media_output(*job->out_video));
    }
    if (QLineEdit *e = w_.ui().in_out_video) {
        // Signals are blocked so that handlers do not mistake the new text for typing.
        const QSignalBlocker block(e);
        e->setText(media);
        e->setToolTip(media);
    }
    if (QLineEdit *e = w_.ui().in_out_srt) {
        const QSignalBlocker block(e);
        e->setText(sub);
        e->setToolTip(sub);
    }
}

void BatchList::_index_batch_item(QListWidgetItem *item)
{
    if (!item)
        return;
    // If two rows have the same key, the one indexed last takes the entry.
    if (const auto key = _batch_item_key_from_payload(item->data(Qt::UserRole)))
        w_.state()._batch_item_index[*key] = item;
}

void BatchList::_deindex_batch_item(QListWidgetItem *item)
{
    if (!item)
        return;
    const auto key = _batch_item_key_from_payload(item->data(Qt::UserRole));
    if (!key)
        return;
    auto &index = w_.state()._batch_item_index;
    const auto it = index.find(*key);
    // The entry may by now belong to another row with the same key, and then it has to stay.
    if (it != index.end() && it->second == item)
        index.erase(it);
}

std::tuple<QStringList, QStringList, QStringList>
BatchList::_split_supported_paths(const QStringList &paths)
{
    QStringList media, subs, unsupported;
    for (const QString &p : paths) {
        if (p.isNull())
            continue;
        // Subtitles are tested first, so a path that both tests accept is sorted as a subtitle.
        // Order and duplicates are kept within each group.
        if (MediaIntake::_is_subtitle(p))
            subs.append(p);
        else if (MediaIntake::_is_media(p))
            media.append(p);
        else
            unsupported.append(p);
    }
    return {media, subs, unsupported};
}

QListWidgetItem *BatchList::_find_batch_item(const QString &video, const QString &srt,
                                             std::optional<int> audio_track_index)
{
    QListWidget *list = w_.ui().list_batches;
    if (!list)
        return nullptr;
    // The 0 is only a filler for the track; the two path keys are what is used.
    const auto [media_key, srt_key, unused] = _batch_item_key(video, srt, 0);
    Q_UNUSED(unused);
    auto &index = w_.state()._batch_item_index;
    if (audio_track_index) {
        const BatchRowKey key{media_key, srt_key, *audio_track_index};
        const auto it = index.find(key);
        if (it != index.end()) {
            // An entry can outlast its row. Such a stale one is dropped and the search goes on
            // through the list, so a retired row is not returned.
            if (_is_live_batch_item(it->second))
                return it->second;
            index.erase(it);
        }
    }
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem *item = list->item(i);
        const auto key = _batch_item_key_from_payload(item->data(Qt::UserRole));
        if (!key || std::get<0>(*key) != media_key || std::get<1>(*key) != srt_key)
            continue;
        // Without a wanted track the first row with this media and subtitle is taken, whatever its
        // track.
        if (!audio_track_index)
            return item;
        if (std::get<2>(*key) == *audio_track_index) {
            // A row found by scanning is put into the index, so the next lookup is direct. With
            // rows for tracks 0 and 2 and 2 wanted, the first is passed over, and the second is
            // indexed and returned.
            index[BatchRowKey{media_key, srt_key, *audio_track_index}] = item;
            return item;
        }
    }
    return nullptr;
}

} // namespace purlo
