// The environment-derived constants are fixed once per process, so each case
// runs this executable again as a child with a controlled environment.

#include "model/app_constants.h"
#include "model/processing_defaults.h"

#include "file_links.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <cstdio>

using namespace purlo;
using namespace purlo::test;

namespace {

// Each environment case builds a set of variables with probe_env, passes it to run_probe and
// compares the map that comes back. The child side is the Probe test, which prints one marked
// name=value line per constant for run_probe to pick out of its standard output. kProbeEnv
// separates the two roles, since parent and child are usually the same executable. The test name
// in the filter, the @@ mark and the printed names must stay the same on both sides. The last test
// starts no child and calls the rules in this process with plain arguments.
constexpr const char *kProbeEnv = "PURLO_MODEL_CONSTANTS_PROBE";

using Values = QMap<QString, QString>;

// Failures are recorded with EXPECT because ASSERT needs a void function, so a broken child still
// returns whatever was parsed. Callers read the map with operator[], which gives an empty string
// for a missing name; a check against "" therefore can't tell an empty value from a line that was
// never printed.
Values run_probe(const QProcessEnvironment &env, const QString &program = QString())
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProgram(program.isEmpty() ? QCoreApplication::applicationFilePath() : program);
    // Without the filter the child would run the parent tests as well, and these would start
    // children of their own.
    child.setArguments({QStringLiteral("--gtest_filter=Model_ConstantsChild.Probe")});
    child.start();
    // The limit is in milliseconds, so two minutes. The exit code and the output are complete only
    // after this wait.
    EXPECT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    Values values;
    // Split on either line end: a Windows child's text-mode stdout writes CR LF.
    static const QRegularExpression line_end(QStringLiteral("\r?\n"));
    // The test framework writes its own progress lines to the same stream, so lines without the
    // mark are passed over.
    for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(line_end)) {
        if (!line.startsWith(QStringLiteral("@@")))
            continue;
        // The first equals sign ends the name, so a value may contain more of them: in
        // "@@CONFIG_FILE=/a=b/c" eq is 13, mid(2, 11) gives CONFIG_FILE and the rest is "/a=b/c".
        const qsizetype eq = line.indexOf('=');
        values.insert(line.mid(2, eq - 2), line.mid(eq + 1));
    }
    // A skipped Probe also exits with 0, so an empty map is the sign that the child printed
    // nothing.
    EXPECT_FALSE(values.isEmpty());
    return values;
}

// Starts from the parent's environment so that the child keeps search paths and home variables.
// The three overrides are removed, otherwise settings on the developer's machine would replace the
// defaults the tests expect. LOCALAPPDATA stays as inherited, so a test that depends on it has to
// set or remove it.
QProcessEnvironment probe_env()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kProbeEnv, QStringLiteral("1"));
    for (const char *name : {"PURLO_SUPPORT_CONTACT_URL", "PURLO_WHISPERX_TRANSCRIBE_MODEL",
                             "PURLO_AUTO_NUDITY_DETECTOR_FILE"})
        env.remove(name);
    return env;
}

} // namespace

// Runs only as a child of the tests below; prints the values it sees.
TEST(Model_ConstantsChild, Probe)
{
    // An ordinary run of the whole suite reaches this test too and has nothing to collect its
    // output.
    if (qEnvironmentVariableIsEmpty(kProbeEnv))
        GTEST_SKIP() << "runs only as a child process";
    const std::pair<const char *, QString> values[] = {
        {"APP_DATA_DIR", APP_DATA_DIR()},
        {"CONFIG_FILE", CONFIG_FILE()},
        {"BASE_DIR", BASE_DIR()},
        {"ICONS_DIR", ICONS_DIR()},
        {"CHECKBOX_RULE", CHECKBOX_CHECKED_IMAGE_RULE()},
        {"SUPPORT_CONTACT_URL", SUPPORT_CONTACT_URL()},
        {"WHISPERX_TRANSCRIBE_MODEL", WHISPERX_TRANSCRIBE_MODEL()},
        {"DETECTOR_FILE", AUTO_NUDITY_DETECTOR_ONNX_FILENAME()},
    };
    // UTF-8 here matches the decoding in run_probe. The format holds one value per line, so a
    // value with a line break would be cut at the break.
    for (const auto &[name, value] : values)
        std::printf("@@%s=%s\n", name, value.toUtf8().constData());
    // Standard output to a pipe is normally buffered in full; flushing here hands over the lines
    // even if the process ends badly later on.
    std::fflush(stdout);
}

