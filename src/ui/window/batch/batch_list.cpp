#include "ui/window/batch/batch_list.h"

#include "ui/window/main_window.h"

namespace purlo {

BatchList::BatchList(MainWindow &w) : QObject(&w), w_(w) {}

void BatchList::add_batch_pair() {}

void BatchList::add_batch_folder() {}

void BatchList::remove_selected_batch() {}

void BatchList::_move_batch_selection(int) {}

void BatchList::_update_batch_nav_buttons() {}

void BatchList::_load_selected_batch_item(QListWidgetItem *) {}

void BatchList::_ensure_status_not_blank(const QString &) {}

void BatchList::_stop_folder_scan_thread(bool) {}

// Minimal until this feature is built.
bool BatchList::_is_load_in_progress()
{
    const WindowState &s = w_.state();
    return s._loading_media || s._loading_probe || s._loading_keyframes || s._loading_srt ||
           s._loading_subtitle_picker;
}

void BatchList::_execute_batch_switch(const BatchJob &) {}

QListWidgetItem *BatchList::_find_batch_item(const QString &, const QString &, int)
{
    return nullptr;
}

void BatchList::_index_batch_item(QListWidgetItem *) {}

void BatchList::_deindex_batch_item(QListWidgetItem *) {}

QString BatchList::_batch_item_tooltip(const QString &, const QString &, int, const QString &,
                                       const QString &)
{
    return {};
}

} // namespace purlo
