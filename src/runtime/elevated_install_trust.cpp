/*
 * Judges whether an install with administrator rights may start from the given helper and script,
 * and tells whether this process already has those rights. On Windows the paths are gathered in
 * one list and put to _admin_only_path_trust in order, and the first refusal becomes the message
 * for the user. Elsewhere both functions give fixed answers.
 */
#include "runtime/elevated_install_trust.h"

#ifdef Q_OS_WIN
#include "runtime/native_trust.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "runtime/windows_api.h"

// Needs the types of windows.h first.
#include <shlobj.h>
#endif

namespace purlo {

std::optional<QString> _elevated_install_refusal(const QString &helper_exe, const QString &script)
{
#ifdef Q_OS_WIN
    const QFileInfo helper(helper_exe);
    const QFileInfo installer(script);
    // The folders first, so the place named is the one to mend.
    QStringList judged{helper.absolutePath(), installer.absolutePath(),
                       helper.absoluteFilePath()};
    // The helper loads the DLLs beside it; the script dot-sources its
    // neighbours.
    for (const QFileInfo &dll : QDir(helper.absolutePath())
                                    .entryInfoList({QStringLiteral("*.dll")}, QDir::Files))
        judged << dll.absoluteFilePath();
    for (const QFileInfo &ps1 : QDir(installer.absolutePath())
                                    .entryInfoList({QStringLiteral("*.ps1")}, QDir::Files))
        judged << ps1.absoluteFilePath();
    // The listing above takes only *.ps1 names that are not hidden, so the script itself is added
    // by name; where it is already listed, it is merely judged twice.
    judged << installer.absoluteFilePath();
    for (const QString &path : judged) {
        // The loop ends at the first refusal, so the order of the list decides which place the
        // user reads about. An empty result needs every entry to pass.
        const NativeTrustVerdict verdict = _admin_only_path_trust(path);
        if (verdict.trusted)
            continue;
        return QStringLiteral("Purlo did not ask for administrator rights: ") +
               QDir::toNativeSeparators(verdict.refused) +
               QStringLiteral(" can be changed without administrator rights (") + verdict.reason +
               QStringLiteral("). Move Purlo to a folder that only administrators can change, "
                              "such as C:\\Program Files, and try again.");
    }
    return std::nullopt;
#else
    Q_UNUSED(helper_exe);
    Q_UNUSED(script);
    return std::nullopt;
#endif
}

bool _running_as_administrator()
{
#ifdef Q_OS_WIN
    return IsUserAnAdmin() != FALSE;
#else
    return false;
#endif
}

} // namespace purlo
