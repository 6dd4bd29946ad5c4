/*
 * Finds the folders the managed Python runtime needs at start-up and puts them on the module
 * search path and the DLL folder list. Both passes work alike: gather roots in native form, expand
 * them to an ordered candidate list, then hand that list to `run_pass`. Building the list is plain
 * text work apart from the glob passed in; existence is tested later, in the walk. The walk holds
 * the shared runtime-paths mutex, and DLL registration follows once it is released. A standard
 * exception ends the pass quietly.
 */
#include "runtime/search_paths.h"

#include "model/app_constants.h"
#include "model/python_semantics.h"
#include "runtime/dll_folders.h"
#include "runtime/managed_runtime.h"
#include "runtime/module_search_path.h"
#include "runtime/program_data.h"
#include "runtime/speech_runtime_folders.h"

#include <QDir>
#include <QFileInfo>

#include <exception>
#include <initializer_list>

namespace purlo
{

PathForm _platform_path_form()
{
#ifdef Q_OS_WIN
    return PathForm::Windows;
#else
    return PathForm::Linux;
#endif
}

namespace
{

// The separator comes from `form` and not from the build, so either platform's lists can be formed
// anywhere. A root that already ends in it gets no second one: "C:\" and "Lib" give "C:\Lib".
QString form_join(PathForm form, const QString &root, std::initializer_list<const char *> parts)
{
    QString path = root;
    const QChar sep = form == PathForm::Windows ? u'\\' : u'/';
    for (const char *part : parts) {
        if (!path.endsWith(sep))
            path += sep;
        path += QLatin1String(part);
    }
    return path;
}

// Collects candidates in the order they are added, duplicates included. It holds `glob` by
// reference, so the function passed in must outlive it, and `take` moves the list out, so it comes
// last.
class CandidateList
{
public:
    CandidateList(PathForm form, const SitePackagesGlob &glob) : form_(form), glob_(glob) {}

    void add(const QString &root, std::initializer_list<const char *> parts = {})
    {
        list_.append(form_join(form_, root, parts));
    }

    // Both letter cases of the Part, then (Linux) the venv's versioned folders.
    void add_site_packages_pair(const QString &root)
    {
        add(root, {"Lib", "site-packages"});
        add(root, {"lib", "site-packages"});
        if (form_ == PathForm::Linux && glob_)
            list_.append(glob_(root));
    }

