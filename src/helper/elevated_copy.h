#pragma once

// The two copies of `helper` on Windows. Anyone may start the genuine helper
// with any words and get an administrator to approve the prompt, so the
// elevated copy takes no path from them: the copy that asks for elevation
// opens the three report files itself, as the invoking user, and the elevated
// copy writes only through those handles, duplicated from the process that
// started it (so with no more right than that user had). The script writes
// into a fresh folder only administrators can change, which the elevated
// copy passes on, and it runs only the script in its own image's folder.

#include "helper_options.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QByteArray>
#include <QString>

#include <functional>

namespace purlo::helper {

// Up to three file handles (null: none); closed with the object.
class ReportSinks
{
public:
    ReportSinks() = default;
    ReportSinks(ReportSinks &&other) noexcept;
    ReportSinks &operator=(ReportSinks &&other) noexcept;
    ReportSinks(const ReportSinks &) = delete;
    ReportSinks &operator=(const ReportSinks &) = delete;
    ~ReportSinks();

    void append_log(const QByteArray &bytes) const;
    void replace_progress(const QByteArray &bytes) const;
    void replace_done(const QByteArray &bytes) const;
    // The helper's own failure: a "[HELPER]" log line and a "1|" done line.
    void report_failure(const QString &message) const;

    void *log = nullptr;
    void *progress = nullptr;
    void *done = nullptr;
};

// The asking copy: the three files opened for writing as the report writer
// opens them (no link followed; the log's folders made first); one that
// cannot be opened stays none.
ReportSinks _open_report_files(const HelperOptions &options);

// "LOG,PROGRESS,DONE": the handle values in this process, 0 for none.
QString _report_handles_value(const ReportSinks &sinks);

// The elevated copy: the handles named by `value`, duplicated from the
// process that started this one (its parent, started before it), each kept
// only when it is a file on a disk. Any problem: that one stays none.
ReportSinks _report_sinks_from_parent(const QString &value);

// The elevated copy's run: the script of the given name in this program's
// own image folder, judged, its files held and checked against the digests
// built in, under the install lock, with its report files in a fresh
// folder only administrators can change, whose lines are passed on into
// `sinks` while it runs. Returns the exit code; a refusal or failure of its
// own goes into `sinks` and gives 1.
int _run_elevated_copy(const HelperOptions &options, const ReportSinks &sinks);

// Tests only: called after every check, right before PowerShell starts.
void _set_before_script_start_for_tests(std::function<void()> hook);

} // namespace purlo::helper
#endif
