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

} // namespace purlo
