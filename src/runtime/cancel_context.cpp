/*
 * Runs a child process under a cancel context that belongs to the calling thread. A caller pushes
 * a context, runs commands and restores the previous one. During a run, the wait is cut into short
 * slices, and between them GUI events are pumped and the cancel callback is asked. Exceptions of
 * the standard kind from the callbacks are swallowed, so they do not end the run.
 */
#include "runtime/subprocess.h"

#include "runtime/child_process.h"

#include <QCoreApplication>
#include <QThreadStorage>

#include <algorithm>
#include <chrono>

namespace purlo {

namespace {

// Qt's per-thread storage, not a C++ thread_local: in a mingw-w64 build a
// thread_local's destructor runs after the emulated TLS block holding it was
// freed, so a shared pointer there would release through freed memory as
// each worker thread ends.
QThreadStorage<SubprocessCancelContextPtr> t_context;

SubprocessCancelContextPtr current_context()
{
    // Asking first avoids creating an empty entry for a thread that has no context.
    return t_context.hasLocalData() ? t_context.localData() : nullptr;
}

// Whatever way the run leaves, the callback hears "none" and the child leaves
// the registry.
struct RunCleanup
{
    // Its own reference keeps the child alive until it has left the registry.
    ChildProcessPtr child;
    ~RunCleanup()
    {
        _set_thread_active_process(nullptr);
        _unregister_subprocess(child);
    }
};

} // namespace

SubprocessCancelContextPtr
_push_thread_subprocess_cancel_context(std::function<bool()> should_cancel,
                                       std::function<void(ChildProcessPtr)> set_active_process,
                                       bool pump_gui_events)
{
    // Handed back so that contexts can nest: the caller gives it to the restore function when
    // done.
    SubprocessCancelContextPtr previous = current_context();
    auto ctx = std::make_shared<SubprocessCancelContext>();
    ctx->should_cancel = std::move(should_cancel);
    ctx->set_active_process = std::move(set_active_process);
    ctx->pump_gui_events = pump_gui_events;
    t_context.setLocalData(std::move(ctx));
    return previous;
}

void _restore_thread_subprocess_cancel_context(SubprocessCancelContextPtr previous)
{
    t_context.setLocalData(std::move(previous));
}

SubprocessCancelContextPtr _thread_subprocess_cancel_context()
{
    return current_context();
}

bool _thread_subprocess_cancel_requested()
{
    const SubprocessCancelContextPtr ctx = current_context();
    if (!ctx || !ctx->should_cancel)
        return false;
    // A callback that fails counts as "not cancelled".
    try {
        return ctx->should_cancel();
    } catch (const std::exception &) {
        return false;
    }
}

void _raise_if_thread_subprocess_cancelled()
{
    if (_thread_subprocess_cancel_requested())
        throw SubprocessCancellationRequested{};
}

void _set_thread_active_process(ChildProcessPtr process)
{
    const SubprocessCancelContextPtr ctx = current_context();
    if (!ctx || !ctx->set_active_process)
        return;
    try {
        ctx->set_active_process(std::move(process));
    } catch (const std::exception &) {
    }
}

void _pump_thread_gui_events_if_requested()
{
    const SubprocessCancelContextPtr ctx = current_context();
    if (!ctx || !ctx->pump_gui_events)
        return;
    try {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    } catch (const std::exception &) {
    }
}

ProcessResult _run_with_thread_subprocess_cancel_context(const QStringList &cmd,
                                                         StartOptions options)
{
    // A copy of its own, because it is cleared after the first slice while the options stay
    // unchanged.
    std::optional<QByteArray> input = options.input;
    const std::optional<Timeout> timeout = options.timeout;
    const bool check = options.check;
    check_run_arguments(options);

    // Events come first, since handling them may be what sets the cancel flag; a run that is
    // already cancelled starts no child.
    _pump_thread_gui_events_if_requested();
    _raise_if_thread_subprocess_cancelled();

    ChildProcessPtr child = start_child_process(cmd, options);
    _register_subprocess(child);
    // Created right after the registration, so every later exit, also the exit-code error at the
    // end, undoes it.
    RunCleanup cleanup{child};
    _set_thread_active_process(child);
    const auto started = std::chrono::steady_clock::now();

    std::pair<CapturedOutput, CapturedOutput> outputs;
    try {
        for (;;) {
            _pump_thread_gui_events_if_requested();
            _raise_if_thread_subprocess_cancelled();
            // The slice bounds how long a cancel goes unnoticed. With 5 s left it is 0.1, with
            // 0.03 s left it is 0.03, and it does not fall below 0.001.
            double slice = 0.1;
            if (timeout) {
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                        .count();
                const double remaining = timeout->seconds - elapsed;
                // This is the time-out of the whole run; the one caught below only ends a slice.
                if (remaining <= 0.0) {
                    _terminate_subprocess_tree_blocking(child);
                    throw ProcessTimeoutError(cmd, *timeout);
                }
                slice = std::max(0.001, std::min(0.1, remaining));
            }
            try {
                outputs = child->communicate(input, slice);
                break;
            } catch (const ProcessTimeoutError &) {
                // What was gathered stays in the handle; the input went in once.
                input.reset();
            }
        }
        // A cancel requested during the last slice wins over the finished result.
        _pump_thread_gui_events_if_requested();
        _raise_if_thread_subprocess_cancelled();
    } catch (...) {
        // Cancel, time-out or any other failure: the child's tree does not outlive the run.
        _terminate_subprocess_tree_blocking(child);
        throw;
    }

    ProcessResult result{cmd, child->returncode().value_or(0), outputs.first, outputs.second};
    // Without check, a non-zero code is simply returned in the result.
    if (check && result.returncode != 0)
        throw ProcessExitError(result.returncode, cmd, result.stdout_, result.stderr_);
    return result;
}

} // namespace purlo
