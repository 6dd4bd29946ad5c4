#include "app/entry.h"
#include "app/module_startup.h"
#include "runtime/dll_folders.h"
#include "runtime/process_end.h"

#include <exception>

// The process start: the module start-up with no Qt application object,
// then the application entry. An error escaping either reaches the hook and
// ends the process with 1, the exit hooks still running. The end itself is
// runtime/process_end.h's, so no thread that was just finishing holds it up.
int main(int argc, char **argv)
{
    // Before anything loads a DLL by name: not from the working folder or PATH.
    purlo::_use_default_dll_directories();
    int code = 1;
    try {
        purlo::_run_module_startup();
        code = purlo::main(argc, argv);
    } catch (...) {
        purlo::_excepthook(std::current_exception());
    }
    purlo::_end_process(code);
}
