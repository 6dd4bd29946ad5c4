/*
 * Checks how the folders for the module search path are chosen and added. Candidate lists are
 * first built from a set of root folders as plain text, in Windows or Linux form, and a walk then
 * adds those that exist on disk. The search path is one list for the whole process, so each case
 * that reads it sets its starting content first. The last case runs the early and the final
 * startup pass in that order, since the second builds on what the first has listed.
 */
#include "env_guard.h"
#include "temp_dir.h"

#include "model/app_constants.h"
#include "runtime/dll_folders.h"
#include "runtime/module_search_path.h"
#include "runtime/search_paths.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace {

// Gives an empty string for a path that does not exist, so the folder has to be created before
// this is called.
QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The roots are invented and nothing is looked up on disk for them, so the Windows lists can be
// checked on Linux too. Only the executable's folder varies between the cases.
StartupPathRoots windows_roots(const QString &exe)
{
    StartupPathRoots roots;
    roots.program_folder = QStringLiteral("C:\\Program Files\\Purlo");
    roots.programdata_python_root = QStringLiteral("C:\\ProgramData\\Purlo\\python");
    roots.bundle_folder = QStringLiteral("C:\\Program Files\\Purlo");
    roots.managed_runtime_folder = QStringLiteral("C:\\ProgramData\\Purlo\\python");
    // Short markers instead of real paths make it easy to see where the feature folders land in a
    // list; they are passed on without any subfolder added.
    roots.additional_feature_paths = {QStringLiteral("F1"), QStringLiteral("F2")};
    roots.executable_folder = exe;
    return roots;
}

// The same arrangement with forward slashes. The program, bundle and, in most cases, executable
// folder are one, which is why the final list names it twice.
StartupPathRoots linux_roots(const QString &exe)
{
    StartupPathRoots roots;
    roots.program_folder = QStringLiteral("/opt/purlo");
    roots.programdata_python_root = QStringLiteral("/pd/Purlo/python");
    roots.bundle_folder = QStringLiteral("/opt/purlo");
    roots.managed_runtime_folder = QStringLiteral("/pd/Purlo/python");
    roots.additional_feature_paths = {QStringLiteral("F1"), QStringLiteral("F2")};
    roots.executable_folder = exe;
    return roots;
}

// Stands in for the search on disk and reports one versioned folder for whatever root it is asked
// about, so the expected lists can show where these folders are inserted.
QStringList fake_glob(const QString &root)
{
    return {root + QStringLiteral("/lib/python3.11/site-packages")};
}

struct ListCase
{
    const char *name;
    QStringList actual;
    QStringList expected;
};

} // namespace

