// Source codecs, the encoder choice and the default output names.

#include "ui/window/intake/media_intake.h"

#include "media/ffprobe_cache.h"
#include "runtime/safe_names.h"
#include "services/app_log.h"
#include "services/settings.h"
#include "ui/window/batch/batch_export.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/main_window.h"
#include "ui/window/options/options_feature.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QRegularExpression>
#include <QSignalBlocker>

#include <algorithm>

namespace purlo {

namespace {

// Accepts "C:\x", "C:/x" and any text that starts with two backslashes. "C:x" fails, since the
// drive must be followed by a separator.
bool is_windows_absolute(const QString &text)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(text).hasMatch() || text.startsWith(QStringLiteral("\\\\"));
}

// The last path separator: '/', and on Windows '\\' too, as the batch list
// holds its paths there.
qsizetype last_separator(const QString &path)
{
#ifdef Q_OS_WIN
    return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
#else
    return path.lastIndexOf(u'/');
#endif
}

// The folder part of a path text ("" when it has none).
QString parent_text(const QString &path)
{
    const qsizetype slash = last_separator(path);
    if (slash < 0)
        return {};
    // A separator at index 0 means the file sits in the root. left(0) would give "", which reads
    // as having no folder, so the "/" itself is kept.
    if (slash == 0)
        return path.left(1);
    return path.left(slash);
}

QString join(const QString &folder, const QString &name)
{
    // A folder written with backslashes keeps that form.
    const qsizetype slash = last_separator(folder);
    // A folder that already ends in its separator, such as "C:\", goes to _join_path instead, so
    // no second backslash is added here. Off Windows last_separator finds only '/', so this branch
    // is never taken there.
    if (slash >= 0 && folder.at(slash) == u'\\' && slash != folder.size() - 1)
        return folder + u'\\' + name;
    return _join_path(folder, name);
}

} // namespace

// Returns the last suffix with its dot and its case kept, so callers that look it up lower it
// themselves. "a.tar.gz" gives ".gz"; ".profile" and "name." give "", because the dot is the first
// or the last character.
QString _path_suffix_text(const QString &path)
{
    // With no separator the search gives -1, and mid(0) keeps the whole text. Cutting the folders
    // off first stops the dot in "v1.2/clip" from being taken for a suffix.
    const QString name = path.mid(last_separator(path) + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot);
}

// The result is a key for comparing two paths, not a path to open, and both sides of a comparison
// need the same rule. When resolving throws or gives an empty text, the key is made from the path
// as written.
QString MediaIntake::_normalized_path_for_compare(const QString &path, PathRule rule)
{
    // A Windows drive path cannot be resolved here; its key is its own text's.
    if (rule == PathRule::Windows && is_windows_absolute(path))
        return _path_identity_key(path, rule);
    try {
        const QString resolved = _resolve_path(path);
        return _path_identity_key(resolved.isEmpty() ? path : resolved, rule);
    } catch (...) {
        return _path_identity_key(path, rule);
    }
}

// Maps a source codec name to an encoder name, ignoring case. An unknown or absent codec gives
// nullopt rather than a default, so callers can either leave the combo alone or pick their own
// fallback.
std::optional<QString> MediaIntake::_map_video_codec(const std::optional<QString> &codec)
{
    const QString c = codec.value_or(QString()).toLower();
    if (c == u"h264" || c == u"avc1")
        return QStringLiteral("libx264");
    if (c == u"hevc" || c == u"h265")
        return QStringLiteral("libx265");
    if (c == u"vp9")
        return QStringLiteral("libvpx-vp9");
    return std::nullopt;
}

std::optional<QString> MediaIntake::_map_audio_codec(const std::optional<QString> &codec)
{
    const QString c = codec.value_or(QString()).toLower();
    if (c == u"aac")
        return QStringLiteral("aac");
    if (c == u"mp3" || c == u"mp3float")
        return QStringLiteral("libmp3lame");
    if (c == u"opus")
        return QStringLiteral("libopus");
    return std::nullopt;
}

// The first entry whose data equals the value wins, and the selection stays as it was when none
// does. Signals are not blocked here, so a changed index reaches the slots connected to the combo.
void MediaIntake::_set_combo_by_data(QComboBox *combo, const QVariant &data)
{
    if (!combo)
        return;
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i) == data) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

