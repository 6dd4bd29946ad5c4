#include "app/entry.h"
#include "app/module_startup.h"

#include <exception>

// The process start: the module start-up with no Qt application object,
// then the application entry. An error escaping either reaches the hook and
// ends the process with 1, the exit hooks still running.
int main(int argc, char **argv)
{
    try {
        purlo::_run_module_startup();
        return purlo::main(argc, argv);
    } catch (...) {
        purlo::_excepthook(std::current_exception());
        return 1;
    }
}