    void add_all(const QStringList &paths) { list_.append(paths); }
    QStringList take() { return std::move(list_); }

private:
    PathForm form_;
    const SitePackagesGlob &glob_;
    QStringList list_;
};

// Accepts either separator, trailing ones and any letter case: "C:\py\Scripts\" matches.
bool named_scripts(const QString &folder)
{
    QString text = folder;
    text.replace(u'\\', u'/');
    while (text.endsWith(u'/'))
        text.chop(1);
    return py::lower(text.section(u'/', -1)) == QLatin1String("scripts");
}

// Purely textual. In Windows form "C:\py\Scripts" gives "C:\py", and "C:\Scripts" gives "C:", to
// which `form_join` adds the backslash again. In Linux form "/Scripts" gives "/". A path without a
// separator gives empty text.
QString parent_of(const QString &folder, PathForm form)
{
    QString text = folder;
    const QChar sep = form == PathForm::Windows ? u'\\' : u'/';
    while (text.size() > 1 && text.endsWith(sep))
        text.chop(1);
    const qsizetype at = text.lastIndexOf(sep);
    if (at < 0)
        return QString();
    return at == 0 ? QString(sep) : text.left(at);
}

// In a virtual environment on Windows the executable sits in Scripts, beside Lib, so the libraries
// are found from its parent; other folder names add nothing.
void add_executable_parent(CandidateList &list, const QString &exe_folder, PathForm form)
{
    if (!named_scripts(exe_folder))
        return;
    const QString parent = parent_of(exe_folder, form);
    list.add(parent, {"Lib"});
    list.add(parent, {"DLLs"});
    list.add_site_packages_pair(parent);
}

} // namespace

QStringList _existing_versioned_site_packages(const QString &root)
{
    const QDir lib(_join_path(root, QStringLiteral("lib")));
    QStringList found;
    // Sorted as text, so python3.10 comes before python3.9. A missing lib folder gives an empty
    // list.
    const QStringList versions =
        lib.entryList({QStringLiteral("python3.*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &version : versions) {
        const QString site = lib.filePath(version) + QStringLiteral("/site-packages");
        if (QFileInfo(site).isDir())
            found.append(site);
    }
    return found;
}

QStringList _early_search_path_candidates(const StartupPathRoots &roots, PathForm form,
                                          const SitePackagesGlob &glob)
{
    CandidateList list(form, glob);
    const QString tools = form_join(form, roots.program_folder, {"tools", "python", "tools"});
    list.add(tools, {"Lib"});
    list.add(tools, {"DLLs"});
    list.add_site_packages_pair(tools);
    list.add(roots.programdata_python_root, {"Lib"});
    list.add(roots.programdata_python_root, {"DLLs"});
    list.add_site_packages_pair(roots.programdata_python_root);
    list.add_all(roots.additional_feature_paths);
    if (roots.executable_folder) {
        const QString &exe = *roots.executable_folder;
        // Spelled out because Lib and DLLs stand between the two site-packages spellings here;
        // `add_site_packages_pair` would change the order.
        list.add(exe, {"Lib", "site-packages"});
        list.add(exe, {"Lib"});
        list.add(exe, {"DLLs"});
        list.add(exe, {"lib", "site-packages"});
        if (form == PathForm::Linux && glob)
            list.add_all(glob(exe));
        add_executable_parent(list, exe, form);
    }
    return list.take();
}

QStringList _final_search_path_candidates(const StartupPathRoots &roots, PathForm form,
                                          const SitePackagesGlob &glob)
{
    CandidateList list(form, glob);
    const QString &bundle = roots.bundle_folder;
    list.add(bundle);
    list.add(bundle, {"lib"});
    list.add(bundle, {"Lib"});
    list.add(bundle, {"DLLs"});
    list.add(bundle, {"libs"});
    list.add(bundle, {"site-packages"});
    list.add(bundle, {"Lib", "site-packages"});
    list.add(roots.managed_runtime_folder, {"Lib"});
    list.add(roots.managed_runtime_folder, {"DLLs"});
    list.add_site_packages_pair(roots.managed_runtime_folder);
    list.add_all(roots.additional_feature_paths);
    if (roots.executable_folder) {
        const QString &exe = *roots.executable_folder;
        list.add(exe);
        list.add(exe, {"Lib"});
        list.add(exe, {"DLLs"});
        list.add_site_packages_pair(exe);
        add_executable_parent(list, exe, form);
    }
    return list.take();
}

void _add_candidates_to_module_search_path(const QStringList &candidates, PathRule rule)
{
    // Held for the whole walk: the search path is read, changed and written back, and another
    // holder of this mutex must not change it in between.
    std::lock_guard lock(_runtime_paths_mutex());
    QSet<QString> seen;
    for (const QString &candidate : candidates) {
        QString resolved = _resolve_path(candidate);
        if (resolved.isEmpty())
            resolved = candidate;
        if (!QFileInfo::exists(resolved))
            continue;
        // Compares folders by identity, so two spellings with one key count once; `seen` lasts for
        // this call, so the final pass starts afresh.
        const QString key = _path_identity_key(resolved, rule);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        _register_package_folder(resolved, rule);
        // Listed already in another written form: this spelling goes first.
        QStringList entries = _module_search_path();
        // Compared as exact text, unlike the key above. A prepended folder lands ahead of those
        // prepended earlier in this loop.
        if (!entries.contains(resolved)) {
            entries.prepend(resolved);
            _set_module_search_path(entries);
        }
    }
}

namespace
{

// `form_join` and `parent_of` look for backslashes alone in Windows form, while Qt paths use "/";
// unconverted, "C:/py/Scripts" would have no parent.
QString native_form(const QString &path)
{
    return _platform_path_form() == PathForm::Windows ? QDir::toNativeSeparators(path) : path;
}

QStringList native_forms(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out.append(native_form(p));
    return out;
}

std::optional<QString> executable_folder()
{
    const QString folder = _resolve_path(BASE_DIR());
    if (folder.isEmpty())
        return std::nullopt;
    return native_form(folder);
}

void run_pass(const QStringList &candidates)
{
    _add_candidates_to_module_search_path(candidates, _platform_path_rule());
    _register_windows_dll_dirs(candidates);
}

} // namespace

// Runs before the application log exists: every failure is silent.
void _bootstrap_early_qt_paths()
{
    try {
        const QString program_folder = BASE_DIR();
        if (program_folder.isEmpty())
            return;
        StartupPathRoots roots;
        roots.program_folder = native_form(program_folder);
        roots.programdata_python_root = native_form(_programdata_python_root());
        roots.additional_feature_paths = native_forms(_iter_additional_feature_runtime_paths());
        // Caught separately, so a failure here costs the executable's entries and not the whole
        // pass.
        try {
            roots.executable_folder = executable_folder();
        } catch (const std::exception &) {
        }
        run_pass(_early_search_path_candidates(roots, _platform_path_form(),
                                               _existing_versioned_site_packages));
    } catch (const std::exception &) {
    }
}

void _configure_python_paths()
{
    try {
        // The early-pass roots stay empty; `_final_search_path_candidates` does not read them.
        StartupPathRoots roots;
        // This build never unpacks itself: the bundle is the program folder.
        roots.bundle_folder = native_form(_resolve_path(BASE_DIR()));
        roots.managed_runtime_folder = native_form(_managed_python_root());
        roots.additional_feature_paths = native_forms(_iter_additional_feature_runtime_paths());
        try {
            roots.executable_folder = executable_folder();
        } catch (const std::exception &) {
        }
        run_pass(_final_search_path_candidates(roots, _platform_path_form(),
                                               _existing_versioned_site_packages));
    } catch (const std::exception &) {
    }
}

} // namespace purlo
