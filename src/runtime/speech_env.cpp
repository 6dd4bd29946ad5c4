/*
 * Prepares the environment that children of the managed Python runtime start with. A copy of the
 * system environment first loses Python overrides and dead proxies, then gains a rebuilt PATH,
 * FFmpeg variables and UTF-8 settings. Tool paths come from the caller's lookup and feed both PATH
 * and the FFmpeg variables. The device order depends on one environment variable alone.
 */
#include "runtime/speech_env.h"

#include "model/python_semantics.h"
#include "runtime/path_identity.h"
#include "runtime/speech_runtime_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <exception>

namespace purlo
{

namespace
{

#ifdef Q_OS_WIN
constexpr QChar kPathListSeparator = u';';
#else
constexpr QChar kPathListSeparator = u':';
#endif

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

std::pair<std::optional<QString>, std::optional<QString>>
_preferred_ffmpeg_tools(const ToolLookup &find_tool)
{
    std::optional<QString> ffmpeg = find_tool(QStringLiteral("ffmpeg"));
    std::optional<QString> ffprobe = find_tool(QStringLiteral("ffprobe"));
    return {std::move(ffmpeg), std::move(ffprobe)};
}

bool _is_dead_local_proxy(const QString &value)
{
    static const QRegularExpression dead(
        QStringLiteral(R"(\A(https?://)?(127\.0\.0\.1|localhost):9(/.*)?\z)"));
    return dead.match(py::lower(py::strip(value))).hasMatch();
}

QProcessEnvironment _wordlevel_subprocess_env(const ToolLookup &find_tool)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited, these could point the child's interpreter at another installation's modules.
    for (const char *name : {"PYTHONHOME", "PYTHONPATH", "VIRTUAL_ENV", "__PYVENV_LAUNCHER__"})
        env.remove(QLatin1String(name));
    // Both spellings are listed because variable names are case-sensitive outside Windows.
    for (const char *name :
         {"HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "all_proxy"}) {
        const QString key = QLatin1String(name);
        if (env.contains(key) && _is_dead_local_proxy(env.value(key)))
            env.remove(key);
    }

    // Whatever fails here leaves the search path as far as it got.
    try {
        const QString scripts = native(_wordlevel_scripts_dir());
        const QString runtime = native(_wordlevel_python_root());
        // A lookup that throws here skips the PATH insert below, so the inherited PATH stays
        // whole.
        const auto [ffmpeg, ffprobe] = _preferred_ffmpeg_tools(find_tool);
        const auto resolved = [](const std::optional<QString> &tool) -> QString {
            return tool ? _resolve_path(*tool) : QString();
        };
        const QString ffmpeg_file = resolved(ffmpeg);
        const QString ffprobe_file = resolved(ffprobe);
        const auto folder = [](const QString &file) {
            return file.isEmpty() ? QString() : native(QFileInfo(file).absolutePath());
        };
        const QString inherited = env.value(QStringLiteral("PATH"));

        QStringList items;
        // Order is precedence: the runtime's own programs win over same-named ones in the
        // inherited PATH.
        for (const QString &item :
             {scripts, runtime, folder(ffmpeg_file), folder(ffprobe_file), inherited}) {
            if (!item.isEmpty())
                items.append(item);
        }
        QString merged = items.join(kPathListSeparator);
        // Only the ends are trimmed: an inherited "/usr/bin:" loses its last colon, since on Linux
        // an empty entry means the current folder.
        while (merged.startsWith(kPathListSeparator))
            merged.remove(0, 1);
        while (merged.endsWith(kPathListSeparator))
            merged.chop(1);
        env.insert(QStringLiteral("PATH"), merged);

        // Without a found ffmpeg, inherited values of both variables stay.
        if (!ffmpeg_file.isEmpty()) {
            env.insert(QStringLiteral("FFMPEG_BINARY"), native(ffmpeg_file));
            env.insert(QStringLiteral("IMAGEIO_FFMPEG_EXE"), native(ffmpeg_file));
        }
    } catch (const std::exception &) {
    }

    // Set outside the try, so a failed lookup still leaves the child using UTF-8.
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    env.insert(QStringLiteral("PYTHONUTF8"), QStringLiteral("1"));
    return env;
}

QStringList _whisperx_device_attempts()
{
    const QString device = py::lower(py::strip(qEnvironmentVariable("PURLO_WHISPERX_DEVICE")));
    // " CPU " also counts; any other value, or none, gives both devices.
    if (device == QLatin1String("cpu"))
        return {QStringLiteral("cpu")};
    return {QStringLiteral("cuda"), QStringLiteral("cpu")};
}

} // namespace purlo
