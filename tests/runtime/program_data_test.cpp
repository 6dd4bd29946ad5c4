/*
 * Checks the folder and file paths derived from the ProgramData variable, for the additional
 * features and for the managed Python. Each case sets or unsets the variables it depends on
 * through an EnvGuard and compares the results as text, so the folders need not exist. The
 * expected layout differs between Windows and Linux, both for the fallback root and for the place
 * of the interpreter and its tools.
 */
#include "env_guard.h"
#include "temp_dir.h"

#include "runtime/managed_runtime.h"
#include "runtime/program_data.h"
#include "runtime/speech_runtime_folders.h"

#include "model/app_constants.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

TEST(Runtime_ProgramData, PackLayoutUnderTheProgramDataRoot)
{
    EnvGuard env;
    env.set("ProgramData", "/srv/pd");
    EXPECT_EQ(_programdata_purlo_root(), QStringLiteral("/srv/pd/Purlo"));
    EXPECT_EQ(_additional_features_root(), QStringLiteral("/srv/pd/Purlo/additional_features"));
    EXPECT_EQ(_additional_features_site_packages_root(),
              QStringLiteral("/srv/pd/Purlo/additional_features/site-packages"));
    EXPECT_EQ(_additional_features_models_root(),
              QStringLiteral("/srv/pd/Purlo/additional_features/models"));
    EXPECT_EQ(_additional_features_install_state_path(),
              QStringLiteral("/srv/pd/Purlo/additional_features/install-state.json"));
    const QString site = QStringLiteral("/srv/pd/Purlo/additional_features/site-packages");
    // The lists are compared whole, so the order counts as well: the feature root first, then
    // site-packages, then the library folders inside it.
    EXPECT_EQ(_iter_additional_feature_runtime_paths(),
              (QStringList{QStringLiteral("/srv/pd/Purlo/additional_features"), site,
                           site + "/numpy.libs", site + "/onnxruntime", site + "/onnxruntime/capi",
                           site + "/cv2"}));
}

#ifdef Q_OS_WIN
TEST(Runtime_ProgramData, UnsetProgramDataMeansTheSystemsOwnFolder)
{
    // (The C runtime cannot hold a variable set but empty: setting "" unsets it.)
    EnvGuard env;
    env.unset("ProgramData");
    EXPECT_EQ(_programdata_purlo_root(), QStringLiteral("C:/ProgramData/Purlo"));
    EXPECT_EQ(_additional_features_root(),
              QStringLiteral("C:/ProgramData/Purlo/additional_features"));
    // The number of paths is the same as under an explicit root: two base folders and four library
    // folders.
    EXPECT_EQ(_iter_additional_feature_runtime_paths().size(), 6);
}
#else
TEST(Runtime_ProgramData, UnsetOrEmptyProgramDataMeansTheUserDataHome)
{
    TempDir dir;
    // The first value stands for an unset variable and the second for one that is set but empty;
    // both must lead to the same root.
    for (const std::optional<QByteArray> &value :
         {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
        // A fresh guard in each round keeps the two settings apart.
        EnvGuard env;
        // The data home is pointed at the temporary folder, so the expected root does not depend
        // on the user's own settings.
        env.set("XDG_DATA_HOME", dir.path().toUtf8());
        if (value)
            env.set("ProgramData", *value);
        else
            env.unset("ProgramData");
        EXPECT_EQ(_programdata_purlo_root(), dir.file(QStringLiteral("Purlo")));
        EXPECT_EQ(_iter_additional_feature_runtime_paths().size(), 6);
        EXPECT_TRUE(QFileInfo(_additional_features_root()).isAbsolute());
    }
}
#endif

TEST(Runtime_ProgramData, ManagedRuntimeFollowsTheVenvLayout)
{
    EnvGuard env;
    // The runtime flag is unset so that a value inherited from the environment cannot influence
    // the results.
    env.set("ProgramData", "/srv/pd").unset("PURLO_MANAGED_RUNTIME_ACTIVE");
    const QString python = QStringLiteral("/srv/pd/Purlo/python");
    // Three functions name this one folder, and they have to agree, or the interpreter and its
    // tools would be looked for in different places.
    EXPECT_EQ(_programdata_python_root(), python);
    EXPECT_EQ(_wordlevel_python_root(), python);
    EXPECT_EQ(_managed_python_root(), python);
#ifdef Q_OS_WIN
    // The Windows layout: python.exe at the root, the tools in Scripts.
    EXPECT_EQ(_wordlevel_python_exe(), python + "/python.exe");
    EXPECT_EQ(_managed_python_exe(), python + "/python.exe");
    EXPECT_EQ(_wordlevel_scripts_dir(), python + "/Scripts");
    EXPECT_EQ(_wordlevel_whisperx_exe(), python + "/Scripts/whisperx.exe");
    EXPECT_EQ(_managed_whisperx_exe(), python + "/Scripts/whisperx.exe");
#else
    EXPECT_EQ(_wordlevel_python_exe(), python + "/bin/python3");
    EXPECT_EQ(_managed_python_exe(), python + "/bin/python3");
    EXPECT_EQ(_wordlevel_scripts_dir(), python + "/bin");
    EXPECT_EQ(_wordlevel_whisperx_exe(), python + "/bin/whisperx");
    EXPECT_EQ(_managed_whisperx_exe(), python + "/bin/whisperx");
#endif
    // This root lies under the program's own folder and does not follow ProgramData.
    EXPECT_EQ(_tools_python_root(), BASE_DIR() + QStringLiteral("/tools/python/tools"));
    EXPECT_FALSE(QFileInfo::exists(python)); // paths only, nothing created
    EXPECT_TRUE(_is_packaged_app());
}
