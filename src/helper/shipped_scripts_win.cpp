// Holding and checking the shipped installer scripts (Windows only).

#include "shipped_scripts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <stdexcept>

#include "runtime/windows_api.h"

namespace purlo::helper {

namespace {

// Function-local static, so the override exists from its first use whatever the initialisation
// order. An engaged but empty vector still counts as an override: digests() then returns an empty
// table, and _hold_shipped_scripts refuses everything.
std::optional<std::vector<ShippedScriptDigest>> &digests_for_tests()
{
    static std::optional<std::vector<ShippedScriptDigest>> digests;
    return digests;
}

std::vector<ShippedScriptDigest> digests()
{
    return digests_for_tests() ? *digests_for_tests() : _shipped_script_digests();
}

[[noreturn]] void refuse(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Closes at scope exit, so file_identity can leave by its failure branch after a successful open.
// Keep it local: two copies would close the same handle twice.
struct Handle
{
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle()
    {
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
};

// Volume and file index: the file itself, whatever the text that named it.
std::optional<std::pair<DWORD, quint64>> file_identity(const QString &path)
{
    Handle file;
    // No flag here stops at a link, so the identity is that of the target. Only attributes are
    // requested and all sharing is allowed, which lets the look-up succeed while others use the
    // file. The backup flag lets folders open too; the directory test below turns them into no
    // identity.
    file.h = CreateFileW(native(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    // The index comes in two 32-bit halves. High 1 and low 2 give 4294967298; without the widening
    // to 64 bits the shift would be undefined.
    return std::make_pair(info.dwVolumeSerialNumber,
                          (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

// The path the system opened for `h`, without the "\\?\" prefix.
QString final_path(HANDLE h)
{
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), DWORD(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // On success the count excludes the terminator; for a short buffer it is the size needed.
    // Either failure gives an empty path, which cannot equal a real one in same_path, so the
    // caller refuses.
    if (n == 0 || n >= buffer.size())
        return {};
    QString path = QString::fromWCharArray(buffer.data(), int(n));
    // The UNC form is tested first because the shorter prefix matches it too.
    // `\\?\UNC\server\share` becomes `\\server\share`, and `\\?\C:\x` becomes `C:\x`.
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\")))
        path = QStringLiteral("\\\\") + path.mid(8);
    else if (path.startsWith(QLatin1String("\\\\?\\")))
        path = path.mid(4);
    return path;
}

// The long form of an existing path (a program started by its 8.3 name
// reports that name); the path itself when it has none.
QString long_form(const QString &path)
{
    const std::wstring given = native(QDir::cleanPath(path));
    std::vector<wchar_t> buffer(32768);
    const DWORD n = GetLongPathNameW(given.c_str(), buffer.data(), DWORD(buffer.size()));
    // A path that does not exist has no long form; its cleaned text is then compared instead.
    if (n == 0 || n >= buffer.size())
        return QDir::toNativeSeparators(QDir::cleanPath(path));
    return QString::fromWCharArray(buffer.data(), int(n));
}

bool same_path(const QString &a, const QString &b)
{
    return long_form(a).compare(long_form(b), Qt::CaseInsensitive) == 0;
}

QString not_shipped_text(const QString &given, const QString &folder)
{
    return QDir::toNativeSeparators(given) +
           QStringLiteral(" is not one of Purlo's installer "
                          "scripts in ") +
           QDir::toNativeSeparators(folder) + QStringLiteral(", so it was not run.");
}

} // namespace

// `n` goes in as the buffer's capacity and comes back as the length written.
QString _own_image_folder()
{
    std::vector<wchar_t> buffer(32768);
    DWORD n = DWORD(buffer.size());
    if (!QueryFullProcessImageNameW(GetCurrentProcess(), 0, buffer.data(), &n) || n == 0)
        refuse(QStringLiteral("The helper could not find its own program file, so no installer "
                              "script was run."));
    return QFileInfo(QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(n))))
        .absolutePath();
}

// The caller's text serves only to pick a name and an identity. What is returned is built from the
// image folder and the lower-cased name, so no part of the caller's folder reaches the result.
QString _own_script_path(const QString &given)
{
    const QString folder = _own_image_folder();
    const QString name = QFileInfo(given).fileName();
    bool installer = false;
    for (const char *shipped : {"install_whisperx.ps1", "install_additional_features.ps1"})
        installer = installer || name.compare(QLatin1String(shipped), Qt::CaseInsensitive) == 0;
    const std::optional<std::pair<DWORD, quint64>> named = file_identity(given);
    // `named` must hold a value before the comparison: two empty optionals are equal, so a missing
    // `given` would otherwise match a missing candidate.
    if (installer && named) {
        const QDir own(folder);
        for (const QString &candidate : {own.filePath(QStringLiteral("scripts/") + name.toLower()),
                                         own.filePath(name.toLower())}) {
            if (file_identity(candidate) == named)
                return QDir::toNativeSeparators(candidate);
        }
    }
    refuse(not_shipped_text(given, folder));
}

// Ownership moves with the vector. The source must end empty, or its destructor would close the
// same handles a second time.
HeldScripts::HeldScripts(HeldScripts &&other) noexcept : handles(std::move(other.handles))
{
    other.handles.clear();
}

// After the swap `other` owns the handles this object had, and they stay open until `other` is
// destroyed.
HeldScripts &HeldScripts::operator=(HeldScripts &&other) noexcept
{
    std::swap(handles, other.handles);
    return *this;
}

HeldScripts::~HeldScripts()
{
    for (void *h : handles)
        CloseHandle(h);
}

// Checks the whole table, not just `script`, since one installer script may sit beside others. Any
// refusal throws, and the destructor of `held` closes what was opened so far. On success the
// caller must keep the returned object for as long as the files have to stay unchanged.
HeldScripts _hold_shipped_scripts(const QString &script)
{
    const QDir folder(QFileInfo(script).absolutePath());
    const std::vector<ShippedScriptDigest> table = digests();
    if (table.empty())
        refuse(QStringLiteral("This helper was built without the checksums of its installer "
                              "scripts, so none was run. Reinstall Purlo."));
    HeldScripts held;
    bool listed = false;
    for (const ShippedScriptDigest &entry : table) {
        const QString path = folder.filePath(entry.name);
        // Only noted here; a script outside the table is refused after the loop, once every listed
        // file has passed.
        listed = listed || same_path(path, script);
        const QString shown = QDir::toNativeSeparators(path);
        // Reading shared only: no writer, no rename and no removal of the
        // file or a folder above it while it is held. The entry itself,
        // never what a link in its place names.
        HANDLE h = CreateFileW(native(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            refuse(shown + QStringLiteral(" could not be opened (") +
                   QString::number(GetLastError()) +
                   QStringLiteral("), so no installer script was run. Reinstall Purlo."));
        // Stored before the checks, so that a refusal below still closes it.
        held.handles.push_back(h);
        BY_HANDLE_FILE_INFORMATION info{};
        // The open flag covers only the last part of the path. Comparing the final path also
        // catches a link in a folder above, where the file itself looks ordinary.
        if (!GetFileInformationByHandle(h, &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
            !same_path(final_path(h), path))
            refuse(shown + QStringLiteral(" is a link or not where it seems, so no installer "
                                          "script was run. Reinstall Purlo."));
        // Hashed through the held handle, in pieces of 65536 bytes, so the bytes checked are those
        // of the file being held. A successful read of zero bytes marks the end.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        std::vector<char> buffer(1 << 16);
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(h, buffer.data(), DWORD(buffer.size()), &got, nullptr))
                refuse(shown + QStringLiteral(" could not be read, so no installer script was "
                                              "run."));
            if (got == 0)
                break;
            hash.addData(QByteArrayView(buffer.data(), qsizetype(got)));
        }
        // toHex gives lower-case digits, so the table's text is lowered to match.
        if (QString::fromLatin1(hash.result().toHex()) != entry.sha256.toLower())
            refuse(shown + QStringLiteral(" is not the file this Purlo was built with (its "
                                          "checksum differs), so no installer script was run. "
                                          "Reinstall Purlo."));
    }
    if (!listed)
        refuse(not_shipped_text(script, folder.path()));
    return held;
}

void _set_shipped_script_digests_for_tests(std::optional<std::vector<ShippedScriptDigest>> digests)
{
    digests_for_tests() = std::move(digests);
}

} // namespace purlo::helper
