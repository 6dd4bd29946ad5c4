/*
 * On Windows, deletes the user's Run value "Purlo" if its program resolves to the Purlo.exe in the
 * folder named by PURLO_TEST_BUILD_BIN.
 */
#include "build_autostart.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#endif

namespace purlo::test {

void remove_build_autostart_entry()
{
#ifdef Q_OS_WIN
    const QString bin = qEnvironmentVariable("PURLO_TEST_BUILD_BIN");
    if (bin.isEmpty())
        return;
    QSettings run(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\"
                                 "CurrentVersion\\Run"),
                  QSettings::NativeFormat);
    const QString started =
        QProcess::splitCommand(run.value(QStringLiteral("Purlo")).toString()).value(0);
    const QString ours =
        QFileInfo(QDir(bin).filePath(QStringLiteral("Purlo.exe"))).canonicalFilePath();
    // A canonical path is empty for a file that does not exist; without the check on ours, two
    // missing programs would compare as equal.
    if (started.isEmpty() || ours.isEmpty() ||
        QFileInfo(started).canonicalFilePath().compare(ours, Qt::CaseInsensitive) != 0)
        return;
    run.remove(QStringLiteral("Purlo"));
    run.sync();
#endif
}

} // namespace purlo::test
