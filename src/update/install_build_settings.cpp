/*
 * Decides whether a Windows build may start an install: a refusal text when the build macro for
 * that kind is 0, nothing when it is set. One process-wide override is consulted before the macros
 * and answers for both kinds. On other platforms the override is stored but not read.
 */
#include "update/install_build_settings.h"

namespace purlo {

namespace {

std::optional<bool> &settings_for_tests()
{
    static std::optional<bool> complete;
    return complete;
}

#ifdef Q_OS_WIN
bool built_in(InstallFeatureKind kind)
{
    // The optional is tested for holding a value, not for being true: a stored false makes both
    // kinds refuse even where the macros are nonzero, and storing an empty optional brings the
    // macros back.
    if (settings_for_tests())
        return *settings_for_tests();
    // Set by the build from its cache settings (install_scripts.cmake).
    return kind == InstallFeatureKind::Speech ? PURLO_SPEECH_INSTALL_SETTINGS != 0
                                              : PURLO_PACK_INSTALL_SETTINGS != 0;
}
#endif

} // namespace

std::optional<QString> _install_build_refusal(InstallFeatureKind kind)
{
#ifdef Q_OS_WIN
    if (built_in(kind))
        return std::nullopt;
    if (kind == InstallFeatureKind::Speech)
        return QStringLiteral(
            "This build of Purlo cannot install the speech components: it was built without the "
            "checksum and version of the speech runtime and the pinned list of its packages, "
            "which the installer checks every download against. Install a released Purlo, "
            "which carries them, and try again.");
    return QStringLiteral(
        "This build of Purlo cannot install Additional Features: it was built without the "
        "checksum and version of the Additional Features pack, which the installer checks the "
        "download against. Install a released Purlo, which carries them, and try again.");
#else
    Q_UNUSED(kind);
    return std::nullopt;
#endif
}

void _set_install_build_settings_for_tests(std::optional<bool> complete)
{
    settings_for_tests() = complete;
}

} // namespace purlo
