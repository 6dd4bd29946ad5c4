#pragma once

// Folders and files of the managed speech runtime. Paths only: nothing is
// resolved, created or tested for existence.

#include <QString>

namespace purlo
{

// <program-data root>/python
QString _programdata_python_root();
// <program folder>/tools/python/tools (development runtime beside the program)
QString _tools_python_root();
// Always the program-data runtime.
QString _wordlevel_python_root();
// Windows: python.exe, Scripts, Scripts\whisperx.exe.
// Linux (venv layout): bin/python3, bin, bin/whisperx.
QString _wordlevel_python_exe();
QString _wordlevel_scripts_dir();
QString _wordlevel_whisperx_exe();

} // namespace purlo
