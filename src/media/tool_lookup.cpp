/*
 * Resolves a tool name to a file path through an ordered list of places, where the first match
 * wins. find_tool drives the search: whisperx is looked for in the managed runtime alone, while
 * other names go through the override folder and then the platform's rules. On Windows these are
 * the known install folders followed by a command search; elsewhere they are the program folder,
 * PATH and then the known folders. The Windows search helpers take environment text as arguments,
 * and find_tool is what reads the real environment.
 */
#include "media/tool_lookup.h"

#include "model/app_constants.h"
#include "model/python_semantics.h"
#include "runtime/managed_runtime.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace purlo {

namespace {

QString normalized_tool_name(const QString &name)
{
    // " FFmpeg " becomes "ffmpeg", so callers may compare the result with plain lower-case names.
    return py::lower(py::strip(name));
}

bool is_ffmpeg_pair_name(const QString &normalized)
{
    return normalized == u"ffmpeg" || normalized == u"ffprobe";
}

// Only a regular file we may run counts; a folder or a plain file named like
// the tool would only fail later when started.
[[maybe_unused]] bool is_regular_executable(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st
    {
    };
    // stat follows links, so a link to an executable counts as the executable itself.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::access(native.constData(), X_OK) == 0;
}

QString windows_form(QString path)
{
    path.replace(u'/', u'\\');
    return path;
}

[[maybe_unused]] QString env_text(const char *name)
{
    return qEnvironmentVariable(name);
}

} // namespace

QString _windows_tool_path_key(const QString &path)
{
    return py::lower(windows_form(path));
}

void _add_recursive_matches(const QString &root, const QString &exe_name, QStringList &candidates)
{
    const QFileInfo root_info(root);
    if (!root_info.exists() || !root_info.isDir())
        return;
    // Names are compared by key, so "FFmpeg.EXE" on disk matches "ffmpeg.exe" even on a
    // case-sensitive file system.
    const QString target = _windows_tool_path_key(exe_name);

    // Seeded with the keys already in the list, so a path the caller added beforehand, such as
    // "<root>/bin/ffmpeg.exe", is not added again by the walk.
    QStringList seen_keys;
    for (const QString &c : candidates)
        seen_keys.append(_windows_tool_path_key(c));

    // Pre-order walk: a folder's own files, then each sub-folder's whole tree
    // in listing order. Links to folders are not followed.
    std::function<void(const QString &)> visit = [&](const QString &folder) {
        QDir dir(folder);
        if (!dir.isReadable())
            return;
        const QFileInfoList entries = dir.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        bool matched = false;
        // Sub-folders are collected here and visited after the folder's own match is appended;
        // otherwise a deeper copy would come before a nearer one. Leaving out linked folders also
        // keeps a link to a parent from making the walk endless.
        QStringList subfolders;
        for (const QFileInfo &entry : entries) {
            const bool is_folder = entry.isDir();
            if (is_folder) {
                if (!entry.isSymLink())
                    subfolders.append(entry.filePath());
                continue;
            }
            if (_windows_tool_path_key(entry.fileName()) == target)
                matched = true;
        }
        if (matched) {
            // The appended path carries the lower-case name, not the spelling found on disk, and a
            // folder holding several spellings gives one entry.
            const QString candidate = folder + u'/' + py::lower(exe_name);
            const QString key = _windows_tool_path_key(candidate);
            if (!seen_keys.contains(key)) {
                seen_keys.append(key);
                candidates.append(candidate);
            }
        }
        for (const QString &sub : subfolders)
            visit(sub);
    };
    visit(root_info.filePath());
}

