#include "export/checks_beside.h"

#include <QThread>

#include <algorithm>

namespace purlo {

std::counting_semaphore<> &_check_slots()
{
    // Decode checks are short and mostly start-up: about one per core, with
    // a quarter of the cores left for the machine's other work.
    static std::counting_semaphore<> free_slots(std::max(4, QThread::idealThreadCount() * 3 / 4));
    return free_slots;
}

} // namespace purlo
