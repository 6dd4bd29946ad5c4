#pragma once

#include <QString>

namespace purlo::test {

// Writes an executable shell script `name` into `dir` and returns its path.
// The tool lookup finds such scripts through PURLO_TEST_TOOL_DIR.
QString write_fake_tool(const QString &dir, const QString &name, const QString &script_body);

// Environment variable naming the folder the tool lookup searches first.
inline constexpr const char *kToolOverrideEnv = "PURLO_TEST_TOOL_DIR";

} // namespace purlo::test