// Preselects the encoders that match the source. A codec without a mapping leaves its combo
// untouched, and the _resolve methods then return whatever that combo holds.
void MediaIntake::_apply_source_codec_defaults()
{
    const WindowState &s = w_.state();
    if (const auto v = _map_video_codec(s.source_vcodec))
        _set_combo_by_data(w_.ui().in_vcodec, *v);
    if (const auto a = _map_audio_codec(s.source_acodec))
        _set_combo_by_data(w_.ui().in_acodec, *a);
}

// The combo's data comes first, then the mapping of the source codec, then libx264. With empty
// combo data, a "vp9" source gives "libvpx-vp9" and an "av1" source gives "libx264".
QString MediaIntake::_resolve_video_codec()
{
    if (QComboBox *box = w_.ui().in_vcodec) {
        const QString data = box->currentData().toString();
        if (!data.isEmpty())
            return data;
    }
    return _map_video_codec(w_.state().source_vcodec).value_or(QStringLiteral("libx264"));
}

// Same order as for video, ending in aac: with empty combo data, "opus" gives "libopus" and "flac"
// gives "aac".
QString MediaIntake::_resolve_audio_codec()
{
    if (QComboBox *box = w_.ui().in_acodec) {
        const QString data = box->currentData().toString();
        if (!data.isEmpty())
            return data;
    }
    return _map_audio_codec(w_.state().source_acodec).value_or(QStringLiteral("aac"));
}

// A codec already in the state is returned without a probe. An empty result means unknown: no
// video path, no ffprobe, no video stream or a probe that threw. The probed name is not written
// back to the state.
QString MediaIntake::_source_video_codec_lower()
{
    const WindowState &s = w_.state();
    const QString known = s.source_vcodec.value_or(QString()).trimmed().toLower();
    if (!known.isEmpty())
        return known;
    const QString video = s.video_path.value_or(QString());
    if (video.isEmpty() || !w_.seams().find_tool(QStringLiteral("ffprobe")))
        return {};
    try {
        if (!ffprobe_has_stream(video, QStringLiteral("v:0")))
            return {};
        return ffprobe_codec(video, QStringLiteral("v:0")).value_or(QString()).trimmed().toLower();
    } catch (...) {
        log_exception(std::current_exception());
        return {};
    }
}

// Expects the source's codec name, not an encoder name: "HEVC" gives true, while "libx265", "h264"
// and an absent codec give false.
bool MediaIntake::_smart_cut_uses_hybrid_mode_for_codec(const std::optional<QString> &codec)
{
    const QString c = codec.value_or(QString()).trimmed().toLower();
    return c == u"hevc" || c == u"h265" || c == u"vp9";
}

// The source-folder choice is stored as the key of one video, so it does not carry over to another
// one. Absent or empty values and failed comparisons count as not active.
bool MediaIntake::_source_folder_output_active_for(const std::optional<QString> &video_path)
{
    if (!video_path)
        return false;
    try {
        const QString key = w_.state()._source_folder_output_video_key.value_or(QString());
        return !key.isEmpty() && key == _normalized_path_for_compare(*video_path);
    } catch (...) {
        return false;
    }
}

// For "/v/clip.mkv" whose stem comes back as "clip", and with no other folder in force, the pair
// is "/v/clip_1.mkv" and "/v/clip_1.srt". The "_1" keeps the default media name apart from the
// source's own name in the same folder.
std::pair<QString, QString> MediaIntake::_default_output_names(const QString &video_path)
{
    const QString stem = _safe_stem_for_path(video_path, QStringLiteral("output_cut"));
    QString suffix = _path_suffix_text(video_path);
    if (suffix.isEmpty())
        suffix = w_.state()._audio_only_source ? QStringLiteral(".m4a") : QStringLiteral(".mp4");
    const QString base = stem + QStringLiteral("_1");
    const QVariantMap cfg = _load_config();
    QString folder = parent_text(video_path);
    // The source folder stays when it was chosen for this very video, even if the user has a
    // preferred output folder. Otherwise that preference replaces it.
    if (!_source_folder_output_active_for(video_path) &&
        w_.options()._has_user_output_dir_preference(cfg))
        folder = w_.options()._configured_output_dir(cfg);
    return {join(folder, base + suffix), join(folder, base + QStringLiteral(".srt"))};
}

