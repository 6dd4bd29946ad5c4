// The report writer on Windows: a file with a second name (a hard link to a
// file of somebody else's choosing) is refused, and the file it names stays.

#include "helper_failure.h"
#include "temp_dir.h"

#include <QDir>
#include <QFile>

#include <windows.h>

#include <gtest/gtest.h>

namespace purlo::helper {
namespace {

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Helper_ReportWriteWin, AHardLinkInTheFilesPlaceIsNotWrittenThrough)
{
    test::TempDir dir;
    const QString victim = dir.write(QStringLiteral("victim/kept.txt"), "kept\n");
    const QString hard = dir.file(QStringLiteral("reports/done.txt"));
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("reports"))));
    ASSERT_TRUE(CreateHardLinkW(
        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(hard).utf16()),
        reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(victim).utf16()), nullptr));
    _write_done_file(hard, QStringLiteral("replaced"));
    _append_log(hard, QStringLiteral("appended"));
    EXPECT_EQ(read_all(victim), "kept\n");

    const QString plain = dir.file(QStringLiteral("reports/plain.log"));
    _append_log(plain, QStringLiteral("one"));
    _write_done_file(plain, QStringLiteral("done"));
    EXPECT_EQ(read_all(plain), "1|done\r\n");
}

} // namespace
} // namespace purlo::helper
