/*
 * Checks the settings behind detection: reading a mode from a loosely typed value, choosing the
 * sampling rate from the duration, and finding the model file. The path tests each build a
 * ModelWorld, which gives them a program-data root of their own, and then add files to steer the
 * search. The search prefers an existing path from the environment, then the packaged folder, and
 * turns to the local folder only while the packaged one does not exist. That local folder lies
 * outside the temporary root and is shared, so what a test puts there it must also remove.
 */
#include "detect/nudity_settings.h"

#include "env_guard.h"
#include "file_links.h"
#include "model/app_constants.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace purlo {
namespace {

using test::EnvGuard;
using test::TempDir;

TEST(Detect_NudityMode, ParsesLeniently)
{
    const struct
    {
        // Values are trimmed and matched without regard to case; what is not a known mode yields
        // the fallback, here also 0, false and an empty string.
        QVariant value;
        // The fallback is trimmed and folded too, but "extreme" is treated differently: as a value
        // it means "normal", as a fallback it ends as "off", like an unknown word.
        QString fallback;
        const char *expected;
    } cases[] = {
        {QVariant(), AUTO_NUDITY_MODE_DEFAULT, "off"},
        {QStringLiteral("  NORMAL "), AUTO_NUDITY_MODE_DEFAULT, "normal"},
        {QStringLiteral("EXTREME"), AUTO_NUDITY_MODE_DEFAULT, "normal"},
        {QStringLiteral("cut"), AUTO_NUDITY_MODE_DEFAULT, "cut"},
        {QStringLiteral("\tCut\n"), AUTO_NUDITY_MODE_DEFAULT, "cut"},
        {QStringLiteral("off"), QStringLiteral("cut"), "off"},
        {QStringLiteral("blur"), AUTO_NUDITY_MODE_DEFAULT, "off"},
        {QStringLiteral("blur"), QStringLiteral("cut"), "cut"},
        {QStringLiteral("blur"), QStringLiteral(" Normal "), "normal"},
        {QStringLiteral("blur"), QStringLiteral("extreme"), "off"},
        {QStringLiteral("blur"), QStringLiteral("bogus"), "off"},
        {QString(), QStringLiteral("cut"), "cut"},
        {QVariant(0), QStringLiteral("normal"), "normal"},
        {QVariant(false), QStringLiteral("cut"), "cut"},
        {QVariant(3), AUTO_NUDITY_MODE_DEFAULT, "off"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parse_auto_nudity_mode(c.value, c.fallback), QString::fromUtf8(c.expected))
            << c.value.toString().toStdString() << " / " << c.fallback.toStdString();
    }
    EXPECT_EQ(parse_auto_nudity_mode(QStringLiteral("nope")), QStringLiteral("off"));
}

TEST(Detect_NudityMode, SamplingRateBands)
{
    // Each band includes its lower limit: 600 s already gives 10 and 1800 s gives 8. A missing,
    // zero or negative duration gets the rate of the shortest band.
    const struct
    {
        std::optional<double> duration;
        double fps;
    } cases[] = {{std::nullopt, 12.0}, {0.0, 12.0},      {-5.0, 12.0},  {599.999, 12.0},
                 {600.0, 10.0},        {1799.999, 10.0}, {1800.0, 8.0}, {7200.0, 8.0}};
    for (const auto &c : cases)
        EXPECT_EQ(_auto_nudity_analysis_fps(c.duration), c.fps) << c.duration.value_or(-1);
}

// A program-data root of its own, with the pack's model folder path.
struct ModelWorld
{
    // Members are destroyed in reverse order, so env goes before the folder that its value points
    // to.
    TempDir dir;
    EnvGuard env;
    QString packaged;

