/*
 * Checks how the optional libraries cv2, numpy and onnxruntime are found, loaded and reported. A
 * test points ProgramData at a pack folder, sets the module search path, and then asks the
 * dependency checks, the import functions and the status text, which have to agree with one
 * another. Packs come from the fixture as full or partial copies and are damaged or opened to
 * other users before the first question is asked. Loaded libraries stay in the process, so tests
 * that expect to load one skip themselves when a pack library is already open.
 */
#include "pack_fixture.h"

#include "env_guard.h"
#include "temp_dir.h"

#include "runtime/module_search_path.h"
#include "runtime/optional_modules.h"
#include "runtime/pack_status.h"
#include "runtime/program_data.h"
#include "vision/vision_api.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace purlo;
using namespace purlo::test;

namespace {

using Answer = std::pair<bool, QString>;

// ONNX Runtime's entry table begins with these two functions (its C ABI).
struct OrtApiBaseStart
{
    // The order of the two pointers is the contract: GetVersionString is read from the second
    // slot. GetApi is not called here, but it has to stay to hold the first slot.
    const void *(*GetApi)(uint32_t version);
    const char *(*GetVersionString)();
};

// A test's own program-data folder, empty search path.
struct PackWorld
{
    // Members are initialised in the order they are declared, and `programdata` is built from
    // `dir`, so `dir` has to stay above it.
    TempDir dir;
    EnvGuard env;
    QString programdata = dir.file(QStringLiteral("programdata"));

    PackWorld()
    {
        // Only the ProgramData folder itself is made. The Purlo folder below it stays absent, so a
        // fresh world counts as having no pack until copy_pack runs.
        QDir().mkpath(programdata);
        env.set("ProgramData", programdata.toUtf8());
        // The search path outlives the test that sets it and there is no destructor here to put it
        // back, so each world starts by emptying it.
        _set_module_search_path({});
    }
    QString pack() const { return programdata + QStringLiteral("/Purlo/additional_features"); }
    QString in_pack(const QString &relative) const { return pack() + u'/' + relative; }
};

} // namespace

TEST(Runtime_OptionalModules, NamesComeFromCharacterCodes)
{
    // The codes are plain character values: 99 is 'c', 118 is 'v' and 50 is '2'. An empty list
    // gives an empty name, not an error.
    EXPECT_EQ(_optional_runtime_module_name({99, 118, 50}), QStringLiteral("cv2"));
    EXPECT_EQ(_optional_runtime_module_name({}), QString());
    EXPECT_EQ(_cv2_module_name(), QStringLiteral("cv2"));
    EXPECT_EQ(_numpy_module_name(), QStringLiteral("numpy"));
    EXPECT_EQ(_onnxruntime_module_name(), QStringLiteral("onnxruntime"));
}

TEST(Runtime_OptionalModules, NothingInstalledReportsEveryModuleMissing)
{
    PackWorld world;
    // The second half of the answer lists the missing modules, joined by ", " in a fixed order
    // with cv2 first. CountsAsMissing relies on that order when it looks at how the text starts.
    EXPECT_EQ(has_masking_runtime_dependencies(), Answer(false, QStringLiteral("cv2, numpy")));
    EXPECT_EQ(has_auto_nudity_runtime_dependencies(),
              Answer(false, QStringLiteral("cv2, numpy, onnxruntime")));
    EXPECT_FALSE(has_additional_features_runtime());
    EXPECT_EQ(additional_features_status_text(), QStringLiteral("Not installed"));
    try {
        _import_optional_numpy();
        // Reached only if the import returned. An exception of another type is not caught below
        // and fails the test too.
        FAIL() << "numpy imported without a pack";
    } catch (const OptionalModuleImportError &error) {
        // The message shows the folder with native separators, while the root function returns
        // forward slashes, so the expected text has to be converted.
        EXPECT_EQ(QString::fromStdString(error.what()),
                  QStringLiteral("numpy was not found in ") +
                      QDir::toNativeSeparators(_additional_features_site_packages_root()));
        EXPECT_EQ(_additional_features_site_packages_root(),
                  world.pack() + QStringLiteral("/site-packages"));
    }
    EXPECT_THROW(_import_optional_onnxruntime(), OptionalModuleImportError);
}