// The lists are compared whole, because their order decides which folder is added to the search
// path first. Duplicates are still allowed at this stage; the walk removes them later.
TEST(Runtime_StartupSearchPaths, CandidateListsInBothForms)
{
    const QString pf = QStringLiteral("C:\\Program Files\\Purlo");
    const QString tools = pf + QStringLiteral("\\tools\\python\\tools");
    const QString pd = QStringLiteral("C:\\ProgramData\\Purlo\\python");
    const QString py = QStringLiteral("C:\\Py");
    // The early pass puts site-packages first for the executable's folder, unlike for the other
    // roots, where Lib and DLLs come first. The final pass uses the latter order here too and
    // starts with the folder itself.
    const QStringList win_exe_part{pf + "\\Lib\\site-packages", pf + "\\Lib", pf + "\\DLLs",
                                   pf + "\\lib\\site-packages"};
    // Added only when the executable lies in a Scripts folder: the interpreter's libraries are
    // then next to that folder, in its parent.
    const QStringList win_scripts_parent{py + "\\Lib", py + "\\DLLs", py + "\\Lib\\site-packages",
                                         py + "\\lib\\site-packages"};
    const QStringList win_early_head{tools + "\\Lib",
                                     tools + "\\DLLs",
                                     tools + "\\Lib\\site-packages",
                                     tools + "\\lib\\site-packages",
                                     pd + "\\Lib",
                                     pd + "\\DLLs",
                                     pd + "\\Lib\\site-packages",
                                     pd + "\\lib\\site-packages",
                                     "F1",
                                     "F2"};
    const QStringList win_final_head{pf,
                                     pf + "\\lib",
                                     pf + "\\Lib",
                                     pf + "\\DLLs",
                                     pf + "\\libs",
                                     pf + "\\site-packages",
                                     pf + "\\Lib\\site-packages",
                                     pd + "\\Lib",
                                     pd + "\\DLLs",
                                     pd + "\\Lib\\site-packages",
                                     pd + "\\lib\\site-packages",
                                     "F1",
                                     "F2"};
    const QStringList win_final_exe{pf, pf + "\\Lib", pf + "\\DLLs", pf + "\\Lib\\site-packages",
                                    pf + "\\lib\\site-packages"};
    // Written in capitals on purpose, to show that the folder's name is recognised without regard
    // to case.
    const QString scripts = py + QStringLiteral("\\SCRIPTS");
    const QStringList win_final_scripts{scripts, scripts + "\\Lib", scripts + "\\DLLs",
                                        scripts + "\\Lib\\site-packages",
                                        scripts + "\\lib\\site-packages"};
    const QStringList win_early_scripts{scripts + "\\Lib\\site-packages", scripts + "\\Lib",
                                        scripts + "\\DLLs", scripts + "\\lib\\site-packages"};

    const QString lt = QStringLiteral("/opt/purlo/tools/python/tools");
    const QString lp = QStringLiteral("/pd/Purlo/python");
    const QString le = QStringLiteral("/opt/purlo");
    // Each root's versioned folder comes directly after its other four. The tools root and the
    // ProgramData root give five entries each, and F1 and F2 bring the shared part to 12.
    const QStringList linux_early{lt + "/Lib",
                                  lt + "/DLLs",
                                  lt + "/Lib/site-packages",
                                  lt + "/lib/site-packages",
                                  lt + "/lib/python3.11/site-packages",
                                  lp + "/Lib",
                                  lp + "/DLLs",
                                  lp + "/Lib/site-packages",
                                  lp + "/lib/site-packages",
                                  lp + "/lib/python3.11/site-packages",
                                  "F1",
                                  "F2",
                                  le + "/Lib/site-packages",
                                  le + "/Lib",
                                  le + "/DLLs",
                                  le + "/lib/site-packages",
                                  le + "/lib/python3.11/site-packages"};
    // The program folder's own block has no versioned folder; the one for the same path appears at
    // the end, with the executable's folder.
    const QStringList linux_final{le,
                                  le + "/lib",
                                  le + "/Lib",
                                  le + "/DLLs",
                                  le + "/libs",
                                  le + "/site-packages",
                                  le + "/Lib/site-packages",
                                  lp + "/Lib",
                                  lp + "/DLLs",
                                  lp + "/Lib/site-packages",
                                  lp + "/lib/site-packages",
                                  lp + "/lib/python3.11/site-packages",
                                  "F1",
                                  "F2",
                                  le,
                                  le + "/Lib",
                                  le + "/DLLs",
                                  le + "/Lib/site-packages",
                                  le + "/lib/site-packages",
                                  le + "/lib/python3.11/site-packages"};
    const QString lscripts = QStringLiteral("/venv/Scripts");
    const QStringList linux_scripts_tail{lscripts + "/Lib/site-packages",
                                         lscripts + "/Lib",
                                         lscripts + "/DLLs",
                                         lscripts + "/lib/site-packages",
                                         lscripts + "/lib/python3.11/site-packages",
                                         "/venv/Lib",
                                         "/venv/DLLs",
                                         "/venv/Lib/site-packages",
                                         "/venv/lib/site-packages",
                                         "/venv/lib/python3.11/site-packages"};

    // With no executable folder known, its block has to vanish completely instead of producing
    // paths built on an empty root.
    auto no_exe = windows_roots(pf);
    no_exe.executable_folder.reset();

    // `actual` is computed while the table is built, so the loop below only compares. One Windows
    // case passes the fake search as well and expects an unchanged list: versioned folders belong
    // to the Linux form alone.
    const ListCase cases[] = {
        {"windows early", _early_search_path_candidates(windows_roots(pf), PathForm::Windows),
         win_early_head + win_exe_part},
        {"windows early, Scripts folder",
         _early_search_path_candidates(windows_roots(scripts), PathForm::Windows),
         win_early_head + win_early_scripts + win_scripts_parent},
        {"windows early, executable unresolved",
         _early_search_path_candidates(no_exe, PathForm::Windows), win_early_head},
        {"windows final", _final_search_path_candidates(windows_roots(pf), PathForm::Windows),
         win_final_head + win_final_exe},
        {"windows final, Scripts folder",
         _final_search_path_candidates(windows_roots(scripts), PathForm::Windows),
         win_final_head + win_final_scripts + win_scripts_parent},
        {"windows form ignores the venv folders",
         _final_search_path_candidates(windows_roots(pf), PathForm::Windows, fake_glob),
         win_final_head + win_final_exe},
        {"linux early", _early_search_path_candidates(linux_roots(le), PathForm::Linux, fake_glob),
         linux_early},
        {"linux final", _final_search_path_candidates(linux_roots(le), PathForm::Linux, fake_glob),
         linux_final},
        {"linux early, Scripts folder",
         _early_search_path_candidates(linux_roots(lscripts), PathForm::Linux, fake_glob),
         linux_early.mid(0, 12) + linux_scripts_tail},
    };
    // The case name goes into the message, since the loop would otherwise report the same place
    // for every list.
    for (const ListCase &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// Three folders are created but one is expected: python3.12 has no site-packages inside, and
// python2.7 is not a Python 3 folder.
TEST(Runtime_StartupSearchPaths, VersionedSitePackagesAreFoundOnDisk)
{
    TempDir dir;
    QDir().mkpath(dir.file(QStringLiteral("lib/python3.11/site-packages")));
    QDir().mkpath(dir.file(QStringLiteral("lib/python3.12")));
    QDir().mkpath(dir.file(QStringLiteral("lib/python2.7/site-packages")));
    EXPECT_EQ(_existing_versioned_site_packages(dir.path()),
              QStringList{dir.file(QStringLiteral("lib/python3.11/site-packages"))});
}

// The walk takes over the candidates in order, after what is already listed, and skips those
// missing on disk.
TEST(Runtime_StartupSearchPaths, WalkAddsEachExistingFolderOnce)
{
    TempDir dir;
    for (const char *sub : {"a", "b", "Lib/site-packages", "lib/site-packages"})
        QDir().mkpath(dir.file(QLatin1String(sub)));
    const QString a = canonical(dir.file(QStringLiteral("a")));
    const QString b = canonical(dir.file(QStringLiteral("b")));
    const QString upper = canonical(dir.file(QStringLiteral("Lib/site-packages")));
    const QString lower = canonical(dir.file(QStringLiteral("lib/site-packages")));
    // Includes a missing folder, one folder written twice with and without a final slash, and two
    // spellings that differ only in case.
    const QStringList candidates{dir.file(QStringLiteral("missing")), a, a + "/", b, upper, lower};

    _set_module_search_path({QStringLiteral("/opt/x")});
    // By the Posix rule case matters, so both spellings of site-packages stay, while the slash at
    // the end of `a` makes no second entry.
    _add_candidates_to_module_search_path(candidates, PathRule::Posix);
    EXPECT_EQ(_module_search_path(), (QStringList{QStringLiteral("/opt/x"), a, b, upper, lower}));

    // One folder by the Windows rule: the second spelling is dropped.
    _set_module_search_path({});
    // The rule is passed in and not taken from the system, so the comparison without case can be
    // tested on Linux too.
    _add_candidates_to_module_search_path(candidates, PathRule::Windows);
    EXPECT_EQ(_module_search_path(), (QStringList{a, b, upper}));
}

TEST(Runtime_StartupSearchPaths, FolderListedInAnotherFormGoesToTheFront)
{
    struct Case
    {
        PathRule rule;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        QString (*spell)(const QString &);
    };
    // Each rule gets a spelling that it treats as the same folder: an extra "/./" for Posix and
    // capitals for Windows.
    const Case cases[] = {
        {PathRule::Posix, [](const QString &p) { return p + QStringLiteral("/./"); }},
        {PathRule::Windows, [](const QString &p) { return p.toUpper(); }},
    };
    for (const Case &c : cases) {
        TempDir dir;
        QDir().mkpath(dir.file(QStringLiteral("site")));
        const QString site = canonical(dir.file(QStringLiteral("site")));
        // On a case-sensitive file system the capital spelling names no existing folder, so the
        // Windows rule has to match it by its text.
        const QString listed = c.spell(site);
        _set_module_search_path({QStringLiteral("/opt/x"), listed});
        _add_candidates_to_module_search_path({site}, c.rule);
        // The other spelling stays where it was and the canonical one goes in front of everything.
        // A folder not listed in any form would have been added at the end instead, as in the case
        // above.
        EXPECT_EQ(_module_search_path(), (QStringList{site, QStringLiteral("/opt/x"), listed}));
        // Listed exactly: nothing changes.
        _add_candidates_to_module_search_path({site}, c.rule);
        EXPECT_EQ(_module_search_path().size(), 3);
    }
}

TEST(Runtime_StartupSearchPaths, ManagedRuntimeFoldersJoinInTheEarlyPassOnly)
{
    TempDir dir;
    EnvGuard env;
    // The startup functions take no roots, so the variable is the way to lead them to a prepared
    // runtime folder.
    env.set("ProgramData", dir.path().toUtf8());
    const QString python = dir.file(QStringLiteral("Purlo/python"));
    // Only these folders are created. The feature folders under the same root are missing on disk,
    // so the walk passes over them.
    for (const char *sub : {"Lib/site-packages", "DLLs", "lib/python3.11/site-packages"})
        QDir().mkpath(python + u'/' + QLatin1String(sub));
    _set_module_search_path({QStringLiteral("/opt/x")});

    _bootstrap_early_qt_paths();
    // The expected paths are made canonical because the walk lists them in that form, even where
    // the temporary folder is reached through a symbolic link. This must come after the folders
    // are created, or the strings would be empty.
    QStringList early{QStringLiteral("/opt/x"), canonical(python + "/Lib"),
                      canonical(python + "/DLLs"), canonical(python + "/Lib/site-packages")};
#ifndef Q_OS_WIN
    // The venv's versioned folder is a form of the Linux layout only; on
    // Windows "lib\site-packages" is the folder already listed.
    early << canonical(python + "/lib/python3.11/site-packages");
#endif
    EXPECT_EQ(_module_search_path(), early);

    // The final pass finds those listed; it adds the program folder (bundle
    // and executable folder at once).
    _configure_python_paths();
    // One entry is added although the candidates name this folder more than once, and the runtime
    // folders from the early pass keep their places.
    EXPECT_EQ(_module_search_path(), early + QStringList{canonical(BASE_DIR())});
}
