// The built Purlo.exe and helper.exe carry their resources as Windows reads
// them from the files: the manifest (the invoker's rights, long paths, DPI),
// the program icon's group and the version information.

#include <QDir>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include "runtime/windows_api.h"

// Needs the types of windows.h first.
#include <shellapi.h>

#include <string>

namespace {

// The resource types by number (RT_MANIFEST, RT_GROUP_ICON, RT_ICON), in
// their wide form whatever UNICODE says.
const LPCWSTR kManifestType = MAKEINTRESOURCEW(24);
const LPCWSTR kIconGroupType = MAKEINTRESOURCEW(14);
const LPCWSTR kIconType = MAKEINTRESOURCEW(3);

QString program(const QString &name)
{
    return QDir::toNativeSeparators(
        QDir(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).filePath(name));
}

// The file as resources only: nothing of it runs.
struct ResourceFile
{
    explicit ResourceFile(const QString &path)
        : module(::LoadLibraryExW(reinterpret_cast<const wchar_t *>(path.utf16()), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    {
    }
    ~ResourceFile()
    {
        if (module)
            ::FreeLibrary(module);
    }
    QByteArray bytes(LPCWSTR type, LPCWSTR name) const
    {
        HRSRC found = ::FindResourceW(module, name, type);
        if (!found)
            return {};
        HGLOBAL data = ::LoadResource(module, found);
        return data ? QByteArray(static_cast<const char *>(::LockResource(data)),
                                 int(::SizeofResource(module, found)))
                    : QByteArray();
    }
    HMODULE module;
};

QString version_text(const QString &path, const wchar_t *key)
{
    const auto *file = reinterpret_cast<const wchar_t *>(path.utf16());
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0)
        return {};
    QByteArray info(int(size), '\0');
    if (!::GetFileVersionInfoW(file, 0, size, info.data()))
        return {};
    void *value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    if (!::VerQueryValueW(info.constData(), query.c_str(), &value, &length) || length == 0)
        return {};
    return QString::fromWCharArray(static_cast<const wchar_t *>(value));
}

} // namespace

TEST(App_ProgramResourcesWin, BothProgramsCarryManifestIconAndVersion)
{
    for (const char *name : {"Purlo.exe", "helper.exe"}) {
        SCOPED_TRACE(name);
        const QString path = program(QString::fromLatin1(name));
        const ResourceFile file(path);
        ASSERT_TRUE(file.module) << path.toStdString();

        const QString manifest = QString::fromUtf8(
            file.bytes(kManifestType, MAKEINTRESOURCEW(1)));
        EXPECT_TRUE(manifest.contains("level=\"asInvoker\"")) << manifest.toStdString();
        EXPECT_TRUE(
            manifest.contains(QRegularExpression("<longPathAware[^>]*>true</longPathAware>")));
        EXPECT_TRUE(manifest.contains(QRegularExpression("<dpiAwareness[^>]*>PerMonitorV2")));

        // The icon group, and the 256 px image it lists among its sizes.
        const QByteArray group = file.bytes(kIconGroupType, MAKEINTRESOURCEW(1));
        ASSERT_GE(group.size(), 6 + 14);
        const int count = int(uchar(group[4])) | int(uchar(group[5])) << 8;
        EXPECT_GE(count, 5);
        ASSERT_GE(group.size(), 6 + 14 * count);
        bool has_256 = false;
        for (int i = 0; i < count; ++i) {
            const char *entry = group.constData() + 6 + 14 * i;
            const int id = int(uchar(entry[12])) | int(uchar(entry[13])) << 8;
            EXPECT_FALSE(file.bytes(kIconType, MAKEINTRESOURCEW(id)).isEmpty()) << id;
            has_256 = has_256 || (entry[0] == 0 && entry[1] == 0);
        }
        EXPECT_TRUE(has_256);
        EXPECT_TRUE(::ExtractIconExW(reinterpret_cast<const wchar_t *>(path.utf16()), -1, nullptr,
                                     nullptr, 0) >= 1);

        EXPECT_EQ(version_text(path, L"ProductName"), "Purlo");
        EXPECT_EQ(version_text(path, L"ProductVersion"), PURLO_TEST_VERSION);
        EXPECT_EQ(version_text(path, L"OriginalFilename"), QString::fromLatin1(name));
    }
}