TEST(Runtime_OptionalModules, BuiltPackLoadsBothLibraries)
{
    PURLO_REQUIRE_FRESH_MODULE_TABLE();
    EnvGuard env;
    // This is the pack from the build itself, not a copy, so nothing in this test may write to or
    // remove files below it.
    env.set("ProgramData", built_pack_programdata().toUtf8());
    _set_module_search_path({});

    // The second round asks again with the libraries already open, and the answers must not
    // change.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(has_masking_runtime_dependencies(), Answer(true, QString()));
        EXPECT_EQ(has_auto_nudity_runtime_dependencies(), Answer(true, QString()));
    }
    EXPECT_EQ(additional_features_status_text(),
              QStringLiteral("Installed (v" PURLO_TEST_PACK_VERSION ")"));

    const OptionalModuleHandle cv2 = _import_optional_cv2();
    ASSERT_TRUE(cv2);
    // Both sides are made canonical, so a link or a different spelling of the same folder does not
    // make the comparison fail.
    EXPECT_EQ(QFileInfo(cv2->file_location).canonicalFilePath(),
              QFileInfo(built_pack_file(kVisionPluginPath)).canonicalFilePath());
    EXPECT_TRUE(cv2->library->isLoaded());
    // `entry_point` carries no type of its own. It is cast to the plugin's function type and
    // called to get the table of functions.
    const auto vision = reinterpret_cast<PurloVisionApiFn>(cv2->entry_point)();
    // Has to be an ASSERT: the table's opencv_version is called below, which is only possible if
    // the table has that member.
    ASSERT_TRUE(PURLO_VISION_API_HAS(vision, opencv_version));
    EXPECT_EQ(vision->api_version, PURLO_VISION_API_VERSION);
    EXPECT_TRUE(QString::fromUtf8(vision->opencv_version()).startsWith(QStringLiteral("4.")));
    // One plugin stands for both names.
    EXPECT_EQ(_import_optional_numpy()->file_location, cv2->file_location);
    // Importing again gives an equal handle, not a second load of the plugin.
    EXPECT_EQ(_import_optional_cv2(), cv2);

    const OptionalModuleHandle ort = _import_optional_onnxruntime();
    ASSERT_TRUE(ort && ort->entry_point);
    // The entry point is a function that takes nothing and returns the start of the table, hence
    // the cast to a function type before the call.
    const auto base = reinterpret_cast<const OrtApiBaseStart *(*)()>(ort->entry_point)();
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(QString::fromUtf8(base->GetVersionString()).startsWith(QStringLiteral("1.")));
    // Ties the loaded library to the pack's own file; the version text alone would also fit a copy
    // from somewhere else.
    EXPECT_TRUE(library_mapped(built_pack_file(kOnnxRuntimePath)));
}

TEST(Runtime_OptionalModules, PackWithoutOnnxRuntimeStillServesMasks)
{
    PURLO_REQUIRE_FRESH_MODULE_TABLE();
    PackWorld world;
    copy_pack(world.programdata, {.vision = true, .onnxruntime = false, .install_state = true});
    EXPECT_EQ(has_masking_runtime_dependencies(), Answer(true, QString()));
    // Only the absent module is named. The status below still reads "Installed", because masks
    // need just the vision plugin.
    EXPECT_EQ(has_auto_nudity_runtime_dependencies(), Answer(false, QStringLiteral("onnxruntime")));
    EXPECT_EQ(additional_features_status_text(),
              QStringLiteral("Installed (v" PURLO_TEST_PACK_VERSION ")"));
    EXPECT_THROW(_import_optional_onnxruntime(), OptionalModuleImportError);
}

#ifdef Q_OS_WIN
// A library the pack's onnxruntime.dll needs beside it (an execution
// provider) is found there, not only in the program's folder.
TEST(Runtime_OptionalModules, LibraryBesideOnnxRuntimeIsFound)
{
    PURLO_REQUIRE_FRESH_MODULE_TABLE();
    PackWorld world;
    // With all parts switched off, copy_pack only creates the folders, so the two libraries copied
    // below are the only ones in the pack.
    const QString pack = copy_pack(world.programdata,
                                   {.vision = false, .onnxruntime = false, .install_state = false});
    const QString ort = pack + u'/' + kOnnxRuntimePath;
    make_trusted_folders(pack, QFileInfo(kOnnxRuntimePath).path());
    copy_trusted_file(QStringLiteral(PURLO_TEST_ORT_WITH_PROVIDER), ort);
    const QString provider =
        QFileInfo(ort).absolutePath() + QStringLiteral("/purlo_test_provider.dll");
    copy_trusted_file(QStringLiteral(PURLO_TEST_PROVIDER), provider);
    // If the provider were already mapped, the last check of this test would pass without proving
    // anything.
    ASSERT_FALSE(library_mapped(provider));
    // Declared outside the EXPECT_NO_THROW statement so that the handle is still there for the
    // checks that follow. If the import throws, it stays empty and the ASSERT stops the test
    // before it is used.
    OptionalModuleHandle module;
    EXPECT_NO_THROW(module = _import_optional_onnxruntime());
    ASSERT_TRUE(module);
    EXPECT_TRUE(module->library->isLoaded());
    EXPECT_TRUE(library_mapped(provider));
}
#endif

