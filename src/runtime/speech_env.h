#pragma once

// The environment of speech-recognition children, the FFmpeg pair they and
// others use, and the WhisperX device order.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace purlo
{

// The tool lookup (media's find_tool), passed in so runtime stays below media.
using ToolLookup = std::function<std::optional<QString>(const QString &name)>;

// (ffmpeg, ffprobe), each as the lookup gave it; errors of the lookup pass on.
std::pair<std::optional<QString>, std::optional<QString>>
_preferred_ffmpeg_tools(const ToolLookup &find_tool);

// A fresh copy of our environment prepared for the managed runtime's children.
// Never changes our own environment.
QProcessEnvironment _wordlevel_subprocess_env(const ToolLookup &find_tool);

// True for an http(s) proxy value pointing at port 9 of 127.0.0.1/localhost.
bool _is_dead_local_proxy(const QString &value);

// ["cuda", "cpu"] unless PURLO_WHISPERX_DEVICE says "cpu".
QStringList _whisperx_device_attempts();

} // namespace purlo
