/*
 * Turns a command line into one script run and one exit code. helper_main parses the words and
 * then takes one of three ways: it acts as the elevated copy, starts such a copy and waits for it,
 * or runs the script itself through _run_powershell_script. The script check comes before the last
 * two. An exception from the check, the relaunch or the run ends as a message in the log and the
 * done file, with exit code 1.
 */
#include "helper_run.h"

#include "elevated_copy.h"
#include "helper_failure.h"
#include "helper_script_check.h"
#include "powershell_file_word.h"
#include "runtime/subprocess.h"

#include <QProcessEnvironment>
#include <QThread>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace purlo::helper {

namespace {

void write_stream(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Accepts null, for a catch (...) that has no text to offer. A what() of nothing but white space
// counts as no text too, so the reports get a readable sentence either way.
QString failure_message(const std::exception *error)
{
    QString text = error ? QString::fromUtf8(error->what()) : QString();
    if (text.trimmed().isEmpty())
        text = helper_program_name() + QStringLiteral(" failed to run installer script.");
    return text;
}

} // namespace

QStringList _script_command(const HelperOptions &o)
{
#ifdef Q_OS_WIN
    // -File has to be the last of PowerShell's own options: it takes the next word as the script
    // and all words after it as the script's arguments.
    return {_system_powershell_exe(),
            QStringLiteral("-NoProfile"),
            QStringLiteral("-NoLogo"),
            QStringLiteral("-NonInteractive"),
            QStringLiteral("-ExecutionPolicy"),
            QStringLiteral("Bypass"),
            QStringLiteral("-WindowStyle"),
            QStringLiteral("Hidden"),
            QStringLiteral("-File"),
            _powershell_file_word(o.run_powershell_script),
            QStringLiteral("-LogFile"),
            o.log_file,
            QStringLiteral("-ProgressFile"),
            o.progress_file,
            QStringLiteral("-DoneFile"),
            o.done_file};
#else
    return {QStringLiteral("/bin/sh"),       o.run_powershell_script,
            QStringLiteral("-LogFile"),      o.log_file,
            QStringLiteral("-ProgressFile"), o.progress_file,
            QStringLiteral("-DoneFile"),     o.done_file};
#endif
}

int _run_powershell_script(const HelperOptions &options, const std::function<void()> &while_running)
{
    StartOptions start;
    if (options.purlo_runtime_target) {
        // Starts from the whole current environment and not from the one variable, so PATH and the
        // rest still reach the script.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PURLO_RUNTIME_TARGET"), *options.purlo_runtime_target);
        start.env = env.toStringList();
    }
    // Taken before the start, because both files may be left from an earlier run: only a
    // difference from this state shows that the script ran.
    const ScriptTrace before = _script_trace(options);
    ChildProcessPtr child = _popen(_script_command(options), start);
    int code = 0;
    if (while_running) {
        std::optional<int> ended;
        // poll() gives no value while the child runs. The loop tests for a value and not for its
        // number, so an exit code of 0 ends it as well.
        while (!(ended = child->poll())) {
            while_running();
            QThread::msleep(100);
        }
        code = *ended;
        // Lets the callback see what happened since its previous call, up to 100 ms before the
        // end.
        while_running();
    } else {
        code = child->wait();
    }
    // The scripts log a line before anything else; a script PowerShell
    // refused (an execution policy set by Group Policy, Constrained Language
    // mode) leaves no line and no done file, only an exit code.
    if (_script_trace(options) == before)
        throw std::runtime_error(_script_did_not_run_text(code).toStdString());
    // A script that left a trace has its code passed back as it is, failures included; only a
    // missing trace throws.
    return code;
}

int helper_main(const QStringList &argv)
{
    const HelperParser parser = _build_parser();
    const ParseResult parsed = parser.parse(argv.mid(1));
    if (parsed.status == ParseStatus::Help) {
        write_stream(stdout, parser.help_text());
        return 0;
    }
    if (parsed.status == ParseStatus::Error) {
        write_stream(stderr, parser.usage() + parser.prog() + QStringLiteral(": error: ") +
                                 parsed.error + QLatin1Char('\n'));
        // The report files stay untouched here, since their paths would come from the very options
        // that did not parse.
        return 2;
    }
    const HelperOptions &options = parsed.options;
    // Stands before the try block: the elevated copy reports through the handles it was given, not
    // through the paths the catch blocks write to.
    if (options.elevated_relaunch) {
#ifdef Q_OS_WIN
        const ReportSinks sinks =
            _report_sinks_from_parent(options.report_handles.value_or(QString()));
        return _run_elevated_copy(options, sinks);
#else
        write_stream(stderr, parser.usage() + parser.prog() +
                                 QStringLiteral(": error: there is no elevated copy on this "
                                                "system\n"));
        return 2;
#endif
    }
    try {
        // First in the try block, so a refused script neither asks for elevation nor starts, while
        // the refusal still reaches the log and the done file.
        _check_script_may_run(options);
#ifdef Q_OS_WIN
        if (options.require_admin && !_is_windows_admin()) {
            // The elevated copy gets no path: the report files are opened
            // here, as the invoking user, and it takes over the handles.
            const ReportSinks sinks = _open_report_files(options);
            QStringList words{QStringLiteral("--run-powershell-script"),
                              options.run_powershell_script,
                              QStringLiteral("--report-handles=") + _report_handles_value(sinks),
                              QStringLiteral("--require-admin")};
            // The elevated copy starts with a fresh environment: carry the
            // one variable the script needs on its command line, when it
            // holds the one value it may.
            const QString target =
                options.purlo_runtime_target.value_or(qEnvironmentVariable("PURLO_RUNTIME_TARGET"));
            // The target comes from the option or else from this process's environment; a value
            // other than the known one is left out without an error.
            if (target == known_runtime_target())
                words << QStringLiteral("--purlo-runtime-target=") + target;
            words << QStringLiteral("--elevated-relaunch");
            return _shell_execute_elevated_and_wait(words);
        }
#endif
        // Linux installs are per-user: --require-admin needs nothing here.
        return _run_powershell_script(options);
    } catch (const std::exception &error) {
        const QString message = failure_message(&error);
        // The log comes first and the done file last, so a reader that waits for the done file
        // finds the message already logged.
        _append_log(options.log_file, message);
        _write_done_file(options.done_file, message);
    } catch (...) {
        const QString message = failure_message(nullptr);
        _append_log(options.log_file, message);
        _write_done_file(options.done_file, message);
    }
    // Reached only from the two catch blocks: the try block returns or throws on every way
    // through.
    return 1;
}

} // namespace purlo::helper
