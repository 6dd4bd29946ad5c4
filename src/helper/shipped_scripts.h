#pragma once

// The installer scripts this helper was built with. The elevated copy runs
// only the one of them that lies in its own image's folder, never a path its
// caller wrote, and only while each script there is, byte for byte, the file
// the build laid out.

#include <QString>

#include <optional>
#include <vector>

namespace purlo::helper {

struct ShippedScriptDigest
{
    QString name;   // e.g. "install_whisperx.ps1"
    QString sha256; // lower-case hex
};

// The table built in (the build's own scripts folder, as laid out).
std::vector<ShippedScriptDigest> _shipped_script_digests();

#ifdef Q_OS_WIN
// The folder of the file this process was started from, as the system
// opened it: links and junctions already followed when it was loaded, so
// re-pointing one afterwards changes nothing here.
QString _own_image_folder();

// <image folder>\scripts\<name>, else <image folder>\<name>, for the name of
// an installer script, when `given` names that very file now. Throws the
// plain refusal otherwise (another file, another name, nothing there).
QString _own_script_path(const QString &given);

// Every script of the table in `script`'s folder, opened with reading shared
// only: nobody can change, rename or remove one, or a folder above it, while
// they are held. Each is read through its handle and compared with the
// digest built in; a link in a script's place, a script whose opened file is
// not the one under its path, or one that differs is refused (std::runtime_error,
// a plain message). Held until the object goes.
class HeldScripts
{
public:
    HeldScripts() = default;
    HeldScripts(HeldScripts &&other) noexcept;
    HeldScripts &operator=(HeldScripts &&other) noexcept;
    HeldScripts(const HeldScripts &) = delete;
    HeldScripts &operator=(const HeldScripts &) = delete;
    ~HeldScripts();
    std::vector<void *> handles;
};
HeldScripts _hold_shipped_scripts(const QString &script);

// Tests only: a table in place of the one built in; none: the built one.
void _set_shipped_script_digests_for_tests(std::optional<std::vector<ShippedScriptDigest>> digests);
#endif

} // namespace purlo::helper
