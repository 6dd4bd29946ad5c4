/*
 * Decides whether a speech model is on disk by looking in two places: a folder of single ".pt"
 * files, then a hub cache of repository folders. Each root comes from environment variables tried
 * in a fixed order, with the home folder as the last resort; if that is needed and cannot be
 * found, std::runtime_error is thrown. One non-empty candidate file or one repository folder with
 * a snapshot is enough. _whisperx_model_attempts stands apart: it only trims the configured name
 * and falls back to the default.
 */
#include "runtime/whisper_model_cache.h"

#include "model/processing_defaults.h"
#include "model/python_semantics.h"
#include "runtime/path_identity.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <stdexcept>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace purlo
{

namespace
{

// An environment variable counts only when it holds text after trimming.
std::optional<QString> env_text(const char *name)
{
    const QString value = py::strip(qEnvironmentVariable(name));
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// The home folder as Python's expanduser finds it.
std::optional<QString> home_folder()
{
#ifdef Q_OS_WIN
    if (qEnvironmentVariableIsSet("USERPROFILE"))
        return qEnvironmentVariable("USERPROFILE");
    // HOMEDRIVE may be unset; it then adds nothing and HOMEPATH stands alone.
    if (qEnvironmentVariableIsSet("HOMEPATH"))
        return qEnvironmentVariable("HOMEDRIVE") + qEnvironmentVariable("HOMEPATH");
    return std::nullopt;
#else
    // A HOME that is set but empty means "/". The user database is asked only when HOME is not set
    // at all.
    if (qEnvironmentVariableIsSet("HOME")) {
        const QString home = qEnvironmentVariable("HOME");
        return home.isEmpty() ? QStringLiteral("/") : home;
    }
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return QFile::decodeName(entry->pw_dir);
    return std::nullopt;
#endif
}

// "~" and "~/…" become the home folder; none when it cannot be determined.
std::optional<QString> expand_home(const QString &path)
{
    // Only the bare "~" and "~" before a slash or backslash are replaced; a form such as "~name/x"
    // comes back unchanged.
    if (path != QLatin1String("~") && !path.startsWith(QLatin1String("~/")) &&
        !path.startsWith(QLatin1String("~\\")))
        return path;
    const std::optional<QString> home = home_folder();
    if (!home)
        return std::nullopt;
    // Dropping just the "~" keeps the separator: "~/models" with home "/home/u" gives
    // "/home/u/models".
    return *home + path.mid(1);
}

QString required_home()
{
    const std::optional<QString> home = home_folder();
    if (!home)
        throw std::runtime_error("Could not determine home directory.");
    return *home;
}

QString join(const QString &base, std::initializer_list<const char *> parts)
{
    QString path = base;
    for (const char *part : parts)
        path = _join_path(path, QLatin1String(part));
    return path;
}

// Trims and lower-cases the name; a missing or blank one becomes the default model.
QString cache_form(const std::optional<QString> &model_name)
{
    const QString model = py::lower(py::strip(model_name.value_or(QString())));
    return model.isEmpty() ? WHISPER_MODEL_NAME : model;
}

// The first variable that holds text wins, and blank ones are passed over. USERPROFILE is
// consulted on every platform, before the home folder.
QString hub_cache_root()
{
    if (const auto hub = env_text("HUGGINGFACE_HUB_CACHE"))
        return *hub; // taken as written: no "~" replacement
    if (const auto hf_home = env_text("HF_HOME")) {
        const std::optional<QString> expanded = expand_home(*hf_home);
        if (!expanded)
            throw std::runtime_error("Could not determine home directory.");
        return _join_path(*expanded, QStringLiteral("hub"));
    }
    if (const auto profile = env_text("USERPROFILE"))
        return join(*profile, {".cache", "huggingface", "hub"});
    return join(required_home(), {".cache", "huggingface", "hub"});
}

QStringList hub_repository_folders(const QString &model)
{
    const auto repo = [](const char *size) {
        return QStringLiteral("models--Systran--faster-whisper-") + QLatin1String(size);
    };
    // The order matters: both exact tests must precede the "large-v" prefix below, which would
    // otherwise send these names to large-v3. The later prefix tests let "medium.en" share the
    // folder of "medium". A name no rule fits gets two folders, and a snapshot in either one
    // counts.
    if (model == QLatin1String("large-v1"))
        return {repo("large-v1")};
    if (model == QLatin1String("large-v2"))
        return {repo("large-v2")};
    if (model == WHISPER_MODEL_NAME || model.startsWith(QLatin1String("large-v")))
        return {repo("large-v3")};
    if (model.startsWith(QLatin1String("medium")))
        return {repo("medium")};
    if (model.startsWith(QLatin1String("small")))
        return {repo("small")};
    if (model.startsWith(QLatin1String("base")))
        return {repo("base")};
    return {repo("large-v3"), repo("medium")};
}

} // namespace

QStringList _whisperx_model_attempts(const QString &configured)
{
    QString model = py::strip(configured);
    if (model.isEmpty())
        model = py::strip(WHISPER_MODEL_NAME);
    // Reached only when the default itself is blank; it is then passed on untrimmed, so the list
    // still has its one entry.
    if (model.isEmpty())
        model = WHISPER_MODEL_NAME;
    return {model};
}

QStringList _whisperx_model_attempts()
{
    return _whisperx_model_attempts(WHISPERX_TRANSCRIBE_MODEL());
}

QString _whisper_cache_dir()
{
    if (const auto dir = env_text("WHISPER_CACHE_DIR")) {
        // When "~" cannot be resolved, the next rule is tried, unlike HF_HOME in hub_cache_root,
        // which throws.
        if (const auto expanded = expand_home(*dir))
            return *expanded;
    }
    if (const auto xdg = env_text("XDG_CACHE_HOME")) {
        if (const auto expanded = expand_home(*xdg))
            return _join_path(*expanded, QStringLiteral("whisper"));
    }
    if (const auto profile = env_text("USERPROFILE"))
        return join(*profile, {".cache", "whisper"});
    return join(required_home(), {".cache", "whisper"});
}

// Builds paths without checking that they exist. For example, "Medium.PT" is lowered to
// "medium.pt" and cut to "medium"; if that is not the default name, the paths end in "medium.pt"
// and "medium.en.pt". The second name is added on an exact match only, so "medium.en" gets no
// partner.
QStringList _whisper_model_cache_candidates(const std::optional<QString> &model_name)
{
    QString model = cache_form(model_name);
    if (model.endsWith(QLatin1String(".pt")))
        model.chop(3);
    QStringList names{model};
    if (model == WHISPER_MODEL_NAME)
        names.append(QStringLiteral("large-v2"));
    else if (model == QLatin1String("medium"))
        names.append(QStringLiteral("medium.en"));
    else if (model == QLatin1String("small"))
        names.append(QStringLiteral("small.en"));
    else if (model == QLatin1String("base"))
        names.append(QStringLiteral("base.en"));

    const QString cache = _whisper_cache_dir();
    QStringList candidates;
    QSet<QString> taken;
    for (const QString &raw : names) {
        const QString name = py::lower(py::strip(raw));
        // A name of just ".pt" is empty by now and is skipped, so the result can be an empty list.
        // The set keeps a name from being listed twice, as when the default is itself "large-v2".
        if (name.isEmpty() || taken.contains(name))
            continue;
        taken.insert(name);
        candidates.append(_join_path(cache, name + QStringLiteral(".pt")));
    }
    return candidates;
}

bool _has_hf_snapshot(const QString &repo_dir)
{
    const QFileInfo snapshots(_join_path(repo_dir, QStringLiteral("snapshots")));
    if (!snapshots.isDir())
        return false;
    // Hidden and system entries are listed too. Plain files do not count, and what a snapshot
    // folder holds is not examined.
    const QFileInfoList entries =
        QDir(snapshots.filePath())
            .entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            return true;
    }
    return false;
}

bool _has_whisperx_model_cached(const std::optional<QString> &model_name)
{
    for (const QString &candidate : _whisper_model_cache_candidates(model_name)) {
        const QFileInfo file(candidate);
        // An empty file does not count as a cached model.
        if (file.isFile() && file.size() > 0)
            return true;
    }
    // The hub test keeps a ".pt" ending in the name.
    const QString model = cache_form(model_name);
    // Worked out only after the file search found nothing, so a home folder error from the hub
    // rules cannot hide a model file already found.
    const QString root = hub_cache_root();
    for (const QString &folder : hub_repository_folders(model)) {
        if (_has_hf_snapshot(_join_path(root, folder)))
            return true;
    }
    return false;
}

} // namespace purlo
