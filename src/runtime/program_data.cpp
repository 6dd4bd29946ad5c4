/*
 * Forms the program data paths by joining fixed folder names onto one base taken from the
 * environment. Each path function builds on the one for its parent folder, so a changed base or
 * name carries through to the paths below it. The base differs by platform: a fixed default on
 * Windows, the user's data folder elsewhere.
 */
#include "runtime/program_data.h"

#include "runtime/path_identity.h"

#include <QStandardPaths>

namespace purlo
{

namespace
{

QString programdata_base()
{
#ifdef Q_OS_WIN
    if (!qEnvironmentVariableIsSet("ProgramData"))
        return QStringLiteral("C:/ProgramData");
    return qEnvironmentVariable("ProgramData");
#else
    // Per-user on Linux: no shared folder needs elevation, and an empty value
    // must not turn the root into a folder relative to the working directory.
    const QString value = qEnvironmentVariable("ProgramData");
    if (!value.isEmpty())
        return value;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}

} // namespace

QString _programdata_purlo_root()
{
    return _join_path(programdata_base(), QStringLiteral("Purlo"));
}

QString _additional_features_root()
{
    return _join_path(_programdata_purlo_root(), QStringLiteral("additional_features"));
}

QString _additional_features_site_packages_root()
{
    return _join_path(_additional_features_root(), QStringLiteral("site-packages"));
}

QString _additional_features_models_root()
{
    return _join_path(_additional_features_root(), QStringLiteral("models"));
}

QString _additional_features_install_state_path()
{
    return _join_path(_additional_features_root(), QStringLiteral("install-state.json"));
}

QStringList _iter_additional_feature_runtime_paths()
{
    // The environment is read again by both calls, so `root` and `site` agree as long as
    // `ProgramData` does not change between them.
    const QString root = _additional_features_root();
    const QString site = _additional_features_site_packages_root();
    // Kept in a variable because it is both an entry and the parent of capi.
    const QString onnx = _join_path(site, QStringLiteral("onnxruntime"));
    return {
        root,
        site,
        _join_path(site, QStringLiteral("numpy.libs")),
        onnx,
        _join_path(onnx, QStringLiteral("capi")),
        _join_path(site, QStringLiteral("cv2")),
    };
}

} // namespace purlo
