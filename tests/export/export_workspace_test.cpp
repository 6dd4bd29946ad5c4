/*
 * Creates export work folders under a temp directory set for each test and checks their whole
 * life: unique names, removal on leave() or at scope end, and the effect of the cancel callback.
 * That callback decides whether removal finishes inside leave() or carries on afterwards, so the
 * tests either look at once or poll.
 */
#include "export_test_support.h"

#include "env_guard.h"
#include "export/export_workspace.h"
#include "runtime/session_temp.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace purlo {
namespace {

TEST(Export_Workspace, UniqueFoldersRemovedWhenLeft)
{
    test::TempDir dir;
    test::EnvGuard env;
    env.set_temp_dir(dir.path());
    ExportTemporaryDirectory a("cut_gui_", [] { return false; });
    ExportTemporaryDirectory b("cut_gui_", [] { return false; });
    EXPECT_NE(a.path(), b.path());
    for (const auto *ws : {&a, &b}) {
        EXPECT_TRUE(QFileInfo(ws->path()).isDir());
        EXPECT_EQ(QFileInfo(ws->path()).absolutePath(), _purlo_session_temp_dir());
        EXPECT_TRUE(QFileInfo(ws->path()).fileName().startsWith("cut_gui_"));
    }
    const QString path_a = a.path();
    // A file inside means that removal has to clear contents, since a plain rmdir fails on a
    // non-empty folder.
    QFile(QDir(path_a).filePath("part.mkv")).open(QIODevice::WriteOnly);
    a.leave();
    EXPECT_FALSE(QFileInfo::exists(path_a));
    a.leave(); // a second leave does nothing
}

TEST(Export_Workspace, CancelledRemovalRunsInTheBackground)
{
    test::TempDir dir;
    test::EnvGuard env;
    env.set_temp_dir(dir.path());
    QString path;
    {
        ExportTemporaryDirectory ws("cut_gui_", [] { return true; });
        path = ws.path();
        QDir(path).mkpath("smart_cut_hybrid_parts/deep");
    }
    // The scope's end started the removal, so the path may still exist here.
    EXPECT_TRUE(test::wait_until([&] { return !QFileInfo::exists(path); }, 20000));
}

TEST(Export_Workspace, ThrowingCancelTestCountsAsNotCancelled)
{
    test::TempDir dir;
    test::EnvGuard env;
    env.set_temp_dir(dir.path());
    ExportTemporaryDirectory ws("cut_gui_", []() -> bool { throw std::runtime_error("boom"); });
    const QString path = ws.path();
    // Without a cancel, the folder must be gone when this call returns.
    ws.leave();
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
} // namespace purlo
