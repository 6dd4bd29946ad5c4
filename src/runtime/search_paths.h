#pragma once

// The two start-up passes that make the managed runtime's and the pack's
// folders findable: candidate lists (pure, in both platform forms), the walk
// onto the module search path, and the hand-off to DLL-folder registration.

#include "runtime/path_identity.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace purlo
{

enum class PathForm { Windows, Linux };

PathForm _platform_path_form();

// The roots the lists are formed from.
struct StartupPathRoots {
    QString program_folder;
    QString programdata_python_root; // early pass
    QString bundle_folder;           // final pass
    QString managed_runtime_folder;  // final pass
    QStringList additional_feature_paths;
    // None when resolving the executable failed: its entries are left out.
    std::optional<QString> executable_folder;
};

// Linux form only: a root's existing lib/python3.*/site-packages folders.
using SitePackagesGlob = std::function<QStringList(const QString &root)>;
QStringList _existing_versioned_site_packages(const QString &root);

QStringList _early_search_path_candidates(const StartupPathRoots &roots, PathForm form,
                                          const SitePackagesGlob &glob = {});
QStringList _final_search_path_candidates(const StartupPathRoots &roots, PathForm form,
                                          const SitePackagesGlob &glob = {});

// Puts each existing candidate once on the module search path; a folder that
// was already listed in another written form goes to the front as resolved.
void _add_candidates_to_module_search_path(const QStringList &candidates, PathRule rule);

void _bootstrap_early_qt_paths();
void _configure_python_paths();

} // namespace purlo
