#pragma once

// Native code is loaded, and its folders registered, only from places that
// other local users cannot change.

#include <QString>

#ifdef Q_OS_WIN
#include <functional>
#include <optional>
#endif

namespace purlo {

// What the check found: on refusal, the first entry (from the program-data
// root down) that others may change, and why.
struct NativeTrustVerdict
{
    bool trusted = false;
    QString refused; // absolute path, '/' separators
    QString reason;  // e.g. "BUILTIN\Users may add or change files in it"
};

// True when `path` and, if it lies below the program-data root, every folder
// from that root down to it are owned by this user or the administrator and
// not writable by group or others. Links are judged where they lead; a
// missing path is untrusted. The one function that decides.
NativeTrustVerdict _native_path_trust(const QString &path);
bool _native_path_trusted(const QString &path);

// `folder` as above, then every entry below it, each by the same rule (links
// judged where they lead, not walked): what a program started from there may
// load. The first refused, folders before what they hold; an entry that
// vanishes during the walk is gone, not refused.
NativeTrustVerdict _native_tree_trust(const QString &folder);

#ifdef Q_OS_WIN
// `path` itself (a link judged where it leads) may be changed by no one but
// the system, the administrators and TrustedInstaller: not even this user,
// who is the one asking to be elevated.
NativeTrustVerdict _admin_only_path_trust(const QString &path);
#endif

#ifdef Q_OS_WIN
// Tests only: Wine keeps no access lists on files (it shows one made from the
// Unix mode bits), so a test that recreates a Windows folder's entries gives
// them here, as SDDL text by canonical path; no value reads the file's own.
using NativeDescriptorSource = std::function<std::optional<QString>(const QString &path)>;
void _set_native_descriptor_source_for_tests(NativeDescriptorSource source);
#endif

} // namespace purlo
