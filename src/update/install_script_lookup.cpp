#include "update/install_script_lookup.h"

#include <QDir>
#include <QFileInfo>

namespace purlo {

namespace {
#ifdef Q_OS_WIN
const char kScriptSuffix[] = ".ps1";
#else
const char kScriptSuffix[] = ".sh";
#endif
} // namespace

QString whisperx_install_script_name()
{
    return QStringLiteral("install_whisperx") + QLatin1String(kScriptSuffix);
}

QString additional_features_install_script_name()
{
    return QStringLiteral("install_additional_features") + QLatin1String(kScriptSuffix);
}

std::optional<QString> _find_install_script(const QString &base_dir, const QString &name)
{
    const QDir base(base_dir);
    for (const QString &candidate :
         {base.filePath(QStringLiteral("scripts/") + name), base.filePath(name)}) {
        try {
            if (QFileInfo::exists(candidate))
                return candidate;
        } catch (...) {
        }
    }
    return std::nullopt;
}

} // namespace purlo
