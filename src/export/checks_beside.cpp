#include "export/checks_beside.h"

namespace purlo {

std::counting_semaphore<> &_check_slots()
{
    // Decode checks are short and mostly start-up: a few at once keep the
    // machine's other work going.
    static std::counting_semaphore<> free_slots(4);
    return free_slots;
}

} // namespace purlo
