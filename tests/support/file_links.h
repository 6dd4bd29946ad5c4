#pragma once

#include <QString>

namespace purlo::test {

// Makes `link` a symbolic link to `target` (a file or a folder). False when
// the system cannot make one: Wine 8 answers success to CreateSymbolicLinkW
// but makes nothing, and refuses junctions.
bool make_symlink(const QString &target, const QString &link);

// The reason a test gives when make_symlink failed.
inline constexpr const char *kNoSymlinkReason =
    "this system makes no symbolic links (Wine 8: CreateSymbolicLinkW makes nothing, "
    "FSCTL_SET_REPARSE_POINT is not supported)";

} // namespace purlo::test