// "/v/clip.mp4", "/v/clip.mp4/" and "/v/clip" all give "/v/clip.srt".
QString MediaIntake::_derived_srt_output_from_media_output(const QString &out_video)
{
    // A trailing "/" names the same file as the path without it.
    QString text = out_video;
    // The size test stops at one character, so a lone "/" is not cut down to nothing.
    while (text.size() > 1 && text.endsWith(u'/'))
        text.chop(1);
    const QString name = text.mid(text.lastIndexOf(u'/') + 1);
    if (name.isEmpty() || name == u"." || name == u"..") {
        if (out_video.isEmpty())
            return QStringLiteral("output_cut.srt");
        return out_video + QStringLiteral(".srt");
    }
    const QString suffix = _path_suffix_text(text);
    return text.left(text.size() - suffix.size()) + QStringLiteral(".srt");
}

// Replaces whatever the subtitle field holds each time the video field has text, so the subtitle
// name follows the video name. An empty video field changes nothing.
void MediaIntake::_sync_hidden_output_srt_from_video_output_text()
{
    QLineEdit *out_video = w_.ui().in_out_video;
    QLineEdit *out_srt = w_.ui().in_out_srt;
    if (!out_video || !out_srt)
        return;
    const QString text = out_video->text().trimmed();
    if (text.isEmpty())
        return;
    const QString derived = _derived_srt_output_from_media_output(text);
    {
        // Keeps textChanged from being emitted for this write, so slots connected to it do not run
        // for a derived name.
        const QSignalBlocker blocker(out_srt);
        out_srt->setText(derived);
    }
    out_video->setToolTip(text);
    out_srt->setToolTip(derived);
    w_.state()._last_auto_out_srt = derived;
}

std::optional<std::pair<QString, QString>>
MediaIntake::_batch_row_default_outputs(const QString &video_path)
{
    QListWidgetItem *row = w_.state()._batch_output_item;
    // The liveness test has to come before row->data() below, since the state holds only a bare
    // pointer to the row.
    if (!row || !w_.batchList()._is_live_batch_item(row))
        return std::nullopt;
    const auto job = BatchList::_batch_job_from_payload(row->data(Qt::UserRole));
    // A job with its own, non-default output keeps it out of this path; a job with no output set,
    // or with default ones, goes on to the planned names.
    if (!job || (job->out_video && !BatchList::_batch_item_outputs_are_default(row)))
        return std::nullopt;
    if (_normalized_path_for_compare(job->video) != _normalized_path_for_compare(video_path))
        return std::nullopt;
    const auto planned = w_.batchExport()._planned_outputs_for_item(row);
    if (!planned)
        return std::nullopt;
    return std::pair{QDir::toNativeSeparators(planned->first),
                     QDir::toNativeSeparators(planned->second)};
}

// Fills the output fields without overwriting a name the user typed. The argument of value_or is
// evaluated in either case, so _default_output_names runs even when a batch row supplies the
// names.
void MediaIntake::_apply_default_output_names(const QString &video_path)
{
    WindowState &s = w_.state();
    // A batch row's default is the name the batch will give it, clicked or not.
    const auto [media_name, srt_name] =
        _batch_row_default_outputs(video_path).value_or(_default_output_names(video_path));
    // The fields show paths in the system's own form.
    const QString media_default = QDir::toNativeSeparators(media_name);
    const QString srt_default = QDir::toNativeSeparators(srt_name);
    QLineEdit *out_video = w_.ui().in_out_video;
    QLineEdit *out_srt = w_.ui().in_out_srt;
    const QString current = out_video ? out_video->text().trimmed() : QString();
    const QString placeholder = QStringLiteral("output_cut.mp4");
    // The placeholder name counts in any folder and any case, so "/v/OUTPUT_CUT.mp4" is still
    // replaced.
    const bool is_placeholder = current.mid(last_separator(current) + 1).toLower() == placeholder;
    // Text equal to the last automatic name was not edited since, so it may follow the new video.
    // This works only while the stored value is exactly the text put into the field, in native
    // form.
    const bool was_auto = s._last_auto_out_video && !s._last_auto_out_video->isEmpty() &&
                          current == *s._last_auto_out_video;
    if (out_video && (current.isEmpty() || current == placeholder || is_placeholder || was_auto)) {
        out_video->setText(media_default);
        s._last_auto_out_video = media_default;
    }
    // Must run after the video field is settled, as the subtitle name is derived from the text
    // shown there, typed or automatic.
    _sync_hidden_output_srt_from_video_output_text();
    // Reached with an empty subtitle field only when the sync above had nothing to derive from,
    // for example when there is no video field.
    if (out_srt && out_srt->text().trimmed().isEmpty() && !srt_default.isEmpty()) {
        out_srt->setText(srt_default);
        s._last_auto_out_srt = srt_default;
    }
}

} // namespace purlo
