/*
 * Starts child programs through four wrappers that differ in what they hand back: a live handle, a
 * whole result, the output alone or the exit code. Each one first lays the caller's options over
 * defaults that keep windows hidden, then starts the child. If the calling thread has a cancel
 * context, _run and _check_output pass the work to the cancellable runner; otherwise plain_run
 * does it. _popen and _call do not consult that context, and only _popen registers its child here.
 * The error types build their messages from the command written as a quoted list.
 */
#include "runtime/subprocess.h"

#include "model/python_semantics.h"
#include "runtime/child_process.h"

#include <cmath>
#include <cstring>

namespace purlo {

namespace {

// Spelled out because the defaults are filled in on every platform. <windows.h> defines the same
// names as macros, so including it above these lines would break them.
constexpr unsigned long CREATE_NO_WINDOW = 0x08000000;
constexpr unsigned long STARTF_USESHOWWINDOW = 0x00000001;
constexpr unsigned short SW_HIDE = 0;

const char kStdinAndInput[] = "stdin and input arguments may not both be used.";
const char kCaptureOutput[] = "stdout and stderr arguments may not be used with capture_output.";
const char kStdoutNotAllowed[] = "stdout argument not allowed; it will be overridden.";

// One argument written the way the messages show a command's items.
QString quoted_argument(const QString &arg)
{
    // Double quotes are used only when they save escaping: it's becomes "it's". An argument with
    // both kinds keeps single quotes outside and gets a backslash before each single quote inside.
    const bool use_double = arg.contains(QLatin1Char('\'')) && !arg.contains(QLatin1Char('"'));
    const QChar quote = use_double ? QLatin1Char('"') : QLatin1Char('\'');
    QString out(quote);
    for (const QChar c : arg) {
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == quote)
            out += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    out += quote;
    return out;
}

bool blank(const std::optional<QString> &value)
{
    return !value || py::strip(*value).isEmpty();
}

// Works on a copy, so the caller's options stay as they were. The text defaults are settled last
// because they depend on the merged text flags.
StartOptions prepared(const StartOptions &caller)
{
    StartOptions o = _subprocess_kwargs();
    // A caller's option replaces the default of the same name whole.
    if (caller.stdin_)
        o.stdin_ = caller.stdin_;
    if (caller.stdout_)
        o.stdout_ = caller.stdout_;
    if (caller.stderr_)
        o.stderr_ = caller.stderr_;
    if (caller.text)
        o.text = caller.text;
    if (caller.universal_newlines)
        o.universal_newlines = caller.universal_newlines;
    if (caller.encoding)
        o.encoding = caller.encoding;
    if (caller.errors)
        o.errors = caller.errors;
    if (caller.env)
        o.env = caller.env;
    if (caller.cwd)
        o.cwd = caller.cwd;
    // Replaced, not combined: a caller that sets its own flags loses CREATE_NO_WINDOW unless it
    // includes it.
    if (caller.creationflags)
        o.creationflags = caller.creationflags;
    if (caller.startupinfo)
        o.startupinfo = caller.startupinfo;
    if (caller.timeout)
        o.timeout = caller.timeout;
    if (caller.input)
        o.input = caller.input;
    // Plain bools have no unset state, so the caller's value is taken even when it is false.
    o.capture_output = caller.capture_output;
    o.check = caller.check;
    o.outlives_purlo = caller.outlives_purlo;
    o.below_normal_priority = caller.below_normal_priority;
    return _normalize_subprocess_text_kwargs(o);
}

ProcessResult plain_run(const QStringList &cmd, StartOptions options)
{
    // Must come before the start, since it turns input and capture_output into the pipes the child
    // is started with.
    check_run_arguments(options);
    const std::optional<QByteArray> input = options.input;
    const std::optional<Timeout> timeout = options.timeout;
    ChildProcessPtr child = start_child_process(cmd, options);
    std::pair<CapturedOutput, CapturedOutput> outputs;
    try {
        outputs = child->communicate(input, timeout ? std::optional<double>(timeout->seconds)
                                                    : std::nullopt);
    } catch (const ProcessTimeoutError &) {
        // Only the child itself ends here; its own children keep running.
        child->kill();
        // Waits for the killed child to exit before its remaining output is collected.
        child->wait();
        CapturedOutput out, err;
        try {
            // A surviving grandchild may still hold the pipes open, so their end might not come.
            // The read gets 0.1 seconds; if that passes too, the second error carries what was
            // gathered.
            std::tie(out, err) = child->communicate(std::nullopt, 0.1);
        } catch (const ProcessTimeoutError &e) {
            out = e.output;
            err = e.stderr_output;
        }
        // Built anew so that it carries the command, the limit as the caller gave it and the
        // output collected after the kill.
        throw ProcessTimeoutError(cmd, *timeout, out, err);
    } catch (...) {
        // On any other error the child is ended too, rather than left running with nobody waiting
        // for it.
        child->kill();
        throw;
    }
    ProcessResult result{cmd, child->returncode().value_or(0), outputs.first, outputs.second};
    if (options.check && result.returncode != 0)
        throw ProcessExitError(result.returncode, cmd, result.stdout_, result.stderr_);
    return result;
}

} // namespace

// Changes the options in place and must run only once on them: with input present, the first pass
// sets stdin_ to Pipe, and a second pass would take that for a conflict and throw. capture_output
// behaves the same way with stdout_ and stderr_.
void check_run_arguments(StartOptions &options)
{
    if (options.input) {
        if (options.stdin_)
            throw std::invalid_argument(kStdinAndInput);
        options.stdin_ = Redirect::Pipe;
    }
    if (options.capture_output) {
        if (options.stdout_ || options.stderr_)
            throw std::invalid_argument(kCaptureOutput);
        options.stdout_ = Redirect::Pipe;
        options.stderr_ = Redirect::Pipe;
    }
}

QString Timeout::text() const
{
    // A whole limit of 5 shows as "5", while 1.5 goes through the float form. Infinity and NaN
    // take the float form even when marked integral, because llround has no defined result for
    // them.
    if (integral && std::isfinite(seconds))
        return py::repr_int(static_cast<long long>(std::llround(seconds)));
    return py::repr_float(seconds);
}

QString CapturedOutput::as_text() const
{
    if (text)
        return *text;
    if (bytes)
        return QString::fromUtf8(*bytes);
    return QString();
}

QString format_command_for_message(const QStringList &args)
{
    QStringList items;
    for (const QString &a : args)
        items.append(quoted_argument(a));
    return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
}

// The base class is initialised before the members, so the message reads cmd_ while it is still
// whole; only then is it moved into the member.
ProcessExitError::ProcessExitError(int returncode_, QStringList cmd_, CapturedOutput output_,
                                   CapturedOutput stderr_output_)
    : std::runtime_error(QStringLiteral("Command '%1' returned non-zero exit status %2.")
                             .arg(format_command_for_message(cmd_))
                             .arg(returncode_)
                             .toStdString()),
      returncode(returncode_), cmd(std::move(cmd_)), output(std::move(output_)),
      stderr_output(std::move(stderr_output_))
{
}

ProcessTimeoutError::ProcessTimeoutError(QStringList cmd_, Timeout timeout_, CapturedOutput output_,
                                         CapturedOutput stderr_output_)
    : std::runtime_error(QStringLiteral("Command '%1' timed out after %2 seconds")
                             .arg(format_command_for_message(cmd_), timeout_.text())
                             .toStdString()),
      cmd(std::move(cmd_)), timeout(timeout_), output(std::move(output_)),
      stderr_output(std::move(stderr_output_))
{
}

// A null filename leaves the name out of the message; an empty one that is not null still appears,
// as ''.
ProcessStartError::ProcessStartError(int error_number_, const QString &filename_)
    : std::runtime_error((filename_.isNull()
                              ? QStringLiteral("[Errno %1] %2")
                                    .arg(error_number_)
                                    .arg(QString::fromLocal8Bit(std::strerror(error_number_)))
                              : QStringLiteral("[Errno %1] %2: %3")
                                    .arg(error_number_)
                                    .arg(QString::fromLocal8Bit(std::strerror(error_number_)),
                                         quoted_argument(filename_)))
                             .toStdString()),
      error_number(error_number_), filename(filename_)
{
}

StartOptions _subprocess_kwargs()
{
    StartOptions o;
    o.creationflags = CREATE_NO_WINDOW;
    StartupInfo si;
    // Windows heeds wShowWindow only when this flag is set, so the two belong together.
    si.dwFlags |= STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    o.startupinfo = si;
    return o;
}

// Edits the options in place and returns the same object. Outside text mode nothing changes, and
// an encoding given alone does not switch text mode on. A blank encoding or error mode counts as
// not given.
StartOptions &_normalize_subprocess_text_kwargs(StartOptions &options)
{
    if (!options.text_mode())
        return options;
    if (blank(options.encoding))
        options.encoding = QStringLiteral("utf-8");
    if (blank(options.errors))
        options.errors = QStringLiteral("replace");
    return options;
}

ChildProcessPtr _popen(const QStringList &cmd, const StartOptions &options)
{
    ChildProcessPtr child = start_child_process(cmd, prepared(options));
    // Comes after the start, so a child that failed to start never gets into the registry.
    _register_subprocess(child);
    return child;
}

ProcessResult _run(const QStringList &cmd, const StartOptions &options)
{
    StartOptions o = prepared(options);
    if (_thread_subprocess_cancel_context())
        return _run_with_thread_subprocess_cancel_context(cmd, o);
    return plain_run(cmd, o);
}

CapturedOutput _check_output(const QStringList &cmd, const StartOptions &options)
{
    // Tested on the caller's own options, before the merge, because stdout_ is overwritten below.
    if (options.stdout_)
        throw std::invalid_argument(kStdoutNotAllowed);
    StartOptions o = prepared(options);
    // With capture_output also set, check_run_arguments in plain_run sees this Pipe as a conflict
    // and throws.
    o.stdout_ = Redirect::Pipe;
    // Forced on, so a non-zero exit throws ProcessExitError even if the caller left check off.
    o.check = true;
    if (_thread_subprocess_cancel_context())
        return _run_with_thread_subprocess_cancel_context(cmd, o).stdout_;
    return plain_run(cmd, o).stdout_;
}

int _call(const QStringList &cmd, const StartOptions &options)
{
    const StartOptions o = prepared(options);
    ChildProcessPtr child = start_child_process(cmd, o);
    try {
        return child->wait(o.timeout ? std::optional<double>(o.timeout->seconds) : std::nullopt);
    } catch (const ProcessTimeoutError &) {
        child->kill();
        // Replaces the caught error with one that names the command and the limit in the caller's
        // form. It holds no output, since this path only waits and reads nothing.
        throw ProcessTimeoutError(cmd, *o.timeout);
    } catch (...) {
        child->kill();
        throw;
    }
}

} // namespace purlo
