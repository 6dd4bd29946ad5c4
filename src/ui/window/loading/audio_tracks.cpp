/*
 * Fills the audio track combo from the probed streams, remembers the chosen track for each video
 * and passes the choice to the preview player. A refill runs with signals blocked and picks its
 * entry from the batch state or the remembered choice, while a change by the user is written to
 * that memory and to the matching batch row. Both end by applying the track to the player, except
 * when a refill finds no streams to list. Two numbers must be kept apart: the stream index, held
 * as item data and in batch payloads, and the position in the combo, which the player uses.
 */
#include "ui/window/loading/media_loading.h"

#include "media/ffprobe_cache.h"
#include "media/tool_bindings.h"
#include "services/app_log.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/intake/media_intake.h"
#include "ui/window/main_window.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStatusBar>

#include <exception>

namespace purlo {

namespace {

// Item data or payload entries as a whole number: 0 when empty or unreadable.
int as_track(const QVariant &value, bool *ok = nullptr)
{
    // The flag tells a real 0 from an empty or unreadable value, as both return 0.
    bool converted = false;
    const int n = value.isValid() && !value.isNull() ? value.toInt(&converted) : 0;
    if (ok)
        *ok = converted;
    return converted ? n : 0;
}

QVariantList payload_of(QListWidgetItem *item)
{
    if (!item)
        return {};
    const QVariant data = item->data(Qt::UserRole);
    // Strings are ruled out by type, so a row holding plain text is not read as a payload.
    if (data.canConvert<QVariantList>() && data.typeId() != QMetaType::QString)
        return data.toList();
    return {};
}

// If normalizing throws, the key is the path in lower case with backslashes, so the comparisons
// below still have something to work with.
QString media_key_or_fallback(const QString &path)
{
    try {
        return MediaIntake::_normalized_path_for_compare(path);
    } catch (...) {
        QString key = path.toLower();
        key.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return key;
    }
}

} // namespace

void MediaLoading::_refresh_audio_track_options()
{
    WindowState &s = w_.state();
    QComboBox *box = w_.ui().in_audio_track;
    if (!box)
        return;
    // Refilled silently, so the user's earlier choice (explicit map, batch
    // row) is still there when the rules below read it.
    {
        const QSignalBlocker blocker(box);
        box->clear();
        s._audio_tracks.clear();
        s._selected_audio_track_index = 0;

        const auto tools = _preferred_ffmpeg_tools();
        // This return and the one for no streams leave the whole method, so the player is not
        // touched and a pending batch track stays stored for a later refill.
        if (!s.video_path || s.video_path->isEmpty() || !tools.second) {
            box->addItem(QStringLiteral("Track 0 (default)"), 0);
            return;
        }
        QVariantList streams;
        try {
            streams = ffprobe_audio_streams(*s.video_path);
        } catch (const std::exception &e) {
            log_exception(e);
            streams.clear();
        }
        s._audio_tracks = streams;
        if (streams.isEmpty()) {
            box->addItem(QStringLiteral("No audio track"), 0);
            return;
        }
        for (int i = 0; i < streams.size(); ++i) {
            const QVariantMap rec = streams.at(i).toMap();
            bool ok = false;
            // A stream without a readable index takes its place in the list instead. Indexes need
            // not start at 0: two streams with indexes 1 and 2 sit at positions 0 and 1.
            int index = rec.value(QStringLiteral("index")).toInt(&ok);
            if (!rec.contains(QStringLiteral("index")) || !ok)
                index = i;
            QString language = rec.value(QStringLiteral("language")).toString();
            if (language.isEmpty())
                language = QStringLiteral("und");
            QString codec = rec.value(QStringLiteral("codec_name")).toString();
            if (codec.isEmpty())
                codec = QStringLiteral("audio");
            const QString title = rec.value(QStringLiteral("title")).toString().trimmed();
            QString text = QStringLiteral("Track %1 (%2, %3)").arg(index).arg(language, codec);
            if (!title.isEmpty())
                text += QStringLiteral(" - ") + title;
            box->addItem(text, index);
        }

        // The preferred index.
        std::optional<int> preferred;
        const QString media_key = media_key_or_fallback(*s.video_path);
        QListWidget *batches = w_.ui().list_batches;
        const bool has_rows = batches && batches->count() > 0;
        // The sources are tried in order: the running job's track, the pending track of a batch
        // row, then the current row's payload. The first branch whose condition holds is the only
        // one tried, even if it sets nothing; the remembered choice below then fills in.
        if (s._batch_export_active && s._active_batch_job_audio_track_index) {
            preferred = *s._active_batch_job_audio_track_index;
        } else if (!s._batch_export_active && has_rows && s._pending_batch_ui_audio_track_index) {
            const QString pending_for =
                s._pending_batch_ui_audio_track_for.value_or(QString()).trimmed();
            // A pending track without a video applies to whatever is loaded; one for another video
            // is passed over.
            if (pending_for.isEmpty() || pending_for == media_key)
                preferred = *s._pending_batch_ui_audio_track_index;
        } else if (has_rows) {
            const QVariantList payload = payload_of(batches->currentItem());
            if (payload.size() >= 2) {
                bool matches = false;
                try {
                    matches = MediaIntake::_normalized_path_for_compare(payload.at(0).toString()) ==
                              media_key;
                } catch (...) {
                    matches = payload.at(0).toString() == *s.video_path;
                }
                // The payload holds media, subtitle, track, output video and output subtitle, in
                // that order. A row with only the first two means track 0.
                if (matches)
                    preferred = payload.size() >= 3 ? as_track(payload.at(2)) : 0;
            }
        }
        // With no batch rows and no running batch the preference stays empty, and the first entry
        // is selected.
        if (!preferred && (has_rows || s._batch_export_active))
            preferred = s._explicit_audio_track_by_video.value(*s.video_path, 0);

        // The preference is a stream index and has to be searched for in the item data: with
        // indexes 1 and 2, a preferred 2 gives position 1. If it is not found, position 0 remains.
        int position = 0;
        if (preferred) {
            for (int i = 0; i < box->count(); ++i) {
                bool ok = false;
                const QVariant data = box->itemData(i);
                const int value = data.isNull() ? 0 : data.toInt(&ok);
                if ((data.isNull() || ok) && value == *preferred) {
                    position = i;
                    break;
                }
            }
        }
        box->setCurrentIndex(position);
        s._selected_audio_track_index = as_track(box->currentData());

        // A pending track is used up once its own video, or any video if none was named, has been
        // filled in. One for another video stays until that video is loaded.
        if (s._pending_batch_ui_audio_track_index) {
            const std::optional<QString> &pending_for = s._pending_batch_ui_audio_track_for;
            if (!pending_for || pending_for->isEmpty() || *pending_for == media_key) {
                s._pending_batch_ui_audio_track_index.reset();
                s._pending_batch_ui_audio_track_for.reset();
            }
        }
    }
    _apply_selected_audio_track_to_player_preview();
    // A running batch keeps its own status line.
    if (s._audio_tracks.size() > 1 && !s._multi_audio_track_processing_supported &&
        !s._batch_export_active)
        _show_load_notice(
            QStringLiteral("Multiple audio tracks detected. Current pipeline processes one "
                           "selected track per export."),
            5000);
}

// Stores the choice for this video, so a later refill can restore it, and updates the current
// batch row when that row shows the same video and subtitle.
void MediaLoading::_on_audio_track_changed()
{
    WindowState &s = w_.state();
    QComboBox *box = w_.ui().in_audio_track;
    s._selected_audio_track_index = box ? as_track(box->currentData()) : 0;
    if (s.video_path && !s.video_path->isEmpty()) {
        const int track = s._selected_audio_track_index;
        s._explicit_audio_track_by_video.insert(*s.video_path, track);
        QListWidget *batches = w_.ui().list_batches;
        QListWidgetItem *row = batches && batches->count() > 0 ? batches->currentItem() : nullptr;
        const QVariantList payload = payload_of(row);
        if (row && payload.size() >= 2) {
            const QString media_text = payload.at(0).toString();
            const QString srt_text = payload.at(1).toString();
            const int row_track = payload.size() >= 3 ? as_track(payload.at(2)) : 0;
            const std::optional<QString> current_srt =
                s._srt_source_path ? s._srt_source_path : s.srt_path;
            // The texts must be equal as written, without normalizing. With no subtitle loaded,
            // the video alone decides. An unchanged track skips the rewrite.
            if (media_text == *s.video_path && (!current_srt || srt_text == *current_srt) &&
                row_track != track) {
                const QString out_video =
                    payload.size() >= 4 ? payload.at(3).toString().trimmed() : QString();
                const QString out_srt =
                    payload.size() >= 5 ? payload.at(4).toString().trimmed() : QString();
                // The row leaves the index before its payload changes and returns afterwards, so
                // the index is not left with an entry made from the old payload.
                w_.batchList()._deindex_batch_item(row);
                // Writes all five entries even if the old payload was shorter; missing outputs
                // become empty strings.
                row->setData(Qt::UserRole,
                             QVariantList{media_text, srt_text, track, out_video, out_srt});
                row->setToolTip(BatchList::_batch_item_tooltip(media_text, srt_text, track,
                                                               out_video, out_srt));
                w_.batchList()._index_batch_item(row);
            }
        }
    }
    _apply_selected_audio_track_to_player_preview();
}

// Uses the combo's position and not the stream index, because the player numbers its tracks from
// 0. With indexes 1 and 2, choosing stream 2 activates track 1.
void MediaLoading::_apply_selected_audio_track_to_player_preview()
{
    WindowState &s = w_.state();
    PreviewPlayer *player = s.player;
    if (!s.video_path || s.video_path->isEmpty() || !player) {
        s._pending_preview_audio_track_apply = false;
        return;
    }
    int position = w_.ui().in_audio_track ? w_.ui().in_audio_track->currentIndex() : 0;
    // An empty combo reports -1, which is treated as the first track here.
    if (position < 0)
        position = 0;
    const QList<QMediaMetaData> tracks = player->audioTracks();
    // The player lists no tracks at this point, so the flag records that the choice still has to
    // be applied.
    if (tracks.isEmpty()) {
        s._pending_preview_audio_track_apply = true;
        return;
    }
    // The player may list fewer tracks than the probe did: position 3 with two tracks becomes 1,
    // the last one.
    if (position >= tracks.size())
        position = std::max<int>(0, tracks.size() - 1);
    try {
        player->setActiveAudioTrack(position);
        s._pending_preview_audio_track_apply = false;
    } catch (...) {
        s._pending_preview_audio_track_apply = true;
    }
}

} // namespace purlo
