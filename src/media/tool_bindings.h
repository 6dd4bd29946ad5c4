#pragma once

// The runtime's FFmpeg pair and speech environment, bound to this area's tool
// lookup. The runtime takes the lookup as a callable so that it stays below
// media; callers above media use these.

#include <QProcessEnvironment>
#include <QString>

#include <optional>
#include <utility>

namespace purlo
{

std::pair<std::optional<QString>, std::optional<QString>> _preferred_ffmpeg_tools();
QProcessEnvironment _wordlevel_subprocess_env();

} // namespace purlo
