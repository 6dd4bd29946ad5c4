#pragma once

// How the speech steps start and let go of their children.

#include "runtime/subprocess.h"
#include "speech/speech_callbacks.h"

#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace purlo {

// Output captured with standard error merged into it, read as text, no input.
StartOptions speech_child_options(const std::optional<QProcessEnvironment> &env,
                                  const std::optional<QString> &cwd = std::nullopt);

// For the length of a scope: the caller's active-process slot holds the child,
// and the child stays in the registry of tracked children. Both are released
// however the scope ends.
class ActiveChildScope
{
public:
    ActiveChildScope(ChildProcessPtr child, ActiveProcessCallback set_active_process);
    ~ActiveChildScope();
    ActiveChildScope(const ActiveChildScope &) = delete;
    ActiveChildScope &operator=(const ActiveChildScope &) = delete;

private:
    ChildProcessPtr child_;
    ActiveProcessCallback set_active_process_;
};

// The path made absolute, so that a name like "-x.wav" is never read as an option.
QString absolute_media_path(const QString &path);

} // namespace purlo