TEST(Runtime_OptionalModules, RecordedVersionWithoutLibrariesIsIncomplete)
{
    PURLO_REQUIRE_FRESH_MODULE_TABLE();
    PackWorld world;
    copy_pack(world.programdata, {.vision = false, .onnxruntime = true, .install_state = true});
    EXPECT_EQ(has_masking_runtime_dependencies(), Answer(false, QStringLiteral("cv2, numpy")));
    // onnxruntime is in the pack and usable, so it is not listed, yet the answer is false because
    // the other two are missing.
    EXPECT_EQ(has_auto_nudity_runtime_dependencies(), Answer(false, QStringLiteral("cv2, numpy")));
    EXPECT_EQ(additional_features_status_text(),
              QStringLiteral("Incomplete install (v" PURLO_TEST_PACK_VERSION ")"));
}

TEST(Runtime_OptionalModules, PackInstalledWhileRunningIsFoundAndStaysLoaded)
{
    PURLO_REQUIRE_FRESH_MODULE_TABLE();
    PackWorld world;
    // Asked before the pack exists on purpose: if a negative answer were remembered, the check
    // after copy_pack would fail.
    EXPECT_FALSE(has_masking_runtime_dependencies().first);
    copy_pack(world.programdata);
    EXPECT_EQ(has_auto_nudity_runtime_dependencies(), Answer(true, QString()));
    // Removed by hand later: the libraries are open and keep counting.
#ifdef Q_OS_WIN
    // Windows keeps the file of a loaded library; the rest of the pack goes.
    QDir(world.pack()).removeRecursively();
    // The result of the removal is not checked, because the files of the loaded libraries may stay
    // behind. The missing state file shows that the rest really went.
    ASSERT_FALSE(QFileInfo::exists(world.pack() + QStringLiteral("/install-state.json")));
#else
    // Here a mapped file can be unlinked while it is in use, so the whole removal has to succeed.
    ASSERT_TRUE(QDir(world.pack()).removeRecursively());
#endif
    // No usable pack is left on disk, so this answer can only come from the libraries that are
    // already loaded.
    EXPECT_EQ(has_auto_nudity_runtime_dependencies(), Answer(true, QString()));
    EXPECT_NO_THROW(_import_optional_cv2());
}

