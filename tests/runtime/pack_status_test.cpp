/*
 * Checks the status text of the pack and the reading of its install-state file. A StatusWorld
 * holds a pack with or without the vision plugin, a test writes a state file into it, and the text
 * must follow from both: the plugin decides whether the pack is installed, the file supplies the
 * version. The last test opens a folder of the pack to other users and expects a refusal that
 * names the folder and the reason.
 */
#include "pack_fixture.h"

#include "env_guard.h"
#include "temp_dir.h"

#include "runtime/module_search_path.h"
#include "runtime/pack_status.h"
#include "runtime/program_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

struct StatusWorld
{
    // `programdata` is built from `dir`, and members are initialised in the order they are
    // declared, so `dir` has to come first.
    TempDir dir;
    EnvGuard env;
    QString programdata = dir.file(QStringLiteral("programdata"));
    QString pack;

    explicit StatusWorld(bool libraries)
    {
        env.set("ProgramData", programdata.toUtf8());
        _set_module_search_path({});
        // `libraries` only controls the vision plugin. ONNX Runtime is left out, as the status
        // reads "Installed" without it, and no state file is copied, so there is no version until
        // write_state is called.
        pack = copy_pack(programdata,
                         {.vision = libraries, .onnxruntime = false, .install_state = false});
    }
    // Replaces the whole file, so nothing of a longer earlier state is left behind. A failed
    // ASSERT leaves only this method; the test that called it goes on.
    void write_state(const QByteArray &bytes) const
    {
        QFile file(_additional_features_install_state_path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
};

struct StateCase
{
    // Bytes rather than text, because some cases are deliberately not valid UTF-8.
    QByteArray state;
    QString text;
};

} // namespace

TEST(Runtime_PackStatus, VersionTextFollowsTheStateFile)
{
    PURLO_REQUIRE_FRESH_MODULE_TABLE();
    StatusWorld world(true);
    // Strings are trimmed, and other values are written the way Python prints them: true becomes
    // True, 1e16 becomes 1e+16 and a list keeps single quotes. Values that Python counts as false,
    // such as 0, null or [], give no version, and so does blank text. A file with a byte order
    // mark, a broken UTF-8 byte or an outermost value that is not an object gives none either,
    // while a line end after the object does no harm.
    const StateCase cases[] = {
        {R"({"version": " 1.4 "})", QStringLiteral("Installed (v1.4)")},
        {R"({"version": 2.1})", QStringLiteral("Installed (v2.1)")},
        {R"({"version": 2})", QStringLiteral("Installed (v2)")},
        {R"({"version": 1e16})", QStringLiteral("Installed (v1e+16)")},
        {R"({"version": true})", QStringLiteral("Installed (vTrue)")},
        {R"({"version": [1, "a"]})", QStringLiteral("Installed (v[1, 'a'])")},
        {R"({"version": {"major": 3}})", QStringLiteral("Installed (v{'major': 3})")},
        {R"({"version": false})", QStringLiteral("Installed")},
        {R"({"version": 0})", QStringLiteral("Installed")},
        {R"({"version": 0.0})", QStringLiteral("Installed")},
        {R"({"version": null})", QStringLiteral("Installed")},
        {R"({"version": ""})", QStringLiteral("Installed")},
        {R"({"version": "  	 "})", QStringLiteral("Installed")},
        {R"({"version": []})", QStringLiteral("Installed")},
        {R"({"version": {}})", QStringLiteral("Installed")},
        {R"({"other": "1.0"})", QStringLiteral("Installed")},
        {R"([{"version": "1.4"}])", QStringLiteral("Installed")},
        {R"("1.4")", QStringLiteral("Installed")},
        {"not json", QStringLiteral("Installed")},
        {"", QStringLiteral("Installed")},
        {"\xEF\xBB\xBF{\"version\": \"1.4\"}", QStringLiteral("Installed")},
        {"{\"version\": \"1.\xFF\"}", QStringLiteral("Installed")},
        {"{\"version\": \"2.0\"}\r\n", QStringLiteral("Installed (v2.0)")},
    };
    for (const StateCase &c : cases) {
        // The file changes between rounds in the same process, so the state has to be read again
        // for each status text.
        world.write_state(c.state);
        EXPECT_EQ(additional_features_status_text(), c.text) << c.state.toStdString();
    }
}

TEST(Runtime_PackStatus, MissingOrUnreadableStateIsNoVersion)
{
    PURLO_REQUIRE_FRESH_MODULE_TABLE();
    StatusWorld world(true);
    // At this point there is no state file at all, since the constructor does not copy one.
    EXPECT_EQ(additional_features_status_text(), QStringLiteral("Installed"));
    // A folder where the file should be cannot be read.
    ASSERT_TRUE(QDir().mkpath(_additional_features_install_state_path()));
    // An unreadable state comes back as empty instead of throwing, just as a missing one leaves
    // the status without a version.
    EXPECT_TRUE(_load_additional_features_install_state().empty());
    EXPECT_EQ(additional_features_status_text(), QStringLiteral("Installed"));
}

TEST(Runtime_PackStatus, LibrariesMissingTellNotInstalledOrIncomplete)
{
    StatusWorld world(false);
    // A version of blanks counts as none, so without the plugin the pack reads as not installed.
    // With "1.4" recorded, the same folders read as an incomplete install.
    world.write_state(R"({"version": "   "})");
    EXPECT_EQ(additional_features_status_text(), QStringLiteral("Not installed"));
    world.write_state(R"({"version": "1.4"})");
    EXPECT_EQ(additional_features_status_text(), QStringLiteral("Incomplete install (v1.4)"));
    EXPECT_FALSE(has_additional_features_runtime());
}

TEST(Runtime_PackStatus, StateKeepsEveryMemberInOrder)
{
    StatusWorld world(false);
    world.write_state(R"({"version": "3", "zeta": {"a": [1, 2]}, "alpha": null})");
    const auto state = _load_additional_features_install_state();
    ASSERT_TRUE(state.is_object());
    ASSERT_EQ(state.size(), 3u);
    // The members are not in alphabetical order in the file, so a container that sorts its keys
    // would put alpha first and fail here.
    EXPECT_EQ(state.begin().key(), "version");
    EXPECT_EQ((std::next(state.begin())).key(), "zeta");
    EXPECT_EQ(state["zeta"]["a"][1], 2);
    // A null member is kept and counts towards the size of 3; it is not treated as absent.
    EXPECT_TRUE(state["alpha"].is_null());
}

// A pack that is there but that others may change is refused by the trust
// check; the status says so, with the folder and why, not "Not installed".
TEST(Runtime_PackStatus, PresentButRefusedPackNamesTheFolderAndWhy)
{
    // A plugin that is already loaded keeps counting as installed whatever its folder's
    // permissions, so this test needs a process without one.
    PURLO_REQUIRE_FRESH_MODULE_TABLE();
    StatusWorld world(true);
    world.write_state(R"({"version": "1.4"})");
    // Shows that the untouched copy is accepted, so the refusal below can only come from the
    // changed permissions.
    EXPECT_FALSE(_additional_features_refusal());
    const QString folder = world.pack + QStringLiteral("/site-packages");
    // Only the site-packages folder is opened, from 0755 to 0777 where there are mode bits. The
    // plugin file and its cv2 folder stay as they were.
    let_others_write(folder, QFile::WriteGroup | QFile::WriteOther);

    const std::optional<NativeTrustVerdict> refusal = _additional_features_refusal();
    // Has to be an ASSERT, because the optional is dereferenced from here on.
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->refused, QFileInfo(folder).canonicalFilePath());
#ifdef Q_OS_WIN
    const QString why = QStringLiteral("Everyone may add or change files in it");
#else
    const QString why = QStringLiteral("group or others may write to it");
#endif
    EXPECT_EQ(refusal->reason, why);
    EXPECT_EQ(additional_features_status_text(),
              QStringLiteral("Installed but not trusted (v1.4): ") +
                  QDir::toNativeSeparators(refusal->refused) +
                  QStringLiteral(" can be changed by other users: ") + why);
    EXPECT_FALSE(has_additional_features_runtime());
}
