#pragma once

// The one way Purlo starts external programs: four launch wrappers, the
// per-thread cancel context, the registry of tracked children and
// process-tree termination.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/types.h>
#include <vector>

namespace purlo {

// Cooperative-cancellation signal. Deliberately not a std::exception, so that
// `catch (const std::exception&)` fallbacks let it pass.
struct SubprocessCancellationRequested
{
};

enum class Redirect { Inherit, Pipe, DevNull, Stdout };

struct StartupInfo
{
    unsigned long dwFlags = 0;
    unsigned short wShowWindow = 0;
};

// A time limit kept as the caller gave it, so messages can show "1" or "1.5".
struct Timeout
{
    double seconds = 0.0;
    bool integral = false;
    static Timeout of(double s) { return {s, false}; }
    static Timeout whole(long long s) { return {double(s), true}; }
    QString text() const;
};

// Start options; every one optional, as the caller gave it.
struct StartOptions
{
    std::optional<Redirect> stdin_;
    std::optional<Redirect> stdout_;
    std::optional<Redirect> stderr_;
    std::optional<bool> text;
    std::optional<bool> universal_newlines;
    std::optional<QString> encoding;
    std::optional<QString> errors;
    // The child's complete environment ("NAME=value" items); none = ours.
    std::optional<QStringList> env;
    std::optional<QString> cwd;
    std::optional<unsigned long> creationflags;
    std::optional<StartupInfo> startupinfo;
    std::optional<Timeout> timeout;
    // Written to standard input: raw bytes, or text encoded in text mode.
    std::optional<QByteArray> input;
    bool capture_output = false;
    bool check = false;
    // The child goes on after Purlo ends (the updater script waits for that);
    // every other child is killed when Purlo ends, however it ends (Linux: the
    // parent-death signal; Windows: Purlo's job).
    bool outlives_purlo = false;
    // Work that others wait on shares the processors with it: the child
    // runs below the normal priority (Linux: niceness raised by 10; Windows:
    // the below-normal class), and so do its own children.
    bool below_normal_priority = false;

    bool text_mode() const { return text.value_or(false) || universal_newlines.value_or(false); }
};

// One piped stream's whole output: text in text mode (line ends made "\n"),
// bytes otherwise; none when the stream was not a pipe.
struct CapturedOutput
{
    std::optional<QByteArray> bytes;
    std::optional<QString> text;
    bool present() const { return bytes.has_value() || text.has_value(); }
    // The text, or the bytes decoded as UTF-8; empty when absent.
    QString as_text() const;
};

struct ProcessResult
{
    QStringList args;
    int returncode = 0;
    CapturedOutput stdout_;
    CapturedOutput stderr_;
};

// The command written as "['a', 'b']" for messages.
QString format_command_for_message(const QStringList &args);

class ProcessExitError : public std::runtime_error
{
public:
    ProcessExitError(int returncode, QStringList cmd, CapturedOutput output,
                     CapturedOutput stderr_output);
    int returncode;
    QStringList cmd;
    CapturedOutput output;
    CapturedOutput stderr_output;
};

class ProcessTimeoutError : public std::runtime_error
{
public:
    ProcessTimeoutError(QStringList cmd, Timeout timeout, CapturedOutput output = {},
                        CapturedOutput stderr_output = {});
    QStringList cmd;
    Timeout timeout;
    CapturedOutput output;
    CapturedOutput stderr_output;
};

// A child that could not be started: the operating system's error as it
// came, e.g. "[Errno 2] No such file or directory: 'nosuchprog'".
class ProcessStartError : public std::runtime_error
{
public:
    ProcessStartError(int error_number, const QString &filename);
    int error_number;
    QString filename;
};

// The handle of one started child. May be polled, waited on and ended from two
// threads at once.
class ChildProcess
{
public:
    virtual ~ChildProcess() = default;
    virtual QStringList args() const = 0;
    virtual qint64 pid() const = 0;
    // The child's process group (Linux: each child leads its own).
    virtual qint64 pgid() const = 0;
    virtual std::optional<int> returncode() const = 0;
    virtual std::optional<int> poll() = 0;
    // Throws ProcessTimeoutError when the limit passes first.
    virtual int wait(std::optional<double> timeout_s = std::nullopt) = 0;
    virtual void terminate() = 0;
    virtual void kill() = 0;
    // Waits up to `timeout_s` for every piped stream to end and the child to
    // exit; throws ProcessTimeoutError on time-out, keeping what was gathered.
    // Returns {stdout, stderr}.
    virtual std::pair<CapturedOutput, CapturedOutput>
    communicate(std::optional<QByteArray> input = std::nullopt,
                std::optional<double> timeout_s = std::nullopt) = 0;