namespace {

// Each case in its own process (the loaded-module table lasts a process).
struct UnusableCase
{
    // Becomes the end of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they get both
    // folders as arguments. It runs on a complete copy of the pack.
    void (*spoil)(const QString &programdata, const QString &pack);
    // The expected answer for all three modules. The test also derives from its text whether the
    // vision plugin counts as missing.
    Answer nudity;
    // A library that must never have been opened, relative to the pack.
    const QString *never_opened;
    // What the status names as refused, below the program-data folder (the
    // pack's own path when it is kVisionPluginPath), and why; none: no
    // refusal is shown.
    const char *refused = nullptr;
    // True when the refused place is the plugin file itself: kVisionPluginPath is then appended to
    // `refused`, which therefore has to end in a slash. Windows also words the reason differently
    // for a file and for a folder.
    bool refused_is_file = false;
};

// Cuts a library down to its first 4096 bytes, so it still begins like a real one but the rest is
// gone.
void truncate_file(const QString &path)
{
    // ReadWrite keeps the content. Opening with WriteOnly alone would empty the file first, and
    // resize would then only pad it.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.resize(4096))
        throw std::runtime_error("cannot truncate");
}

// The first four cases spoil what a library contains, the last three who may write to it. Only the
// latter name a library that must stay unopened, since there the permissions alone have to rule it
// out.
const UnusableCase kUnusableCases[] = {
    {"DamagedPlugin",
     [](const QString &, const QString &pack) { truncate_file(pack + u'/' + kVisionPluginPath); },
     {false, QStringLiteral("cv2, numpy")},
     nullptr},
    {"NotALibrary",
     [](const QString &, const QString &pack) {
         // The file is overwritten in place and keeps its 0755 mode, so it is turned down for its
         // content and not for its permissions.
         QFile file(pack + u'/' + kVisionPluginPath);
         if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
             file.write("not a library") < 0)
             throw std::runtime_error("cannot write");
     },
     {false, QStringLiteral("cv2, numpy")},
     nullptr},
    {"PluginWithoutEntryPoint",
     [](const QString &, const QString &pack) {
         // A real, loadable library under the plugin's name, but without the plugin's entry
         // function. onnxruntime still loads from its own place and is not listed as missing.
         copy_trusted_file(built_pack_file(kOnnxRuntimePath), pack + u'/' + kVisionPluginPath);
     },
     {false, QStringLiteral("cv2, numpy")},
     nullptr},
    {"RuntimeWithoutOrtGetApiBase",
     [](const QString &, const QString &pack) {
         // The reverse swap: the plugin stands where ONNX Runtime should be. Masks keep working,
         // so the status stays "Installed".
         copy_trusted_file(built_pack_file(kVisionPluginPath), pack + u'/' + kOnnxRuntimePath);
     },
     {false, QStringLiteral("onnxruntime")},
     nullptr},
    {"GroupWritablePlugin",
     [](const QString &, const QString &pack) {
         let_others_write(pack + u'/' + kVisionPluginPath, QFile::WriteGroup);
     },
     {false, QStringLiteral("cv2, numpy")},
     &kVisionPluginPath,
     "Purlo/additional_features/",
     true},
    {"OthersMayWriteTheRuntimeFolder",
     [](const QString &, const QString &pack) {
         // This folder lies one level above the one that holds the library, so the check has to
         // look at parent folders too. `refused` stays unset because the vision plugin still works
         // and the status shows no refusal.
         let_others_write(pack + QStringLiteral("/site-packages/onnxruntime"), QFile::WriteOther);
     },
     {false, QStringLiteral("onnxruntime")},
     &kOnnxRuntimePath},
    {"GroupWritableProgramDataRoot",
     [](const QString &programdata, const QString &) {
         // Purlo is the folder above the pack, so opening it to others takes out all three modules
         // at once.
         let_others_write(programdata + QStringLiteral("/Purlo"), QFile::WriteGroup);
     },
     {false, QStringLiteral("cv2, numpy, onnxruntime")},
     &kVisionPluginPath,
     "Purlo"},
};

// GoogleTest finds this by the namespace of its argument, so it has to stay beside UnusableCase.
// Without it, a failing case would be printed as raw bytes.
void PrintTo(const UnusableCase &c, std::ostream *out)
{
    *out << c.name;
}

} // namespace

class Runtime_OptionalModulesUnusable : public ::testing::TestWithParam<UnusableCase>
{
};

TEST_P(Runtime_OptionalModulesUnusable, CountsAsMissing)
{
    PURLO_REQUIRE_FRESH_MODULE_TABLE();
    const UnusableCase &c = GetParam();
    PackWorld world;
    copy_pack(world.programdata);
    // Has to come after the copy and before the first question: once a library is loaded it keeps
    // counting, whatever happens to its file.
    c.spoil(world.programdata, world.pack());
    EXPECT_EQ(has_auto_nudity_runtime_dependencies(), c.nudity);
    if (c.never_opened) {
        EXPECT_FALSE(library_mapped(world.in_pack(*c.never_opened)));
    }
    // The list of missing names starts with cv2 whenever the plugin is unusable. For "onnxruntime"
    // alone this is false, and the expected status is "Installed".
    const bool vision_missing = c.nudity.second.startsWith(QStringLiteral("cv2"));
    if (c.refused) {
        // Present but refused: the status names the place and why.
        QString refused = world.programdata + u'/' + QString::fromLatin1(c.refused);
        if (c.refused_is_file)
            refused += kVisionPluginPath;
#ifdef Q_OS_WIN
        const QString why = c.refused_is_file
                                ? QStringLiteral("Everyone may change it")
                                : QStringLiteral("Everyone may add or change files in it");
#else
        const QString why = QStringLiteral("group or others may write to it");
#endif
        EXPECT_EQ(additional_features_status_text(),
                  QStringLiteral("Installed but not trusted (v" PURLO_TEST_PACK_VERSION "): ") +
                      QDir::toNativeSeparators(QFileInfo(refused).canonicalFilePath()) +
                      QStringLiteral(" can be changed by other users: ") + why);
        return;
    }
    EXPECT_EQ(additional_features_status_text(),
              vision_missing ? QStringLiteral("Incomplete install (v" PURLO_TEST_PACK_VERSION ")")
                             : QStringLiteral("Installed (v" PURLO_TEST_PACK_VERSION ")"));
}

