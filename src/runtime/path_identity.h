#pragma once

// How two written paths are recognised as one folder: on Windows by letter
// case and separator-insensitive text, elsewhere by the cleaned absolute path.
// One place decides; callers may name a rule explicitly (tests do).

#include <QString>

namespace purlo
{

enum class PathRule { Windows, Posix };

PathRule _platform_path_rule();

// Absolute (against the working folder), "." and ".." removed, links not
// followed; then the rule's form: Windows lower-cases and uses "\".
QString _path_identity_key(const QString &path, PathRule rule = _platform_path_rule());

// Absolute with links followed, as far as the path exists; the rest cleaned.
// Empty when the path is empty.
QString _resolve_path(const QString &path);

// `child` resolved lies in or equals `parent` resolved, whole components
// compared by the rule. Never throws; false on any failure.
bool _path_is_under(const QString &child, const QString &parent, PathRule rule);

} // namespace purlo

namespace purlo
{

// `base` / `name` in "/" form; an empty base gives `name` alone.
QString _join_path(const QString &base, const QString &name);

} // namespace purlo
