#pragma once

// Where the shared program data and the Additional Features pack lie. Every
// path is computed afresh from the environment; nothing is created or cached.

#include <QString>
#include <QStringList>

namespace purlo
{

// `ProgramData` + "Purlo". On Linux an unset or empty `ProgramData` means the
// per-user data home, so the root never becomes a relative folder.
QString _programdata_purlo_root();

QString _additional_features_root();
QString _additional_features_site_packages_root();
QString _additional_features_models_root();
QString _additional_features_install_state_path();

// The six pack folders the loader and the start-up passes look into, always in
// this order and whether or not they exist: pack root, site-packages,
// numpy.libs, onnxruntime, onnxruntime/capi, cv2.
QStringList _iter_additional_feature_runtime_paths();

} // namespace purlo
