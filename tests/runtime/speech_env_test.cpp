/*
 * Builds the environment a speech child process is started with and checks the decisions behind
 * it: which proxies are dropped, which tool folders join PATH, and which devices are tried. The
 * environment tests first make a SpeechWorld, which puts known values into this process's own
 * variables, then hand _wordlevel_subprocess_env a tool lookup and read the result. The lookups
 * find both tools, find nothing, or throw. Because the inputs are real process variables, the
 * guard has to stay alive until the calls that read them are done.
 */
#include "env_guard.h"
#include "media_fixtures.h"
#include "temp_dir.h"

#include "runtime/speech_env.h"
#include "runtime/speech_runtime_folders.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace purlo;
using namespace purlo::test;

namespace {

ToolLookup real_tools()
{
    return [](const QString &name) -> std::optional<QString> {
        if (name == QLatin1String("ffmpeg"))
            return ffmpeg_path();
        if (name == QLatin1String("ffprobe"))
            return ffprobe_path();
        return std::nullopt;
    };
}

ToolLookup no_tools()
{
    return [](const QString &) -> std::optional<QString> { return std::nullopt; };
}

// The platform's search-path list: its separator, folders in native form.
#ifdef Q_OS_WIN
constexpr QChar kSep = u';';
// The empty entry in the middle and the separator at the end are deliberate inputs: the first has
// to reach the child unchanged, the second shows whether folders were put in front.
const char kInheritedPath[] = "C:\\tools;C:\\Windows;;C:\\bin;";
#else
constexpr QChar kSep = u':';
const char kInheritedPath[] = "/usr/local/bin:/usr/bin::/bin:";
#endif

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The inherited path as it ends the child's: without its trailing separator.
QString inherited_path_in_child()
{
    QString path = QString::fromLatin1(kInheritedPath);
    // Only the last character goes, so "/usr/bin::/bin:" becomes "/usr/bin::/bin" and the empty
    // middle entry stays in the expected value.
    path.chop(1);
    return path;
}

struct SpeechWorld
{
    TempDir dir;
    EnvGuard env;
    SpeechWorld()
    {
        env.set("ProgramData", dir.path().toUtf8());
        env.set("PATH", kInheritedPath);
        // With both unset, a value seen later in the child's environment comes from the code under
        // test or from a test that set it itself.
        env.unset("FFMPEG_BINARY").unset("IMAGEIO_FFMPEG_EXE");
    }
};

} // namespace