QStringList _windows_known_tool_candidates(const QString &name, const QString &root)
{
    const QString n = normalized_tool_name(name);
    QStringList candidates;
    if (n.isEmpty() || !is_ffmpeg_pair_name(n))
        return candidates;
    const QString exe = n + QStringLiteral(".exe");
    auto add = [&](const QString &p) {
        const QString key = _windows_tool_path_key(p);
        for (const QString &c : candidates)
            if (_windows_tool_path_key(c) == key)
                return;
        candidates.append(p);
    };
    // The two fixed places come first and are added without looking at the disk, so a caller has
    // to test each result for existence.
    add(root + u'/' + exe);
    add(root + QStringLiteral("/bin/") + exe);
    _add_recursive_matches(root, exe, candidates);
    return candidates;
}

std::optional<QString> _windows_which(const QString &name, const QString &program_dir,
                                      const QString &path_env, const QString &pathext_env)
{
    if (name.isEmpty())
        return std::nullopt;
    QStringList exts;
    for (const QString &e :
         (pathext_env.isEmpty() ? QStringLiteral(".COM;.EXE;.BAT;.CMD;.VBS;.JS;.WS;.MSC")
                                : pathext_env)
             .split(u';', Qt::SkipEmptyParts))
        exts.append(e);
    // With ".COM;.EXE", "ffmpeg" is tried as "ffmpeg.COM" and then "ffmpeg.EXE", while
    // "ffmpeg.exe" already has a listed ending and is tried as it stands.
    QStringList names;
    bool has_ext = false;
    for (const QString &e : exts)
        if (name.endsWith(e, Qt::CaseInsensitive))
            has_ext = true;
    if (has_ext) {
        names.append(name);
    } else {
        for (const QString &e : exts)
            names.append(name + e);
    }
    auto usable = [](const QString &p) {
        const QFileInfo fi(p);
        return fi.exists() && !fi.isDir();
    };

    const QString slashed = QString(name).replace(u'\\', u'/');
    // A name with a folder part is tested where it points, with the same endings; neither the
    // program folder nor PATH is searched for it.
    if (slashed.contains(u'/')) {
        for (const QString &n : names) {
            const QString p = QString(n).replace(u'\\', u'/');
            if (usable(p))
                return windows_form(p);
        }
        return std::nullopt;
    }

    // The program folder stands where Windows would put the working folder.
    QStringList folders;
    QStringList keys;
    // The first spelling of a folder wins: "C:\Tools" after "c:/tools" has the same key and is
    // dropped.
    auto add_folder = [&](const QString &f) {
        if (f.isEmpty())
            return;
        const QString key = _windows_tool_path_key(f);
        if (keys.contains(key))
            return;
        keys.append(key);
        folders.append(f);
    };
    add_folder(program_dir);
    for (const QString &f : path_env.split(u';', Qt::SkipEmptyParts))
        add_folder(f);
    // Folders form the outer loop, so an earlier folder wins with any of the endings over a later
    // folder whose ending stands first in the list.
    for (const QString &folder : folders) {
        for (const QString &n : names) {
            // The test uses "/" because Qt reads that form on every platform; the result is put
            // together separately in "\" form.
            const QString p = QString(folder).replace(u'\\', u'/') + u'/' + n;
            if (usable(p))
                return windows_form(folder) + u'\\' + n;
        }
    }
    return std::nullopt;
}

QString _windows_tool_pathext(const QString &name, const QString &pathext_env)
{
    QString n = normalized_tool_name(name);
    // A given ending is removed before the comparison, so "FFmpeg.exe" is held to the same two
    // endings as "ffmpeg".
    for (const QLatin1String ext : {QLatin1String(".exe"), QLatin1String(".com")})
        if (n.endsWith(ext))
            n.chop(ext.size());
    return is_ffmpeg_pair_name(n) ? QStringLiteral(".COM;.EXE") : pathext_env;
}

QStringList _known_tool_candidates(const QString &name)
{
#ifdef Q_OS_WIN
    return _windows_known_tool_candidates(name);
#else
    const QString n = normalized_tool_name(name);
    if (!is_ffmpeg_pair_name(n))
        return {};
    return {QStringLiteral("/usr/local/bin/") + n, QStringLiteral("/usr/bin/") + n};
#endif
}