TEST(Model_ConstantsEnv, AppDataDirFollowsLocalAppData)
{
    TempDir dir;
    QProcessEnvironment env = probe_env();
    // Puts the Linux fallback inside the temporary folder, so the expected path doesn't depend on
    // the user's home.
    env.insert("XDG_DATA_HOME", dir.file("xdg-data"));

    env.insert("LOCALAPPDATA", dir.file("lad"));
    Values v = run_probe(env);
    EXPECT_EQ(v["APP_DATA_DIR"], dir.file("lad/Purlo"));
    EXPECT_EQ(v["CONFIG_FILE"], dir.file("lad/Purlo/config.json"));

    // Set but empty: Windows takes it as set (a relative folder), Linux falls
    // back to the data home.
    env.insert("LOCALAPPDATA", QString());
    v = run_probe(env);
#ifdef Q_OS_WIN
    EXPECT_EQ(v["APP_DATA_DIR"], "Purlo");
#else
    EXPECT_EQ(v["APP_DATA_DIR"], dir.file("xdg-data/Purlo"));
#endif

    env.remove("LOCALAPPDATA");
    v = run_probe(env);
#ifdef Q_OS_WIN
    // The home folder is worked out in the parent and matches the child's because probe_env passes
    // the home variables on unchanged.
    EXPECT_EQ(v["CONFIG_FILE"], QDir::homePath() + "/Purlo/config.json");
#else
    EXPECT_EQ(v["CONFIG_FILE"], dir.file("xdg-data/Purlo/config.json"));
#endif
}

// All four runs share one env object, so a variable keeps its setting until a later insert
// replaces it.
TEST(Model_ConstantsEnv, OverridesAreTrimmed)
{
    QProcessEnvironment env = probe_env();
    Values v = run_probe(env);
    EXPECT_EQ(v["SUPPORT_CONTACT_URL"], SUPPORT_CONTACT_URL_DEFAULT());
    EXPECT_EQ(v["WHISPERX_TRANSCRIBE_MODEL"], "large-v3");
    EXPECT_EQ(v["DETECTOR_FILE"], "erax_anti_nsfw_yolo11m_v1_1.onnx");

    env.insert("PURLO_SUPPORT_CONTACT_URL", "  https://support.example.invalid/x  ");
    env.insert("PURLO_WHISPERX_TRANSCRIBE_MODEL", " medium\t");
    env.insert("PURLO_AUTO_NUDITY_DETECTOR_FILE", "  other.onnx ");
    v = run_probe(env);
    EXPECT_EQ(v["SUPPORT_CONTACT_URL"], "https://support.example.invalid/x");
    EXPECT_EQ(v["WHISPERX_TRANSCRIBE_MODEL"], "medium");
    EXPECT_EQ(v["DETECTOR_FILE"], "other.onnx");

    // White space only: the support address becomes empty, the others fall back.
    env.insert("PURLO_SUPPORT_CONTACT_URL", "   ");
    env.insert("PURLO_WHISPERX_TRANSCRIBE_MODEL", "  ");
    env.insert("PURLO_AUTO_NUDITY_DETECTOR_FILE", " \t ");
    v = run_probe(env);
    EXPECT_EQ(v["SUPPORT_CONTACT_URL"], "");
    EXPECT_EQ(v["WHISPERX_TRANSCRIBE_MODEL"], "large-v3");
    EXPECT_EQ(v["DETECTOR_FILE"], "erax_anti_nsfw_yolo11m_v1_1.onnx");

    // Set but empty is not the same as white space for the support address: "" gives the default
    // here, while "   " gave an empty address above. The detector variable still holds white space
    // from the run before and is not checked again.
    env.insert("PURLO_SUPPORT_CONTACT_URL", "");
    env.insert("PURLO_WHISPERX_TRANSCRIBE_MODEL", "");
    v = run_probe(env);
    EXPECT_EQ(v["SUPPORT_CONTACT_URL"], SUPPORT_CONTACT_URL_DEFAULT());
    EXPECT_EQ(v["WHISPERX_TRANSCRIBE_MODEL"], "large-v3");
}