    ModelWorld()
    {
        // The override has to be cleared, since a path inherited from the machine would win over
        // the pack.
        env.set("ProgramData", dir.path().toUtf8()).unset("PURLO_AUTO_NUDITY_DETECTOR_PATH");
        // This only composes the path. The folder stays absent until a test puts a file there or
        // creates it, and the search order depends on that.
        packaged = dir.path() + "/Purlo/additional_features/models/auto_nudity_detector";
    }
    QString put_packaged(const QString &name) const
    {
        return dir.write("Purlo/additional_features/models/auto_nudity_detector/" + name, "onnx");
    }
};

QString canonical(const QString &path)
{
    // Returns an empty string for a file that does not exist, so it is meant for files already
    // written.
    return QFileInfo(path).canonicalFilePath();
}

TEST(Detect_ModelPath, EnvironmentPathWinsWhenItExists)
{
    ModelWorld world;
    world.put_packaged("erax_anti_nsfw_yolo11m_v1_1.onnx");
    const QString elsewhere = world.dir.write("elsewhere/my model.onnx", "onnx");
    const QString link = world.dir.file("link.onnx");
    if (!test::make_symlink(elsewhere, link))
        GTEST_SKIP() << test::kNoSymlinkReason;
    // The padding spaces must be trimmed, and the expected result is the link's target, not the
    // link. The packaged model is there to show that it loses.
    world.env.set("PURLO_AUTO_NUDITY_DETECTOR_PATH", ("  " + link + " ").toUtf8());
    EXPECT_EQ(_auto_nudity_detector_model_path(), canonical(elsewhere));
}

TEST(Detect_ModelPath, MissingEnvironmentPathFallsBackToThePack)
{
    ModelWorld world;
    const QString missing = world.dir.file("missing.onnx");
    world.env.set("PURLO_AUTO_NUDITY_DETECTOR_PATH", missing.toUtf8());
    // With no model found, the configured path comes back as given, though nothing exists there.
    EXPECT_EQ(_auto_nudity_detector_model_path(), missing);
    const QString small = world.put_packaged("erax-anti-nsfw-yolo11s-v1.1.onnx");
    EXPECT_EQ(_auto_nudity_detector_model_path(), canonical(small));
}

TEST(Detect_ModelPath, FirstNameInOrderWins)
{
    ModelWorld world;
    world.put_packaged("erax-anti-nsfw-yolo11n-v1.1.onnx");
    // Written second but expected first: the order of names decides, not the order of creation.
    const QString first = world.put_packaged(AUTO_NUDITY_DETECTOR_ONNX_FILENAME());
    EXPECT_EQ(_auto_nudity_detector_model_path(), canonical(first));
}

TEST(Detect_ModelPath, NothingAnywhereGivesThePackagedDefaultAndMakesTheLocalFolder)
{
    ModelWorld world;
    EXPECT_EQ(_auto_nudity_detector_model_path(),
              world.packaged + "/" + AUTO_NUDITY_DETECTOR_ONNX_FILENAME());
    // The lookup above creates this folder as a side effect, even though it returns a path in the
    // packaged one.
    EXPECT_TRUE(QFileInfo(BASE_DIR() + "/tools/models/auto_nudity_detector").isDir());
    EXPECT_EQ(_auto_nudity_detector_cache_dir(), BASE_DIR() + "/tools/models/auto_nudity_detector");
}

TEST(Detect_ModelPath, LocalFolderOnlyWithoutThePackagedFolder)
{
    // The local folder is beside the test program and shared by every test:
    // use a file name of this process's own, so no other test ever sees it.
    const QString own_name =
        QStringLiteral("purlo-test-%1.onnx").arg(QCoreApplication::applicationPid());
    {
        EnvGuard name_env;
        name_env.set("PURLO_AUTO_NUDITY_DETECTOR_FILE", own_name.toUtf8());
        // This call, made while the variable is set, fixes the file name for the process. The rest
        // of the test relies on that name after name_env has gone out of scope.
        if (AUTO_NUDITY_DETECTOR_ONNX_FILENAME() != own_name)
            GTEST_SKIP() << "the configured model name was fixed earlier in this process";
    }
    ModelWorld world;
    const QString local_dir = BASE_DIR() + "/tools/models/auto_nudity_detector";
    ASSERT_TRUE(QDir().mkpath(local_dir));
    const QString local = local_dir + "/" + own_name;
    {
        // The inner scope closes the file before the lookup runs.
        QFile f(local);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("onnx");
    }
    EXPECT_EQ(_auto_nudity_detector_model_path(), canonical(local));
    // Once the packaged folder exists, the local folder is not searched.
    ASSERT_TRUE(QDir().mkpath(world.packaged));
    // The local file is still present, so getting the packaged path, where no file exists, shows
    // that the local folder was skipped.
    EXPECT_EQ(_auto_nudity_detector_model_path(), world.packaged + "/" + own_name);
    // The shared folder outlives the temporary root, so the file has to be deleted by hand.
    QFile::remove(local);
}

} // namespace
} // namespace purlo