std::optional<QString> find_tool(const QString &name)
{
    // The normalized name picks the rule and names the file in the override folder; the program
    // folder and PATH steps use the name as given, with its case kept.
    const QString n = normalized_tool_name(name);
    if (n == u"whisperx") {
        const QString exe = _managed_whisperx_exe();
#ifdef Q_OS_WIN
        if (QFileInfo(exe).isFile())
            return windows_form(exe);
#else
        if (is_regular_executable(exe))
            return exe;
#endif
        // Ending here keeps a whisperx found elsewhere on PATH from standing in for the managed
        // one.
        return std::nullopt;
    }

#ifdef Q_OS_WIN
    // Tests point the lookup at a folder of fake tools.
    const QString override_dir = env_text("PURLO_TEST_TOOL_DIR");
    // A tool missing from the override folder does not end the search, which goes on with the real
    // places.
    if (!override_dir.isEmpty() && !n.isEmpty()) {
        const QString exe = n.endsWith(u".exe") ? n : n + QStringLiteral(".exe");
        const QString p = QDir(override_dir).absoluteFilePath(exe);
        if (QFileInfo(p).isFile())
            return windows_form(QDir::cleanPath(p));
    }
    // Known folders come before PATH here, the reverse of the order on other platforms.
    for (const QString &candidate : _known_tool_candidates(name)) {
        if (QFileInfo(candidate).isFile())
            return windows_form(candidate);
    }
    return _windows_which(name, BASE_DIR(), env_text("PATH"),
                          _windows_tool_pathext(name, env_text("PATHEXT")));
#else
    if (n.isEmpty())
        return std::nullopt;

    // Tests point the lookup at a folder of fake tools.
    const QString override_dir = env_text("PURLO_TEST_TOOL_DIR");
    if (!override_dir.isEmpty()) {
        const QString p = QDir(override_dir).absoluteFilePath(n);
        if (is_regular_executable(p))
            return QDir::cleanPath(p);
    }

    if (name.contains(u'/')) {
        // A path with a folder part is tested alone, and only when absolute:
        // a relative one would be read against the working folder.
        if (QDir::isAbsolutePath(name) && is_regular_executable(name))
            return QDir::cleanPath(name);
        return std::nullopt;
    }

    const QString program_dir = BASE_DIR();
    if (!program_dir.isEmpty()) {
        // The program folder is tried before PATH, so a copy placed there takes precedence over an
        // installed one.
        const QString p = QDir(program_dir).absoluteFilePath(name);
        if (is_regular_executable(p))
            return QDir::cleanPath(p);
    }

    // Relative PATH entries (and the empty entry) would mean the working folder.
    for (const QString &folder : env_text("PATH").split(u':', Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(folder))
            continue;
        // Passing a single folder leaves the PATH order to this loop, so when a result fails the
        // test below, the next entry still gets its turn.
        const QString found = QStandardPaths::findExecutable(name, {folder});
        if (!found.isEmpty() && is_regular_executable(found))
            return QDir::cleanPath(found);
    }

    // This fallback finds the pair when PATH lacks these folders; other names have no candidates
    // and end with none.
    for (const QString &candidate : _known_tool_candidates(name)) {
        if (is_regular_executable(candidate))
            return candidate;
    }
    return std::nullopt;
#endif
}

QString require_tool(const QString &name)
{
    // An empty path counts as missing, so a caller never receives an empty program name.
    if (const auto path = find_tool(name); path && !path->isEmpty())
        return *path;
    throw std::runtime_error(("Required tool not found: " + name).toStdString());
}

std::function<std::optional<QString>(const QString &)> tool_lookup_function()
{
    // The callable captures nothing and searches anew on each call, so it can be stored for any
    // length of time.
    return [](const QString &name) { return find_tool(name); };
}

} // namespace purlo
