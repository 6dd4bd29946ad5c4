#include "system_powershell.h"

#ifdef Q_OS_WIN
#include "under_wine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace purlo::test {

namespace {

// An unreadable file reads as empty, so a missing target simply differs from the wanted bytes.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QString system_powershell_path()
{
    wchar_t system[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH + 1);
    // A buffer that is too small yields the needed size, which exceeds MAX_PATH.
    if (n == 0 || n > MAX_PATH)
        return {};
    return QString::fromWCharArray(system, int(n)) +
           QStringLiteral("\\WindowsPowerShell\\v1.0\\powershell.exe");
}

bool place_stand_in_powershell()
{
    if (!running_under_wine())
        return false;
    const QString stand_in =
        QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).filePath("stand-in-powershell/powershell.exe");
    const QString target = QDir::fromNativeSeparators(system_powershell_path());
    const QByteArray wanted = read_all(stand_in);
    if (target.isEmpty() || wanted.isEmpty())
        return false;
    if (read_all(target) == wanted)
        return true;
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    // Through a rename: tests running beside this one may be starting it.
    const QString made = target + "." + QString::number(QCoreApplication::applicationPid());
    // QFile::copy does not overwrite, so a leftover of that name would make it fail.
    QFile::remove(made);
    if (!QFile::copy(stand_in, made))
        return false;
    const std::wstring from = QDir::toNativeSeparators(made).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        QFile::remove(made);
        // The move may fail because another test placed the same bytes first.
        return read_all(target) == wanted;
    }
    return true;
}

} // namespace purlo::test
#endif