// The generator turns the case name into the end of the test name, as in
// CountsAsMissing/DamagedPlugin, so a single case can be picked by name.
INSTANTIATE_TEST_SUITE_P(Cases, Runtime_OptionalModulesUnusable,
                         ::testing::ValuesIn(kUnusableCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Runtime_OptionalModules, PluginOutsideThePackIsNeverOpened)
{
    PackWorld world;
    // Folders and file get the same modes as a real pack, so the place alone can be the reason why
    // this plugin is not used.
    const QString elsewhere =
        make_trusted_folders(world.dir.path(), QStringLiteral("speech/site-packages"));
    make_trusted_folders(elsewhere, QStringLiteral("cv2"));
    const QString outside = copy_trusted_file(built_pack_file(kVisionPluginPath),
                                              elsewhere + QStringLiteral("/cv2/") +
                                                  QFileInfo(kVisionPluginPath).fileName());
    // The folder is on the search path and holds cv2 in the usual layout, so a search that
    // accepted any entry would find it.
    _set_module_search_path({elsewhere});

    EXPECT_EQ(has_masking_runtime_dependencies(), Answer(false, QStringLiteral("cv2, numpy")));
    EXPECT_THROW(_import_optional_cv2(), OptionalModuleImportError);
    EXPECT_FALSE(library_mapped(outside));
}

TEST(Runtime_OptionalModules, PackCopyComesFirstOnTheSearchPath)
{
    PURLO_REQUIRE_FRESH_MODULE_TABLE();
    PackWorld world;
    const QString elsewhere = make_trusted_folders(world.dir.path(), QStringLiteral("other"));
    make_trusted_folders(elsewhere, QStringLiteral("cv2"));
    const QString outside = copy_trusted_file(built_pack_file(kVisionPluginPath),
                                              elsewhere + QStringLiteral("/cv2/") +
                                                  QFileInfo(kVisionPluginPath).fileName());
    // The other copy is already on the search path when the pack arrives, and the pack's copy
    // still has to win.
    _set_module_search_path({elsewhere});
    copy_pack(world.programdata);

    const OptionalModuleHandle cv2 = _import_optional_cv2();
    EXPECT_TRUE(_path_is_under(cv2->file_location, world.pack()));
    EXPECT_TRUE(_additional_feature_module_loaded_from_package(QStringLiteral("cv2")));
    EXPECT_FALSE(library_mapped(outside));
}

TEST(Runtime_OptionalModules, PathIsUnderComparesWholeComponents)
{
    TempDir dir;
    const QString parent = make_trusted_folders(dir.path(), QStringLiteral("additional_features"));
    make_trusted_folders(dir.path(), QStringLiteral("additional_features2"));
    make_trusted_folders(parent, QStringLiteral("site-packages"));
    struct Case
    {
        QString child;
        PathRule rule;
        bool under;
    };
    // The parent itself counts as under, ".." is resolved first, and a file such as x.so need not
    // exist. additional_features2 starts with the same letters as the parent but is a different
    // component, so it is outside. Only the Windows rule ignores case, and an empty path is under
    // nothing.
    const Case cases[] = {
        {parent, PathRule::Posix, true},
        {parent + QStringLiteral("/site-packages/cv2/x.so"), PathRule::Posix, true},
        {parent + QStringLiteral("/../additional_features/site-packages"), PathRule::Posix, true},
        {dir.file(QStringLiteral("additional_features2")), PathRule::Posix, false},
        {dir.file(QStringLiteral("additional_features2")), PathRule::Windows, false},
        {dir.file(QStringLiteral("Additional_Features")), PathRule::Posix, false},
        {dir.file(QStringLiteral("Additional_Features")), PathRule::Windows, true},
        {QString(), PathRule::Posix, false},
    };
    for (const Case &c : cases) {
        // The rule is passed explicitly, so both ways of comparing are tested on every platform.
        EXPECT_EQ(_path_is_under(c.child, parent, c.rule), c.under)
            << c.child.toStdString() << (c.rule == PathRule::Windows ? " windows" : " posix");
    }
}