TEST(Model_ConstantsEnv, BaseDirResolvesLinksAndCheckIconRule)
{
    TempDir dir;
    // The temporary folder may itself be reached through a link, so the expected path is resolved
    // first. The last part is appended afterwards because canonicalFilePath returns an empty
    // string for a path that doesn't exist yet.
    const QString real = QFileInfo(dir.path()).canonicalFilePath() + "/real";
    ASSERT_TRUE(QDir().mkpath(real + "/icons"));
#ifdef Q_OS_WIN
    const QString exe_name = "purlo_model_tests.exe";
#else
    const QString exe_name = "purlo_model_tests";
#endif
    const QString exe = real + "/" + exe_name;
    // A copy lets the test choose the program's folder and control which icons lie beside it.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Started from its own folder, then through a link to that folder.
    Values v = run_probe(probe_env(), exe);
    EXPECT_EQ(v["BASE_DIR"], real);
    EXPECT_EQ(v["ICONS_DIR"], real + "/icons");
    EXPECT_EQ(v["CHECKBOX_RULE"], "");

    const QString link = dir.file("link");
    // Creating links may be refused on Windows. The test then goes on with the real folder and
    // reports the skipped half at the end.
    const bool linked = make_symlink(real, link);
#ifndef Q_OS_WIN
    ASSERT_TRUE(linked);
#endif
    if (linked) {
        v = run_probe(probe_env(), link + "/" + exe_name);
        EXPECT_EQ(v["BASE_DIR"], real);
        EXPECT_EQ(v["ICONS_DIR"], real + "/icons");
        EXPECT_EQ(v["CHECKBOX_RULE"], "");
    }

    // The temporary QFile creates an empty icon and closes it when the statement ends. The file's
    // presence alone turns the rule from empty into an image rule.
    ASSERT_TRUE(QFile(real + "/icons/check_white.svg").open(QIODevice::WriteOnly));
    // Even when started through the link, the rule must carry the resolved icon path.
    v = run_probe(probe_env(), (linked ? link : real) + "/" + exe_name);
    EXPECT_EQ(v["CHECKBOX_RULE"], "image: url(\"" + real + "/icons/check_white.svg\");");
    // Skipping comes last so that the checks which need no link have already run.
    if (!linked)
        GTEST_SKIP() << "the link half: " << kNoSymlinkReason;
}

TEST(Model_Constants, PureRulesAndFixedValues)
{
    // The optional argument keeps "not set" (nullopt) apart from "set but empty" (an empty
    // string). The first rule uses the fallback folder for both; the Windows rule does so for
    // nullopt alone and turns the empty string into a relative path.
    EXPECT_EQ(_app_data_dir_for(std::nullopt, "/h/.local/share"), "/h/.local/share/Purlo");
    EXPECT_EQ(_app_data_dir_for(QString(), "/d"), "/d/Purlo");
    EXPECT_EQ(_app_data_dir_for(QString("/lad"), "/d"), "/lad/Purlo");
    EXPECT_EQ(_windows_app_data_dir_for(std::nullopt, "C:/Users/u"), "C:/Users/u/Purlo");
    EXPECT_EQ(_windows_app_data_dir_for(QString(), "C:/Users/u"), "Purlo");
    EXPECT_EQ(_windows_app_data_dir_for(QString("D:/lad"), "C:/Users/u"), "D:/lad/Purlo");
    EXPECT_EQ(_checkbox_rule_for("/p/icons/check_white.svg", true),
              "image: url(\"/p/icons/check_white.svg\");");
    EXPECT_EQ(_checkbox_rule_for("/x.svg", false), "");
    EXPECT_EQ(_env_override_or_default(QString(" a "), "d"), "a");

    EXPECT_EQ(_STARTUP_EXECUTABLE_NAME, "Purlo.exe");
    EXPECT_EQ(_STARTUP_RUN_VALUE_NAME, "Purlo");
    EXPECT_TRUE(UPDATE_JSON_URL().startsWith("https://"));
    EXPECT_TRUE(UPDATE_JSON_URL().endsWith("/Purlo/version.json"));
    EXPECT_TRUE(SUPPORT_CONTACT_URL_DEFAULT().endsWith("/Purlo/api/support-contact.php"));
    const QString host = _MAKER_WEB_HOST();
    const QString bare = host.startsWith("www.") ? host.mid(4) : host;
    EXPECT_EQ(UPDATE_ALLOWED_HOSTS(), QSet<QString>({bare, "www." + bare}));
    EXPECT_EQ(QUICK_GUIDE_IMAGE_CANDIDATES().size(), 4);
    EXPECT_TRUE(QUICK_GUIDE_IMAGE_CANDIDATES().first().endsWith("/icons/quick-steps.png"));

    EXPECT_EQ(APP_VERSION(), "1.0.0");
    // The version is shared by the whole process, so it is put back below for tests that run
    // later.
    set_app_version("2.3.4");
    EXPECT_EQ(APP_VERSION(), "2.3.4");
    set_app_version(APP_VERSION_DEFAULT);

    EXPECT_EQ(STANDALONE_BLUR_STRENGTH_DEFAULT, 16);
    EXPECT_EQ(AUTO_NUDITY_RANGE_PAD_S, 0.18);
    EXPECT_EQ(SUPPORTED_MEDIA_EXTS.size(), 36);
    EXPECT_EQ(SUPPORTED_SUB_EXTS.size(), 7);
    EXPECT_EQ(_FFPROBE_SELECTOR_CODEC_TYPE.size(), 10);
}
