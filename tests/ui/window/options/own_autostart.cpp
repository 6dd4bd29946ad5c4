/*
 * Looks up, plants and blocks the entry that starts the program with the system, so a test can
 * choose the state a window finds. On Windows the three methods work on a value under the user's
 * Run key, elsewhere on a desktop file below the given config folder. A state that cannot be set
 * up throws, which stops the test before it can pass on the wrong state.
 */
#include "own_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <string>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <sddl.h>
#endif

namespace purlo::test::options {

OwnAutostart::OwnAutostart(const QString &config_dir) : config_dir_(config_dir) {}

OwnAutostart::~OwnAutostart() = default;

#ifdef Q_OS_WIN

namespace {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Sets the access list of `key` under `root` from its SDDL text.
bool set_access(HKEY root, const std::wstring &key, const wchar_t *sddl)
{
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr))
        return false;
    HKEY h = nullptr;
    // The owner may always change the list, even when it grants nothing else.
    bool ok = RegOpenKeyExW(root, key.c_str(), 0, WRITE_DAC, &h) == ERROR_SUCCESS;
    if (ok) {
        ok = RegSetKeySecurity(h, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
        RegCloseKey(h);
    }
    // The conversion allocated the descriptor, so it is freed here whether or not the key could be
    // opened.
    LocalFree(sd);
    return ok;
}

} // namespace

bool OwnAutostart::exists() const
{
    // With no buffer for type, data or size, the call only tells whether the value is there,
    // whatever its type.
    return RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Purlo", RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

void OwnAutostart::add() const
{
    const wchar_t old[] = L"C:\\Old\\Purlo.exe --minimized-to-tray --startup-launch";
    // The size is in bytes, and sizeof on the array counts the closing null that REG_SZ data must
    // include.
    if (RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Purlo", REG_SZ, old, sizeof old) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot write the test's Run value");
}

void OwnAutostart::block() const
{
    HKEY run = nullptr;
    // Creates the key if needed, because set_access only opens an existing one.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &run,
                        nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot make the test's Run key");
    RegCloseKey(run);
    // Everyone may read it, no one may change it.
    if (!set_access(HKEY_CURRENT_USER, kRunKey, L"D:P(A;;KR;;;WD)"))
        throw std::runtime_error("cannot make the test's Run key read-only");
}

#else

namespace {

QString entry_path(const QString &config_dir)
{
    return QDir(config_dir).filePath(QStringLiteral("autostart/Purlo.desktop"));
}

} // namespace

bool OwnAutostart::exists() const
{
    return QFileInfo::exists(entry_path(config_dir_));
}

void OwnAutostart::add() const
{
    // Opening a QFile does not create missing folders. The entry stays empty, which is enough for
    // exists().
    QDir().mkpath(QFileInfo(entry_path(config_dir_)).path());
    QFile f(entry_path(config_dir_));
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the test's autostart entry");
}

void OwnAutostart::block() const
{
    const QString folder = QDir(config_dir_).filePath(QStringLiteral("autostart"));
    QDir().mkpath(config_dir_);
    // An existing folder would make the open below fail, so it goes first, together with any entry
    // in it.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    if (!blocker.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot put a file where the autostart folder should be");
}

#endif

} // namespace purlo::test::options
