/*
 * Gives the speech steps one way to start a child and, through a scope object, to announce it to
 * the caller and withdraw it again.
 */
#include "speech/speech_child.h"

#include <QFileInfo>

namespace purlo {

StartOptions speech_child_options(const std::optional<QProcessEnvironment> &env,
                                  const std::optional<QString> &cwd)
{
    StartOptions o;
    o.stdin_ = Redirect::DevNull;
    o.stdout_ = Redirect::Pipe;
    o.stderr_ = Redirect::Stdout;
    o.text = true;
    if (env)
        o.env = env->toStringList();
    o.cwd = cwd;
    return o;
}

ActiveChildScope::ActiveChildScope(ChildProcessPtr child, ActiveProcessCallback set_active_process)
    : child_(std::move(child)), set_active_process_(std::move(set_active_process))
{
    notify_active_process(set_active_process_, child_);
}

ActiveChildScope::~ActiveChildScope()
{
    // The slot is emptied before the poll, so a stop from another thread no longer finds a child
    // that is being let go.
    notify_active_process(set_active_process_, nullptr);
    // One still running stays tracked, so that the exit clean-up can end it.
    if (child_->poll().has_value())
        _unregister_subprocess(child_);
}

QString absolute_media_path(const QString &path)
{
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

} // namespace purlo
