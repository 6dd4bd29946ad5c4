// Start with Windows: the per-user Run value, written as a plain string that
// holds the quoted program and the two switches, read back from the
// registry itself, and removed.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include "services/startup_launch.h"

#include "own_user_registry.h"
#include "temp_dir.h"

#include <QDir>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

using namespace purlo;
using purlo::test::TempDir;

namespace {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RunValue
{
    DWORD type = 0;
    QString data;
};

// The value "Purlo" as the registry holds it; none when it is absent.
std::optional<RunValue> read_run_value()
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Purlo", RRF_RT_ANY | RRF_NOEXPAND, &type,
                     nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Purlo", RRF_RT_ANY | RRF_NOEXPAND, &type,
                     buffer.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return RunValue{type, QString::fromWCharArray(buffer.data())};
}

// The user's registry is a branch of the test's own, so other tests writing
// the Run value at the same time meet nothing of this one's.
class Services_StartupLaunchWin : public ::testing::Test
{
protected:
    purlo::test::OwnUserRegistry registry_;
};

} // namespace

TEST_F(Services_StartupLaunchWin, RunValueIsWrittenReadAndRemoved)
{
    TempDir dir;
    const QString exe = dir.write("Program Files/Purlo/Purlo.exe", "MZ");
    const QString expected =
        "\"" + QDir::toNativeSeparators(exe) + "\" --minimized-to-tray --startup-launch";

    ASSERT_TRUE(_set_launch_on_startup(true, {exe}));
    const std::optional<RunValue> written = read_run_value();
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->type, DWORD(REG_SZ));
    EXPECT_EQ(written->data.compare(expected, Qt::CaseInsensitive), 0)
        << written->data.toStdString() << " != " << expected.toStdString();

    // Enabling again refreshes the value to the program found now.
    const QString moved = dir.write("Other Place/Purlo.exe", "MZ");
    ASSERT_TRUE(_set_launch_on_startup(true, {moved}));
    ASSERT_TRUE(read_run_value().has_value());
    EXPECT_TRUE(
        read_run_value()->data.contains(QDir::toNativeSeparators(moved), Qt::CaseInsensitive));

    EXPECT_TRUE(_set_launch_on_startup(false, {exe}));
    EXPECT_FALSE(read_run_value().has_value());
    // Removing an absent value succeeds.
    EXPECT_TRUE(_set_launch_on_startup(false, {exe}));
}

TEST_F(Services_StartupLaunchWin, NoProgramFoundWritesNoValue)
{
    TempDir dir;
    dir.write("bin/Purlo", "no .exe");
    EXPECT_FALSE(_set_launch_on_startup(true, {dir.file("bin/Purlo"), dir.path()}));
    EXPECT_FALSE(read_run_value().has_value());
}

#endif
