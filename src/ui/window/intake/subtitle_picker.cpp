// The subtitle picker, its cache keyed by the freshness of the media and its
// sidecars, the user's choice from it and the best embedded track.

#include "ui/window/intake/media_intake.h"

#include "runtime/file_system.h"
#include "subtitles/embedded_subtitle_extract.h"
#include "subtitles/embedded_subtitle_streams.h"
#include "subtitles/sidecar_subtitles.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStatusBar>

#include <array>
#include <limits>

namespace purlo {

namespace {

// "<key>|<mtime ns>|<size>" of one file, or its key alone when it cannot be stat'ed.
QString file_fields(const QString &path, PathRule rule, bool *stat_ok = nullptr)
{
    QString key;
    try {
        key = MediaIntake::_normalized_path_for_compare(path, rule);
    } catch (...) {
        key = _path_identity_key(path, rule);
    }
    // An empty path is not stat'ed and counts as a file without status.
    const std::optional<FileStatus> st = path.isEmpty() ? std::nullopt : file_status(path);
    if (stat_ok)
        *stat_ok = st.has_value();
    if (!st)
        return key;
    // Time and size are part of the text, so an edited file yields different fields even though
    // its path key is the same.
    return key + u'|' + QString::number(st->modified.total_ns()) + u'|' + QString::number(st->size);
}

// Requires a real string with visible text, so a missing entry, a number or a blank is not taken
// for a path.
bool is_path_value(const QVariant &value)
{
    return value.typeId() == QMetaType::QString && !value.toString().trimmed().isEmpty();
}

// Missing, null and unreadable values all give the fallback, which lets each caller decide how
// such an entry ranks.
long long as_int(const QVariant &value, long long fallback)
{
    if (!value.isValid() || value.isNull())
        return fallback;
    if (const auto parsed = _loose_whole_number(value))
        return *parsed;
    return fallback;
}

} // namespace

// Joins the media's fields and those of its sidecars, as "media|first;second" or
// "media|no-sidecars". Adding, removing or editing a sidecar changes the key, so a record stored
// before is no longer found. A failed sidecar search counts as having none.
QString MediaIntake::_subtitle_picker_cache_key(const QString &video, PathRule rule)
{
    bool media_ok = false;
    const QString media = file_fields(video, rule, &media_ok);
    QString sidecars;
    try {
        QStringList parts;
        for (const QString &sidecar : _matching_subtitles_for_video_path(video))
            parts.append(file_fields(sidecar, rule));
        sidecars = parts.isEmpty() ? QStringLiteral("no-sidecars") : parts.join(u';');
    } catch (...) {
        sidecars = QStringLiteral("no-sidecars");
    }
    return media + u'|' + sidecars;
}

// Stores the scan's results under the key of the files as they are at this moment. Entries of the
// wrong type and blank paths are dropped. A failure is swallowed because the cache is optional:
// without a record the picker lists the sidecars and starts a scan.
void MediaIntake::_store_prefetched_subtitle_picker_data(const QString &video,
                                                         const QStringList &external_candidates,
                                                         const QVariantList &embedded_items)
{
    try {
        QVariantList external;
        for (const QString &candidate : external_candidates)
            if (!candidate.trimmed().isEmpty())
                external.append(candidate);
        QVariantList embedded;
        for (const QVariant &item : embedded_items)
            if (item.typeId() == QMetaType::QVariantMap)
                embedded.append(QVariantMap(item.toMap()));
        QVariantMap record;
        record.insert(QStringLiteral("external_candidates"), external);
        record.insert(QStringLiteral("embedded_items"), embedded);
        w_.state()._prefetched_subtitle_picker_data.insert(_subtitle_picker_cache_key(video),
                                                           record);
    } catch (...) {
    }
}

// Builds the key from the disk again at each call, so a record is found only while the media and
// its sidecars are unchanged. A miss and a failure both give nullopt.
std::optional<QVariantMap> MediaIntake::_peek_prefetched_subtitle_picker_data(const QString &video)
{
    try {
        const auto &cache = w_.state()._prefetched_subtitle_picker_data;
        const auto it = cache.constFind(_subtitle_picker_cache_key(video));
        if (it == cache.constEnd())
            return std::nullopt;
        return *it;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QVariantMap> MediaIntake::_take_prefetched_subtitle_picker_data(const QString &video)
{
    // The record stays cached: every later lookup for unchanged files finds it again.
    return _peek_prefetched_subtitle_picker_data(video);
}

QStringList MediaIntake::_matching_subtitles_for_video(const QString &video)
{
    return _matching_subtitles_for_video_path(video);
}

// Picks the selectable track with the lowest rank. Arrays compare from the left, so a later field
// counts only when all earlier ones tie. With equal codec ranks, a default French track 3 (0, 1,
// 0, 3) beats a non-default English track 2 (1, 0, 0, 2), as 0 < 1 settles it at the first of
// these fields.
std::optional<QString>
MediaIntake::_best_embedded_subtitle_path_from_picker_items(const QVariantList &items)
{
    using Rank = std::array<long long, 5>;
    std::optional<Rank> best_rank;
    QString best_path;
    for (const QVariant &value : items) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap item = value.toMap();
        if (!item.value(QStringLiteral("selectable")).toBool())
            continue;
        const QVariant path = item.value(QStringLiteral("path"));
        if (!is_path_value(path))
            continue;
        const QString lang = item.value(QStringLiteral("language")).toString().trimmed().toLower();
        // In order: codec preference, default tracks first, English first, forced tracks last,
        // then the lower stream index. A track without an index gets 9999 and so sorts behind
        // lower-numbered ones.
        const Rank rank{
            _subtitle_codec_preference_rank(
                item.value(QStringLiteral("codec_name")).toString().trimmed().toLower()),
            as_int(item.value(QStringLiteral("default")), 0) != 0 ? 0 : 1,
            (lang == u"en" || lang == u"eng" || lang == u"english") ? 0 : 1,
            as_int(item.value(QStringLiteral("forced")), 0) != 0 ? 1 : 0,
            as_int(item.value(QStringLiteral("stream_index")), 9999),
        };
        // The strict comparison keeps the earlier item when two ranks are equal.
        if (!best_rank || rank < *best_rank) {
            best_rank = rank;
            best_path = path.toString();
        }
    }
    // Only the winner is checked on disk; if its file is gone the result is nullopt, not the next
    // best track.
    if (!best_rank || !QFileInfo::exists(best_path))
        return std::nullopt;
    return best_path;
}

void MediaIntake::_clear_subtitle_picker()
{
    QComboBox *pick = w_.ui().in_subtitle_pick;
    if (!pick)
        return;
    {
        // Emptying the combo changes its index, and without the blocker that signal could be
        // handled as a pick by the user.
        const QSignalBlocker blocker(pick);
        pick->clear();
        pick->hide();
    }
    w_.state()._subtitle_selector_for_video.reset();
}

// Rebuilds the picker and returns the paths usable as subtitles: the sidecars, then the selectable
// embedded tracks. The picker may show more than that, since embedded tracks that cannot be
// selected are listed as well.
QStringList
MediaIntake::_refresh_subtitle_picker_for_video(const std::optional<QString> &video,
                                                const std::optional<QString> &selected_path)
{
    QComboBox *pick = w_.ui().in_subtitle_pick;
    if (!pick)
        return {};
    if (!video || video->isEmpty()) {
        _clear_subtitle_picker();
        return {};
    }
    QStringList sidecars;
    QVariantList embedded;
    // With a record both kinds are known at once. Without one the sidecars are looked up here and
    // the scan is started for the embedded tracks, which are therefore absent from this filling.
    if (const auto record = _take_prefetched_subtitle_picker_data(*video)) {
        for (const QVariant &c : record->value(QStringLiteral("external_candidates")).toList())
            if (is_path_value(c))
                sidecars.append(c.toString());
        for (const QVariant &item : record->value(QStringLiteral("embedded_items")).toList())
            if (item.typeId() == QMetaType::QVariantMap)
                embedded.append(item);
    } else {
        sidecars = _matching_subtitles_for_video(*video);
        w_.loading()._start_subtitle_picker_scan(*video);
    }
    QStringList candidates = sidecars;
    for (const QVariant &value : embedded) {
        const QVariantMap item = value.toMap();
        const QVariant path = item.value(QStringLiteral("path"));
        if (item.value(QStringLiteral("selectable")).toBool() && is_path_value(path))
            candidates.append(path.toString());
    }
    // Ties the entries to this video. _on_subtitle_pick_changed ignores picks while this differs
    // from the current video path.
    w_.state()._subtitle_selector_for_video = *video;

    // Lives until the method returns, so the final setCurrentIndex is silent too and a refill does
    // not load a subtitle by itself.
    const QSignalBlocker blocker(pick);
    pick->clear();
    for (const QString &sidecar : sidecars)
        pick->addItem(QFileInfo(sidecar).fileName(), sidecar);
    for (const QVariant &value : embedded) {
        const QVariantMap item = value.toMap();
        QString label = item.value(QStringLiteral("label")).toString();
        if (label.isEmpty())
            label = QStringLiteral("Embedded subtitle");
        // The data is not always a path: it can start with "embedded-unsupported:" or
        // "embedded-failed:", which _on_subtitle_pick_changed answers with a message.
        pick->addItem(label, item.value(QStringLiteral("data")).toString());
    }
    // A single entry offers no choice, so the picker stays hidden, though that entry still becomes
    // the current one.
    pick->setVisible(pick->count() >= 2);
    // The first entry is the default, and -1 marks an empty picker. The wanted path must equal an
    // entry's data exactly; if none does, the first entry stays selected.
    int current = pick->count() > 0 ? 0 : -1;
    if (selected_path) {
        for (int i = 0; i < pick->count(); ++i) {
            if (pick->itemData(i).toString() == *selected_path) {
                current = i;
                break;
            }
        }
    }
    if (current >= 0)
        pick->setCurrentIndex(current);
    return candidates;
}

// The source path, when set, takes precedence over srt_path. Paths are compared resolved, or as
// plain text if resolving throws; with no subtitle in use the answer is false.
bool MediaIntake::_is_subtitle_in_use(const QString &candidate) const
{
    const WindowState &s = w_.state();
    const std::optional<QString> in_use = s._srt_source_path ? s._srt_source_path : s.srt_path;
    if (!in_use || in_use->isEmpty())
        return false;
    try {
        return _resolve_path(candidate) == _resolve_path(*in_use);
    } catch (...) {
        return candidate == *in_use;
    }
}

void MediaIntake::_on_subtitle_pick_changed()
{
    WindowState &s = w_.state();
    QComboBox *pick = w_.ui().in_subtitle_pick;
    // Leaves changes alone that come during an update, without a video, or while the entries still
    // belong to another video.
    if (!pick || s._subtitle_selector_updating || !s.video_path || s.video_path->isEmpty() ||
        s._subtitle_selector_for_video != s.video_path)
        return;
    const QString raw = pick->currentData().toString().trimmed();
    if (raw.isEmpty())
        return;
    // Both markers have to be caught before the code below, which treats the data as a path to
    // load.
    if (raw.startsWith(QStringLiteral("embedded-unsupported:"))) {
        w_.statusBar()->showMessage(QStringLiteral("This embedded subtitle track is image-based "
                                                   "and cannot be used as text subtitles."),
                                    3500);
        return;
    }
    if (raw.startsWith(QStringLiteral("embedded-failed:"))) {
        w_.statusBar()->showMessage(
            QStringLiteral(
                "This embedded subtitle track could not be extracted. Try another track."),
            3500);
        return;
    }
    // Choosing the subtitle already in use must not load it again or rewrite the batch row.
    if (_is_subtitle_in_use(raw))
        return;
    if (_is_purlo_embedded_extracted_subtitle(raw))
        w_.statusBar()->showMessage(QStringLiteral("Loading selected embedded subtitle track..."),
                                    2000);
    w_.batchList()._update_current_batch_item_subtitle(raw);
    load_srt(raw, true);
}

} // namespace purlo
