#pragma once

// Finding the external tools: ffmpeg, ffprobe and the managed whisperx.
// Nothing is remembered between calls; a tool put in place while the program
// runs is found by the next call.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace purlo {

// The tool's path, or none when it is not installed.
std::optional<QString> find_tool(const QString &name);
// The tool's path; throws std::runtime_error "Required tool not found: <name>".
QString require_tool(const QString &name);
// The known install locations of a tool, in the order they are tried.
QStringList _known_tool_candidates(const QString &name);

// The lookup as a callable, for the runtime's speech environment and FFmpeg
// pair, which sit below this area.
std::function<std::optional<QString>(const QString &)> tool_lookup_function();

// --- The Windows rules, kept as pure functions over a given root so that they
// are testable anywhere. `root` is "C:/ffmpeg" in the program.

// Key of a candidate path: lower case, "/" turned into "\".
QString _windows_tool_path_key(const QString &path);
// "C:/ffmpeg/<exe>", "C:/ffmpeg/bin/<exe>", then every walk match, without
// duplicate keys; empty for names other than ffmpeg and ffprobe.
QStringList _windows_known_tool_candidates(const QString &name,
                                           const QString &root = QStringLiteral("C:/ffmpeg"));
// Appends `<folder>/<exe_name>` for each folder under `root` (pre-order, links
// to folders not followed) holding a non-folder entry named like `exe_name`.
void _add_recursive_matches(const QString &root, const QString &exe_name, QStringList &candidates);
// The command search of Windows with the program folder in place of the
// working folder: it, then PATH, each with the PATHEXT endings; the result
// keeps the folder text as written, in "\" form.
std::optional<QString> _windows_which(const QString &name, const QString &program_dir,
                                      const QString &path_env, const QString &pathext_env);

// The endings the command search tries for `name`: ".COM;.EXE" for the
// FFmpeg pair, whose filter graphs a batch or script shim would parse
// afresh, else the PATHEXT text given.
QString _windows_tool_pathext(const QString &name, const QString &pathext_env);

} // namespace purlo