    // Pipe ends for callers that read themselves (started as Pipe).
    // Reads one line (universal newlines in text mode); none at end of stream.
    virtual std::optional<QString> readline_stdout() = 0;
    virtual std::optional<QByteArray> read_stdout_chunk(qint64 max_bytes = 65536) = 0;
    virtual bool write_stdin(const QByteArray &data) = 0;
    virtual void close_stdin() = 0;
    virtual void close_stdout() = 0;
};

using ChildProcessPtr = std::shared_ptr<ChildProcess>;

StartOptions _subprocess_kwargs();
StartOptions &_normalize_subprocess_text_kwargs(StartOptions &options);

ChildProcessPtr _popen(const QStringList &cmd, const StartOptions &options = {});
ProcessResult _run(const QStringList &cmd, const StartOptions &options = {});
CapturedOutput _check_output(const QStringList &cmd, const StartOptions &options = {});
int _call(const QStringList &cmd, const StartOptions &options = {});

// Per-thread cancel context.
struct SubprocessCancelContext
{
    std::function<bool()> should_cancel;
    std::function<void(ChildProcessPtr)> set_active_process;
    bool pump_gui_events = false;
};
using SubprocessCancelContextPtr = std::shared_ptr<const SubprocessCancelContext>;

SubprocessCancelContextPtr
_push_thread_subprocess_cancel_context(std::function<bool()> should_cancel,
                                       std::function<void(ChildProcessPtr)> set_active_process = {},
                                       bool pump_gui_events = false);
void _restore_thread_subprocess_cancel_context(SubprocessCancelContextPtr previous);
SubprocessCancelContextPtr _thread_subprocess_cancel_context();
bool _thread_subprocess_cancel_requested();
void _raise_if_thread_subprocess_cancelled();
void _set_thread_active_process(ChildProcessPtr process);
void _pump_thread_gui_events_if_requested();
ProcessResult _run_with_thread_subprocess_cancel_context(const QStringList &cmd,
                                                         StartOptions options);

// Registry of tracked children and tree termination.
void _register_subprocess(ChildProcessPtr process);
void _unregister_subprocess(ChildProcessPtr process);
std::vector<ChildProcessPtr> _tracked_subprocess_snapshot(bool running_only = true);
void _terminate_subprocess_tree_blocking(ChildProcessPtr process);
// The same, and on Linux the child's whole process group as well, also once
// the child itself has ended (what it started and left running). Windows
// finds no tree under an ended child; Purlo's job ends such leftovers with it.
void _end_subprocess_group(ChildProcessPtr process);
int _terminate_all_tracked_subprocesses();
std::vector<qint64> _list_direct_child_pids(qint64 parent_pid);
#ifdef Q_OS_WIN
// Ends every descendant of the running process `root_pid` found through the
// parent links of a process snapshot, and the root too when `with_root`:
// the way left when taskkill cannot end a tree.
void _terminate_tree_by_snapshot(qint64 root_pid, bool with_root);
#endif
int _terminate_direct_child_processes_of_current_process();

} // namespace purlo
