#include "helper_run.h"

#include "runtime/dll_folders.h"
#include "runtime/process_end.h"
#include "runtime/regex_jit.h"

#include <QString>
#include <QStringList>

#ifdef Q_OS_WIN
#include <QCoreApplication>
#endif

int main(int argc, char **argv)
{
    // Before anything loads a DLL by name: not from the working folder or PATH.
    purlo::_use_default_dll_directories();
    purlo::_keep_regex_jit_off_where_thread_exit_faults();
    int code = 0;
    {
#ifdef Q_OS_WIN
        // The wide command line, not the local 8-bit argv.
        QCoreApplication app(argc, argv);
        const QStringList args = QCoreApplication::arguments();
#else
        QStringList args;
        for (int i = 0; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
#endif
        code = purlo::helper::helper_main(args);
    }
    purlo::_end_process(code);
}
