#include "runtime/exit_hooks.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    purlo::_register_runtime_exit_hooks();
    return 0;
}
