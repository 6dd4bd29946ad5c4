/*
 * Builds the platform's script names, looks for a script in two places and words the warning for
 * when neither has it. The lookup and the warning take the same `base_dir` and name, so the
 * folders named match those searched.
 */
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
    // The list order is the precedence: with a copy in both places, the one under "scripts" is
    // returned.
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

QString _install_script_missing_text(const QString &base_dir, const QString &name,
                                     const QString &text)
{
#ifdef Q_OS_WIN
    Q_UNUSED(text);
    const QDir base(base_dir);
    // One `arg` call with three values fills the markers in a single pass, so a "%2" inside a path
    // stays as it is.
    return QStringLiteral("Could not find %1. Purlo looks for it in %2 and in %3.")
        .arg(name, QDir::toNativeSeparators(base.filePath(QStringLiteral("scripts"))),
             QDir::toNativeSeparators(base.absolutePath()));
#else
    Q_UNUSED(base_dir);
    Q_UNUSED(name);
    return text;
#endif
}

} // namespace purlo
