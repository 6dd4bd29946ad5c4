// The single-mode media and subtitle lists: the extension tests, adding a
// file once by its media key, mixed selections and the double-click loads.

#include "ui/window/intake/media_intake.h"

#include "model/processing_defaults.h"
#include "ui/window/batch/batch_list.h"
#include "ui/window/loading/media_loading.h"
#include "ui/window/main_window.h"

#include <QFileInfo>
#include <QListWidget>

namespace purlo {

namespace {

// If normalizing throws, the key is the text with backslashes and in lower case: "C:/A.srt"
// becomes "c:\a.srt". One bad row therefore does not end the search in find_row.
QString row_key(const QString &stored)
{
    try {
        return MediaIntake::_normalized_path_for_compare(stored);
    } catch (...) {
        QString text = stored;
        text.replace(u'/', u'\\');
        return text.toLower();
    }
}

// Compares keys instead of texts, so two spellings with the same key are one entry. Returns the
// first match, or -1 for a null list or no match; rows without a stored path are skipped.
int find_row(QListWidget *lst, const QString &path)
{
    if (!lst)
        return -1;
    const QString target = MediaIntake::_normalized_path_for_compare(path);
    for (int row = 0; row < lst->count(); ++row) {
        const QString stored = lst->item(row)->data(Qt::UserRole).toString();
        if (stored.isEmpty())
            continue;
        if (row_key(stored) == target)
            return row;
    }
    return -1;
}

// The path must also go into UserRole, because find_row and the load slots read it from there and
// not from the row's text. The list takes ownership of the item.
void append_row(QListWidget *lst, const QString &path)
{
    auto *item = new QListWidgetItem(path);
    item->setData(Qt::UserRole, path);
    lst->addItem(item);
}

} // namespace

// The suffix carries its dot and is lowered first, so "A.MP4" is looked up as ".mp4". A name
// without a suffix is looked up as "".
bool MediaIntake::_is_media(const QString &path)
{
    return SUPPORTED_MEDIA_EXTS.contains(_path_suffix_text(path).toLower());
}

bool MediaIntake::_is_subtitle(const QString &path)
{
    return SUPPORTED_SUB_EXTS.contains(_path_suffix_text(path).toLower());
}

bool MediaIntake::_list_contains(QListWidget *lst, const QString &path)
{
    return find_row(lst, path) >= 0;
}

void MediaIntake::_select_in_list(QListWidget *lst, const QString &path)
{
    const int row = find_row(lst, path);
    if (row >= 0)
        lst->setCurrentRow(row);
}

// A file already listed gets no second row but is still loaded when load_now is set. A missing
// file or one with another suffix is dropped silently.
void MediaIntake::add_video_file(const QString &path, bool load_now)
{
    QListWidget *lst = w_.ui().list_videos;
    if (!lst || !QFileInfo::exists(path) || !_is_media(path))
        return;
    if (!_list_contains(lst, path))
        append_row(lst, path);
    if (load_now)
        w_.loading()._schedule_load(path);
}

// Unlike add_video_file, this does not test the suffix; _add_mixed_files has sorted its paths
// before it calls here.
void MediaIntake::add_srt_file(const QString &path, bool load_now)
{
    QListWidget *lst = w_.ui().list_srts;
    if (!lst || !QFileInfo::exists(path))
        return;
    if (!_list_contains(lst, path))
        append_row(lst, path);
    if (load_now)
        load_srt(path, true);
}

void MediaIntake::_add_mixed_files(const QStringList &paths)
{
    const auto [media, subs, unsupported] = w_.batchList()._split_supported_paths(paths);
    const auto warn_unsupported = [&] {
        if (!unsupported.isEmpty())
            w_.dialogs().warning(&w_, QStringLiteral("Unsupported files"),
                                 QStringLiteral("Unsupported file(s) were skipped:\n\n") +
                                     unsupported.join(u'\n'));
    };
    if (media.isEmpty() && subs.isEmpty()) {
        warn_unsupported();
        return;
    }
    // Nothing in the lists or the state has been changed by this method yet, so a refusal can
    // simply return.
    if (!w_.batchList()._ensure_single_mode_ready(
            QStringLiteral("Open media/subtitles cancelled.")))
        return;
    warn_unsupported();
    // The source-folder choice belongs to an earlier video, so opening new media drops it.
    if (!media.isEmpty())
        w_.state()._source_folder_output_video_key.reset();
    // With a media load scheduled too, the first subtitle belongs to that
    // media and comes with its load; loading it now would pin it on the
    // media current before and be dropped by the switch.
    if (!media.isEmpty() && !subs.isEmpty() && QFileInfo::exists(media.first()) &&
        QFileInfo::exists(subs.first()))
        w_.state()._explicit_srt_by_video.insert(media.first(), subs.first());
    // Only the first file of a kind is loaded, the others are just listed. With media a and b and
    // subtitle s, a is scheduled, b and s are only listed, and s waits in the map under a.
    const bool media_scheduled = !media.isEmpty() && QFileInfo::exists(media.first());
    for (qsizetype i = 0; i < media.size(); ++i)
        add_video_file(media.at(i), i == 0);
    for (qsizetype i = 0; i < subs.size(); ++i)
        add_srt_file(subs.at(i), i == 0 && !media_scheduled);
}

void MediaIntake::_load_selected_video_item(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString path = item->data(Qt::UserRole).toString();
    if (!path.isEmpty())
        w_.loading()._schedule_load(path);
}

void MediaIntake::_load_selected_srt_item(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString path = item->data(Qt::UserRole).toString();
    if (!path.isEmpty())
        load_srt(path, true);
}

} // namespace purlo
