#pragma once

// One child run beside the worker's own runs (work that does not depend on
// them), awaited where its result is needed.

#include "export/export_worker.h"
#include "runtime/subprocess.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace purlo {

// One child run beside the worker's own runs, its output kept to be shown
// (or parsed) once it has ended; ended with its process tree when the run is
// dropped before that.
class BackgroundRun
{
public:
    enum class Output {
        // FFmpeg's log: standard error merged into the kept lines.
        Log,
        // A probe's data: standard output only, standard error discarded.
        Data,
    };

    enum class Priority {
        Normal,
        // Below the normal priority: work others wait on runs beside it.
        BelowNormal,
    };

    BackgroundRun() = default;
    BackgroundRun(const BackgroundRun &) = delete;
    BackgroundRun &operator=(const BackgroundRun &) = delete;
    ~BackgroundRun();

    void start(const QStringList &command, Output output = Output::Log,
               Priority priority = Priority::Normal);
    // Takes over `other`'s child and output.
    void adopt(BackgroundRun &other);
    bool started() const { return bool(child_); }
    const QStringList &cmd() const { return cmd_; }

    // The exit code once the child and its output have ended; ExportCancelled
    // when the export is cancelled first. With `timeout_s`, a child still
    // running after it is ended and ProcessTimeoutError thrown.
    int wait(ExportWorker &w, std::optional<double> timeout_s = std::nullopt);
    // The output lines, complete after wait.
    QStringList lines() const;
    // The ">> " line and the log lines, as the worker shows a run of its own.
    void show(ExportWorker &w) const;

private:
    struct Reader;
    QStringList cmd_;
    ChildProcessPtr child_;
    std::shared_ptr<Reader> reader_;
};

} // namespace purlo
