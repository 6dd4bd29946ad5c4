#pragma once

// One FFmpeg child run beside the worker's own runs (work that does not
// depend on them), awaited where its result is needed.

#include "export/export_worker.h"
#include "runtime/subprocess.h"

#include <QStringList>

#include <stdexcept>

namespace purlo {

// One FFmpeg child run beside the worker's own runs: output discarded,
// ended with its process tree when the cut ends early.
struct BackgroundRun
{
    QStringList cmd;
    ChildProcessPtr child;

    void start(const QStringList &command)
    {
        cmd = command;
        StartOptions options;
        options.stdout_ = Redirect::DevNull;
        options.stderr_ = Redirect::DevNull;
        options.stdin_ = Redirect::DevNull;
        child = _popen(cmd, options);
        _register_subprocess(child);
    }
    // The exit code; ExportCancelled when the export is cancelled first.
    int wait(ExportWorker &w)
    {
        if (!child)
            throw std::runtime_error("Smart Cut hybrid audio build was not started.");
        for (;;) {
            w._check_cancelled();
            try {
                const int rc = child->wait(0.1);
                _unregister_subprocess(child);
                child.reset();
                return rc;
            } catch (const ProcessTimeoutError &) {
            }
        }
    }
    ~BackgroundRun()
    {
        if (!child)
            return;
        try {
            if (!child->poll())
                _terminate_subprocess_tree_blocking(child);
            _unregister_subprocess(child);
        } catch (...) {
        }
    }
};

} // namespace purlo