TEST(Runtime_SpeechEnv, DeadLocalProxyIsOnlyPortNineOnLoopback)
{
    struct Case
    {
        const char *value;
        bool dead;
    };
    // Surrounding blanks, letter case, an http or https scheme and a path after the port make no
    // difference. The port is compared whole, so 90 and 9090 do not pass for 9, and a socks5
    // address is kept even with the same host and port.
    const Case cases[] = {
        {"http://127.0.0.1:9", true},
        {"LOCALHOST:9/", true},
        {"  https://localhost:9/any/path  ", true},
        {"127.0.0.1:9", true},
        {"http://127.0.0.1:90", false},
        {"http://127.0.0.1:9090", false},
        {"http://localhost:8080", false},
        {"http://127.0.0.2:9", false},
        {"http://[::1]:9", false},
        {"socks5://127.0.0.1:9", false},
        {"   ", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(_is_dead_local_proxy(QString::fromLatin1(c.value)), c.dead) << c.value;
}

TEST(Runtime_SpeechEnv, ChildEnvironmentUsesTheManagedRuntime)
{
    SpeechWorld world;
    // The first four would steer the child towards another Python installation and have to vanish.
    // PYTHONIOENCODING is different: it is expected to be overwritten, not removed.
    world.env.set("PYTHONHOME", "/elsewhere")
        .set("PYTHONPATH", "/elsewhere/lib")
        .set("VIRTUAL_ENV", "/venv")
        .set("__PYVENV_LAUNCHER__", "/venv/bin/python")
        .set("PYTHONIOENCODING", "latin-1");
#ifdef Q_OS_WIN
    // One variable per name whatever its case: no lower-case twins here.
    world.env.set("HTTP_PROXY", "http://127.0.0.1:9")
        .set("HTTPS_PROXY", "http://proxy.example:3128")
        .set("ALL_PROXY", "LOCALHOST:9/");
    const char *const dead_proxies[] = {"HTTP_PROXY", "ALL_PROXY"};
#else
    // Names differing in case are separate variables here, so each is judged by its own value:
    // HTTP_PROXY is dropped while http_proxy, naming a live address, stays.
    world.env.set("HTTP_PROXY", "http://127.0.0.1:9")
        .set("HTTPS_PROXY", "LOCALHOST:9/")
        .set("ALL_PROXY", "socks5://127.0.0.1:9")
        .set("http_proxy", "http://proxy.example:3128")
        .set("https_proxy", "  ")
        .unset("all_proxy");
    const char *const dead_proxies[] = {"HTTP_PROXY", "HTTPS_PROXY"};
#endif

    const QProcessEnvironment env = _wordlevel_subprocess_env(real_tools());

    for (const char *gone : {"PYTHONHOME", "PYTHONPATH", "VIRTUAL_ENV", "__PYVENV_LAUNCHER__"})
        EXPECT_FALSE(env.contains(QLatin1String(gone))) << gone;
    for (const char *gone : dead_proxies)
        EXPECT_FALSE(env.contains(QLatin1String(gone))) << gone;
#ifdef Q_OS_WIN
    EXPECT_EQ(env.value("HTTPS_PROXY"), QStringLiteral("http://proxy.example:3128"));
#else
    EXPECT_EQ(env.value("ALL_PROXY"), QStringLiteral("socks5://127.0.0.1:9"));
    EXPECT_EQ(env.value("http_proxy"), QStringLiteral("http://proxy.example:3128"));
    // A blank value does not count as a dead proxy, so it is passed on with its two spaces.
    EXPECT_EQ(env.value("https_proxy"), QStringLiteral("  "));
#endif
    EXPECT_EQ(env.value("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    EXPECT_EQ(env.value("PYTHONUTF8"), QStringLiteral("1"));

    // Links are resolved first: if the tool found is a link, the folder expected on PATH is that
    // of the file it leads to.
    const QString ffmpeg = QFileInfo(ffmpeg_path()).canonicalFilePath();
    const QString ffprobe = QFileInfo(ffprobe_path()).canonicalFilePath();
    // The order decides which program wins, so the managed runtime's folders stand before anything
    // inherited. Duplicates are not merged: with both tools in /usr/bin, that folder is expected
    // twice in a row.
    const QString expected_path =
        QStringList{native(_wordlevel_scripts_dir()), native(_wordlevel_python_root()),
                    native(QFileInfo(ffmpeg).absolutePath()),
                    native(QFileInfo(ffprobe).absolutePath()), inherited_path_in_child()}
            .join(kSep);
    EXPECT_EQ(env.value("PATH"), expected_path);
#ifdef Q_OS_WIN
    EXPECT_EQ(_wordlevel_scripts_dir(), _wordlevel_python_root() + QStringLiteral("/Scripts"));
#else
    EXPECT_EQ(_wordlevel_scripts_dir(), _wordlevel_python_root() + QStringLiteral("/bin"));
#endif
    EXPECT_EQ(env.value("FFMPEG_BINARY"), native(ffmpeg));
    EXPECT_EQ(env.value("IMAGEIO_FFMPEG_EXE"), native(ffmpeg));

    // Our own environment is left as it was.
    EXPECT_EQ(qEnvironmentVariable("PYTHONHOME"), QStringLiteral("/elsewhere"));
    EXPECT_EQ(qEnvironmentVariable("HTTP_PROXY"), QStringLiteral("http://127.0.0.1:9"));
    EXPECT_EQ(qEnvironmentVariable("PYTHONIOENCODING"), QStringLiteral("latin-1"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("FFMPEG_BINARY"));
}

TEST(Runtime_SpeechEnv, WithoutFfmpegThePathSkipsItsFolders)
{
    SpeechWorld world;
    // Without an ffmpeg to put there, an inherited value must survive, while the unset
    // FFMPEG_BINARY must not appear.
    world.env.set("IMAGEIO_FFMPEG_EXE", "/inherited/ffmpeg");
    const QProcessEnvironment env = _wordlevel_subprocess_env(no_tools());
    EXPECT_EQ(env.value("PATH"), native(_wordlevel_scripts_dir()) + kSep +
                                     native(_wordlevel_python_root()) + kSep +
                                     inherited_path_in_child());
    EXPECT_FALSE(env.contains("FFMPEG_BINARY"));
    EXPECT_EQ(env.value("IMAGEIO_FFMPEG_EXE"), QStringLiteral("/inherited/ffmpeg"));
}

TEST(Runtime_SpeechEnv, FailingLookupLeavesTheInheritedPath)
{
    SpeechWorld world;
    world.env.set("PYTHONUTF8", "0");
    const ToolLookup broken = [](const QString &) -> std::optional<QString> {
        throw std::runtime_error("lookup failed");
    };
    const QProcessEnvironment env = _wordlevel_subprocess_env(broken);
    // The whole value is compared, trailing separator included: when the lookup throws, not even
    // the runtime's own folders are added. The exception does not reach the caller, and the Python
    // text settings below are still applied.
    EXPECT_EQ(env.value("PATH"), QString::fromLatin1(kInheritedPath));
    EXPECT_FALSE(env.contains("FFMPEG_BINARY"));
    EXPECT_EQ(env.value("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    EXPECT_EQ(env.value("PYTHONUTF8"), QStringLiteral("1"));
    // The helper itself lets the exception through, unlike the function that builds the
    // environment.
    EXPECT_THROW(_preferred_ffmpeg_tools(broken), std::runtime_error);
}

TEST(Runtime_SpeechEnv, PreferredToolsAskForFfmpegThenFfprobe)
{
    QStringList asked;
    const ToolLookup recording = [&](const QString &name) -> std::optional<QString> {
        asked.append(name);
        if (name == QLatin1String("ffprobe"))
            return QStringLiteral("/x/ffprobe");
        return std::nullopt;
    };
    const auto [ffmpeg, ffprobe] = _preferred_ffmpeg_tools(recording);
    // A missing ffmpeg does not end the search: ffprobe is still asked for, and each result stands
    // on its own.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}));
    EXPECT_FALSE(ffmpeg.has_value());
    EXPECT_EQ(ffprobe, QStringLiteral("/x/ffprobe"));
}

TEST(Runtime_SpeechEnv, DeviceAttemptsFollowTheOverride)
{
    struct Case
    {
        std::optional<QByteArray> value;
        QStringList devices;
    };
    const QStringList both{QStringLiteral("cuda"), QStringLiteral("cpu")};
    // Only "cpu", after trimming and ignoring case, shortens the list. An unknown word such as
    // "gpu" gives both devices, with cuda first, just as an empty or absent variable does.
    const Case cases[] = {
        {QByteArray("cuda"), both},
        {QByteArray("  CUDA "), both},
        {QByteArray("cpu"), {QStringLiteral("cpu")}},
        {QByteArray(" Cpu\t"), {QStringLiteral("cpu")}},
        {QByteArray("gpu"), both},
        {QByteArray(""), both},
        {std::nullopt, both},
    };
    for (const Case &c : cases) {
        EnvGuard env;
        if (c.value)
            env.set("PURLO_WHISPERX_DEVICE", *c.value);
        else
            env.unset("PURLO_WHISPERX_DEVICE");
        // The temporary made by value_or lives until the end of the whole statement, so the
        // pointer from data() is still valid when the message is written.
        EXPECT_EQ(_whisperx_device_attempts(), c.devices) << c.value.value_or("<unset>").data();
    }
}
