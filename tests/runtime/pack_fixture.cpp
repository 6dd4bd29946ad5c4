/*
 * Lays out packs for the tests by copying parts of the built one, loosens permissions on request,
 * and tells which libraries the process has open. copy_pack works through make_trusted_folders and
 * copy_trusted_file, which set a fixed mode and throw when a step fails, so a test does not go on
 * with half a pack. Permissions and open libraries have one implementation for Windows, using
 * access lists and the module list, and one for other systems, using mode bits and
 * /proc/self/maps.
 */
#include "pack_fixture.h"

#include "folder_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <psapi.h>

#include <string>
#include <vector>
#endif

namespace purlo::test {

namespace {

// This is 0755: everyone may read and enter, only the owner may write. let_others_write adds to it
// the write access that is left out here.
constexpr QFile::Permissions kMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                     QFile::ExeOther;

} // namespace

QString built_pack_programdata()
{
    return QStringLiteral(PURLO_TEST_PACK_PROGRAMDATA);
}

QString built_pack_file(const QString &relative)
{
    return built_pack_programdata() + QStringLiteral("/Purlo/additional_features/") + relative;
}

// Walks down one component at a time, because mkpath alone would leave the modes to the umask. For
// "Purlo/additional_features" it sets the mode of Purlo first and then of additional_features.
// `base` keeps its own mode, while a folder that already exists below it is set back to 0755.
QString make_trusted_folders(const QString &base, const QString &relative)
{
    QString path = base;
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        if (!QDir().mkpath(path) || !QFile::setPermissions(path, kMode))
            throw std::runtime_error("cannot create " + path.toStdString());
    }
    return path;
}

QString copy_trusted_file(const QString &from, const QString &to)
{
    // QFile::copy does not overwrite, so an old target has to go first. The result is ignored
    // because there may be none; a target that cannot be removed makes the copy fail.
    QFile::remove(to);
    if (!QFile::copy(from, to) || !QFile::setPermissions(to, kMode))
        throw std::runtime_error("cannot copy to " + to.toStdString());
    return to;
}

QString copy_pack(const QString &programdata, const PackParts &parts)
{
    QDir().mkpath(programdata);
    const QString pack =
        make_trusted_folders(programdata, QStringLiteral("Purlo/additional_features"));
    make_trusted_folders(pack, QStringLiteral("models"));
    // The parent folders have to exist before the copy. For install-state.json the path is ".", so
    // only the pack folder itself is visited again.
    const auto copy = [&](const QString &relative) {
        make_trusted_folders(pack, QFileInfo(relative).path());
        copy_trusted_file(built_pack_file(relative), pack + u'/' + relative);
    };
    if (parts.vision)
        copy(kVisionPluginPath);
    if (parts.onnxruntime)
        copy(kOnnxRuntimePath);
    if (parts.install_state)
        copy(QStringLiteral("install-state.json"));
    return pack;
}

#ifdef Q_OS_WIN

namespace {

// Every module loaded in this process, by its file.
QStringList loaded_modules()
{
    std::vector<HMODULE> modules(1024);
    DWORD needed = 0;
    if (!::EnumProcessModules(::GetCurrentProcess(), modules.data(),
                              DWORD(modules.size() * sizeof(HMODULE)), &needed))
        return {};
    // `needed` is the size in bytes for all modules and can exceed the room given. With 8-byte
    // handles, 1600 bytes shrink the list to 200 entries, while 12000 would mean 1500 and the list
    // stays at 1024.
    modules.resize(std::min<size_t>(modules.size(), needed / sizeof(HMODULE)));
    QStringList files;
    for (HMODULE m : modules) {
        wchar_t name[MAX_PATH * 4];
        const DWORD n = ::GetModuleFileNameW(m, name, DWORD(std::size(name)));
        if (n > 0)
            files << QDir::fromNativeSeparators(QString::fromWCharArray(name, int(n)));
    }
    return files;
}

// A canonical path is empty for a file that does not exist, so such a path is only made absolute.
// Lower case is used because Windows file names ignore it.
QString comparable(const QString &path)
{
    const QFileInfo info(path);
    return (info.exists() ? info.canonicalFilePath() : info.absoluteFilePath()).toLower();
}

} // namespace

// The mode bits have no use here: whatever the caller asks for, everyone gets write access.
void let_others_write(const QString &path, QFile::Permissions)
{
    if (!add_everyone_entry(path, FILE_GENERIC_WRITE, true))
        throw std::runtime_error("cannot let others write " + path.toStdString());
}

bool library_mapped(const QString &path)
{
    const QString wanted = comparable(path);
    const QStringList modules = loaded_modules();
    return std::any_of(modules.begin(), modules.end(),
                       [&](const QString &m) { return comparable(m) == wanted; });
}

// Compares file names only, so a copy of either library counts, whatever folder it was loaded
// from.
bool optional_libraries_mapped()
{
    const QStringList names{QFileInfo(kVisionPluginPath).fileName().toLower(),
                            QFileInfo(kOnnxRuntimePath).fileName().toLower()};
    const QStringList modules = loaded_modules();
    return std::any_of(modules.begin(), modules.end(), [&](const QString &m) {
        return names.contains(QFileInfo(m).fileName().toLower());
    });
}

#else

void let_others_write(const QString &path, QFile::Permissions posix_bits)
{
    // The new bits are added to the old ones, so the owner keeps access: 0755 with WriteGroup
    // becomes 0775.
    if (!QFile::setPermissions(path, QFile::permissions(path) | posix_bits))
        throw std::runtime_error("cannot chmod " + path.toStdString());
}

bool library_mapped(const QString &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QFileInfo info(path);
    // The maps file lists resolved paths, so links have to be resolved here as well. A file
    // deleted after loading is still listed under its old path, which the absolute form can match.
    const QString real = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QByteArray wanted = QFile::encodeName(real);
    return maps.readAll().contains(wanted);
}

bool optional_libraries_mapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = maps.readAll();
    // The leading slash ties the match to the start of a file name, and a version number after
    // ".so" still matches.
    return all.contains("/libpurlo_vision.so") || all.contains("/libonnxruntime.so");
}

#endif

} // namespace purlo::test
