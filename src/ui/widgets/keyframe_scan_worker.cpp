/*
 * Probes a media file for keyframe times and duration on the thread that calls `run()`, and
 * answers with `finished`, `failed` or `cancelled`. `run()` installs a cancel context for its
 * thread: one callback reads the cancel flag, the other stores the child process in `_proc`.
 * `cancel()` comes from another thread, raises the flag and then ends the stored child. The mutex
 * guards only that handle.
 */
#include "ui/widgets/keyframe_scan_worker.h"

#include "media/keyframe_scan.h"
#include "media/media_duration.h"
#include "media/tool_bindings.h"
#include "runtime/guarded_hook.h"
#include "services/app_log.h"

#include <QMetaType>

namespace purlo {

namespace {

// One hook serves all workers in the process, so a lookup set for tests stays in force until it is
// replaced.
GuardedHook<KeyframeScanWorker::ToolsLookup> &tools_lookup()
{
    static GuardedHook<KeyframeScanWorker::ToolsLookup> hook;
    return hook;
}

std::pair<std::optional<QString>, std::optional<QString>> preferred_tools()
{
    const auto lookup = tools_lookup().get();
    return lookup ? lookup() : _preferred_ffmpeg_tools();
}

} // namespace

KeyframeScanWorker::KeyframeScanWorker(QString path_, int token_)
    : path(std::move(path_)), token(token_)
{
    // A queued signal copies its arguments between threads, which needs the vector type known to
    // Qt's meta-type system.
    qRegisterMetaType<std::vector<double>>();
}

void KeyframeScanWorker::cancel()
{
    // The flag goes up before the handle is read, so a run with no child stored yet still stops at
    // its next check.
    _cancelled = true;
    // Copied under the lock, ended outside it: the worker's thread never
    // waits on the lock while the tree ends, and the handle stays alive.
    _terminate_subprocess_tree_blocking(_current_proc());
}

ChildProcessPtr KeyframeScanWorker::_current_proc() const
{
    std::lock_guard lock(proc_m_);
    return _proc;
}

void KeyframeScanWorker::_set_proc(ChildProcessPtr p)
{
    std::lock_guard lock(proc_m_);
    _proc = std::move(p);
}

void KeyframeScanWorker::_set_tools_lookup_for_tests(ToolsLookup lookup)
{
    tools_lookup().set(std::move(lookup));
}

std::vector<double> KeyframeScanWorker::_apply_keyframe_rule(std::vector<double> keyframes,
                                                             std::optional<double> duration)
{
    const auto contains = [](const std::vector<double> &v, double x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    };
    if (duration) {
        const double d = *duration;
        std::vector<double> kept;
        kept.reserve(keyframes.size() + 2);
        // With a duration of 10, {2, 5, 12} loses 12 and becomes {0, 2, 5, 10}. An empty list with
        // a duration of 0 gives a single 0, since the second test finds the one just added.
        for (double t : keyframes)
            if (t >= 0.0 && t <= d + 0.001)
                kept.push_back(t);
        if (!contains(kept, 0.0))
            kept.insert(kept.begin(), 0.0);
        if (!contains(kept, d))
            kept.push_back(d);
        return kept;
    }
    // With no duration nothing is filtered and no end is added; an empty list becomes {0}.
    if (!contains(keyframes, 0.0))
        keyframes.insert(keyframes.begin(), 0.0);
    return keyframes;
}

void KeyframeScanWorker::run()
{
    const SubprocessCancelContextPtr previous = _push_thread_subprocess_cancel_context(
        [this] { return _cancelled.load(); },
        [this](ChildProcessPtr p) { _set_proc(std::move(p)); });
    try {
        // The lambda confines the early returns, so the cleanup after the handlers still runs.
        [&] {
            if (_cancelled) {
                emit cancelled(token);
                return;
            }
            const auto tools = preferred_tools();
            if (!tools.second || tools.second->isEmpty()) {
                emit failed(token, QStringLiteral("ffprobe not found"));
                return;
            }
            if (_cancelled) {
                emit cancelled(token);
                return;
            }
            std::vector<double> keyframes = ffprobe_keyframes(path);
            if (_cancelled) {
                emit cancelled(token);
                return;
            }
            std::optional<double> duration;
            // The duration is optional: if this probe fails, the keyframes are still reported,
            // without an end time.
            try {
                duration = ffprobe_duration(path);
            } catch (const std::exception &) {
            }
            keyframes = _apply_keyframe_rule(std::move(keyframes), duration);
            if (_cancelled) {
                emit cancelled(token);
                return;
            }
            emit finished(token, path, keyframes);
        }();
    } catch (const SubprocessCancellationRequested &) {
        emit cancelled(token);
    } catch (const std::exception &e) {
        log_exception(e);
        emit failed(token, QString::fromUtf8(e.what()));
    } catch (...) {
        log_exception(std::current_exception());
        emit failed(token, QStringLiteral("unexpected internal error"));
    }
    // The context's callbacks capture `this`, so the thread must get its earlier context back
    // before the worker can go away.
    _set_proc(nullptr);
    _restore_thread_subprocess_cancel_context(previous);
}

} // namespace purlo
