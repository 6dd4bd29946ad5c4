/*
 * Forwards each call to the runtime's overload of the same name, passing it a fresh tool lookup
 * callable.
 */
#include "media/tool_bindings.h"

#include "media/tool_lookup.h"
#include "runtime/speech_env.h"

namespace purlo
{

std::pair<std::optional<QString>, std::optional<QString>> _preferred_ffmpeg_tools()
{
    return _preferred_ffmpeg_tools(tool_lookup_function());
}

QProcessEnvironment _wordlevel_subprocess_env()
{
    return _wordlevel_subprocess_env(tool_lookup_function());
}

} // namespace purlo
