#include <QtGlobal>

#ifdef Q_OS_WIN

// The Windows child-process handle: CreateProcessW with the hidden-window
// options, anonymous pipes drained by reader threads, TerminateProcess.

#include "runtime/child_process.h"
#include "runtime/managed_runtime.h"
#include "runtime/windows_process_plan.h"

#include <QDir>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/windows_api.h"

namespace purlo {

namespace {

// A reader that falls this far behind makes the child wait, as a bare pipe would.
constexpr qsizetype kStdoutBackpressureBytes = 4 * 1024 * 1024;
constexpr qsizetype kReadChunk = 65536;
constexpr DWORD kPipeBufferBytes = 1 << 16;
constexpr DWORD kPipeReadBytes = 1 << 16;
constexpr DWORD kPipeWriteBytes = 1 << 16;

using Clock = ChildClock;

void close_handle(HANDLE &h)
{
    if (h && h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    h = nullptr;
}

// Owns one handle for the length of a start.
struct OwnedHandle
{
    HANDLE h = nullptr;
    OwnedHandle() = default;
    OwnedHandle(const OwnedHandle &) = delete;
    OwnedHandle &operator=(const OwnedHandle &) = delete;
    ~OwnedHandle() { close_handle(h); }
    HANDLE release() { return std::exchange(h, nullptr); }
};

// State shared with the threads that move bytes between Purlo and the child's
// pipes. Each reader alone closes its own read end, so no handle is closed
// under a blocked ReadFile.
struct IoState
{
    std::mutex m;
    std::condition_variable cv;
    QByteArray out;
    qsizetype out_pos = 0;
    QByteArray err;
    bool out_eof = true;
    bool err_eof = true;
    bool gather_all = false;
    bool out_close_requested = false;
    bool abandoned = false;
};

void read_pipe(std::shared_ptr<IoState> io, HANDLE pipe, bool is_stdout)
{
    std::vector<char> buf(kPipeReadBytes);
    for (;;) {
        {
            std::unique_lock lock(io->m);
            if (is_stdout) {
                io->cv.wait(lock, [&] {
                    return io->gather_all || io->abandoned || io->out_close_requested ||
                           io->out.size() - io->out_pos < kStdoutBackpressureBytes;
                });
            }
            if (io->abandoned || (is_stdout && io->out_close_requested))
                break;
        }
        DWORD n = 0;
        // Fails with ERROR_BROKEN_PIPE once every write end is closed: end of stream.
        if (!ReadFile(pipe, buf.data(), kPipeReadBytes, &n, nullptr))
            break;
        if (n == 0)
            continue;
        std::lock_guard lock(io->m);
        if (io->abandoned || (is_stdout && io->out_close_requested))
            break;
        (is_stdout ? io->out : io->err).append(buf.data(), qsizetype(n));
        io->cv.notify_all();
    }
    // Later writes of the child fail, as on a closed pipe elsewhere.
    CloseHandle(pipe);
    std::lock_guard lock(io->m);
    (is_stdout ? io->out_eof : io->err_eof) = true;
    io->cv.notify_all();
}

void write_pipe(std::shared_ptr<IoState> io, HANDLE pipe, QByteArray data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        {
            std::lock_guard lock(io->m);
            if (io->abandoned)
                break;
        }
        const DWORD n = DWORD(std::min<qsizetype>(data.size() - done, kPipeWriteBytes));
        DWORD written = 0;
        // A child that closed its end makes this fail; the rest of the input is dropped.
        if (!WriteFile(pipe, data.constData() + done, n, &written, nullptr) || written == 0)
            break;
        done += qsizetype(written);
    }
    CloseHandle(pipe);
}

class WinChildProcess final : public ChildProcess
{
public:
    WinChildProcess(QStringList args, HANDLE process, DWORD pid, bool text, QString encoding,
                    QString errors, std::shared_ptr<IoState> io, HANDLE stdin_pipe, bool out_piped,
                    bool err_piped)
        : args_(std::move(args)), process_(process), pid_(pid), text_(text),
          encoding_(std::move(encoding)), errors_(std::move(errors)), io_(std::move(io)),
          stdin_(stdin_pipe), out_piped_(out_piped), err_piped_(err_piped)
    {
    }

    ~WinChildProcess() override
    {
        if (io_) {
            std::lock_guard lock(io_->m);
            io_->abandoned = true;
            io_->cv.notify_all();
        }
        close_handle(stdin_);
        close_handle(process_);
    }

    // Started after construction, so a failure to start a thread still
    // leaves every handle owned by this object.
    void start_reader(HANDLE pipe, bool is_stdout)
    {
        {
            std::lock_guard lock(io_->m);
            (is_stdout ? io_->out_eof : io_->err_eof) = false;
        }
        try {
            std::thread(read_pipe, io_, pipe, is_stdout).detach();
        } catch (...) {
            CloseHandle(pipe);
            std::lock_guard lock(io_->m);
            (is_stdout ? io_->out_eof : io_->err_eof) = true;
            throw;
        }
    }

    QStringList args() const override { return args_; }
    qint64 pid() const override { return qint64(pid_); }
    // No process groups here: the tree is ended by taskkill on the pid.
    qint64 pgid() const override { return qint64(pid_); }

    std::optional<int> returncode() const override
    {
        std::lock_guard lock(m_);
        return rc_;
    }

    std::optional<int> poll() override
    {
        std::lock_guard lock(m_);
        refresh_locked();
        return rc_;
    }

    int wait(std::optional<double> timeout_s) override
    {
        const auto deadline = child_deadline_after(timeout_s);
        for (;;) {
            {
                std::lock_guard lock(m_);
                if (refresh_locked())
                    return *rc_;
            }
            const double left = child_seconds_left(deadline);
            if (timeout_s && left <= 0.0)
                throw ProcessTimeoutError(args_, Timeout::of(*timeout_s));
            const DWORD ms =
                timeout_s ? DWORD(std::clamp(std::ceil(left * 1000.0), 1.0, 3600000.0)) : INFINITE;
            // The process handle stays open as long as this object, so this never
            // waits on a handle that was closed or reused.
            if (WaitForSingleObject(process_, ms) == WAIT_FAILED)
                throw std::runtime_error(
                    QStringLiteral("[WinError %1] waiting for the child failed")
                        .arg(GetLastError())
                        .toStdString());
        }
    }

    // TerminateProcess with exit code 1; nothing on a child that has ended.
    void terminate() override { end_now(); }
    void kill() override { end_now(); }

    std::pair<CapturedOutput, CapturedOutput> communicate(std::optional<QByteArray> input,
                                                          std::optional<double> timeout_s) override
    {
        const auto deadline = child_deadline_after(timeout_s);
        begin_communicate(input);
        if (io_) {
            std::unique_lock lock(io_->m);
            const auto done = [&] { return io_->out_eof && io_->err_eof; };
            if (deadline == Clock::time_point::max())
                io_->cv.wait(lock, done);
            else if (!io_->cv.wait_until(lock, deadline, done)) {
                lock.unlock();
                throw timeout_error(*timeout_s);
            }
        }
        try {
            wait(timeout_s ? std::optional<double>(std::max(0.0, child_seconds_left(deadline)))
                           : std::nullopt);
        } catch (const ProcessTimeoutError &) {
            throw timeout_error(*timeout_s);
        }
        return gathered();
    }

    std::optional<QString> readline_stdout() override
    {
        if (!out_piped_ || !io_)
            return std::nullopt;
        std::lock_guard rlock(read_m_);
        for (;;) {
            qsizetype end = -1;
            qsizetype nl_len = 0;
            for (qsizetype i = 0; i < line_raw_.size(); ++i) {
                const char c = line_raw_[i];
                if (c == '\n') {
                    end = i;
                    nl_len = 1;
                    break;
                }
                if (text_ && c == '\r') {
                    // A "\r" ending one read and a "\n" starting the next are one line end.
                    if (i + 1 == line_raw_.size() && !line_eof_)
                        break;
                    end = i;
                    nl_len = (i + 1 < line_raw_.size() && line_raw_[i + 1] == '\n') ? 2 : 1;
                    break;
                }
            }
            if (end >= 0) {
                const QByteArray body = line_raw_.left(end);
                line_raw_.remove(0, end + nl_len);
                return decode(body) + QLatin1Char('\n');
            }
            if (line_eof_) {
                if (line_raw_.isEmpty())
                    return std::nullopt;
                const QByteArray body = line_raw_;
                line_raw_.clear();
                return decode(body);
            }
            bool eof = false;
            line_raw_.append(fetch_stdout(kReadChunk, eof));
            line_eof_ = eof;
        }
    }

    std::optional<QByteArray> read_stdout_chunk(qint64 max_bytes) override
    {
        if (!out_piped_ || !io_)
            return std::nullopt;
        std::lock_guard rlock(read_m_);
        if (!line_raw_.isEmpty()) {
            QByteArray head = line_raw_.left(max_bytes);
            line_raw_.remove(0, head.size());
            return head;
        }
        bool eof = false;
        QByteArray chunk = fetch_stdout(std::max<qint64>(1, max_bytes), eof);
        if (chunk.isEmpty() && eof)
            return std::nullopt;
        return chunk;
    }

    bool write_stdin(const QByteArray &data) override
    {
        std::lock_guard lock(stdin_m_);
        if (!stdin_)
            return false;
        const QByteArray bytes = encode_input(data);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const DWORD n = DWORD(std::min<qsizetype>(bytes.size() - done, kPipeWriteBytes));
            DWORD written = 0;
            if (!WriteFile(stdin_, bytes.constData() + done, n, &written, nullptr) || written == 0)
                return false;
            done += qsizetype(written);
        }
        return true;
    }

    void close_stdin() override
    {
        std::lock_guard lock(stdin_m_);
        close_handle(stdin_);
    }

    void close_stdout() override
    {
        if (!io_)
            return;
        std::lock_guard lock(io_->m);
        // The reader drops what still comes and closes its end after its current read.
        io_->out_close_requested = true;
        io_->out.clear();
        io_->out_pos = 0;
        io_->out_eof = true;
        io_->cv.notify_all();
    }

private:
    bool refresh_locked()
    {
        if (rc_)
            return true;
        if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0)
            return false;
        DWORD code = 0;
        if (!GetExitCodeProcess(process_, &code))
            throw std::runtime_error(
                QStringLiteral("[WinError %1] reading the child's exit code failed")
                    .arg(GetLastError())
                    .toStdString());
        // The exit code is a DWORD; it is kept bit for bit, so no failure reads as 0.
        rc_ = static_cast<int>(code);
        return true;
    }

    void end_now()
    {
        std::lock_guard lock(m_);
        if (!refresh_locked())
            TerminateProcess(process_, 1);
    }

    void begin_communicate(const std::optional<QByteArray> &input)
    {
        std::lock_guard slock(stdin_m_);
        if (communicating_)
            return;
        communicating_ = true;
        if (io_) {
            std::lock_guard lock(io_->m);
            io_->gather_all = true;
            io_->cv.notify_all();
        }
        if (!stdin_)
            return;
        if (input && !input->isEmpty() && io_) {
            // A writer thread, so a child that reads slowly never holds up the slices.
            QByteArray bytes = encode_input(*input);
            HANDLE pipe = std::exchange(stdin_, nullptr);
            try {
                std::thread(write_pipe, io_, pipe, std::move(bytes)).detach();
            } catch (...) {
                CloseHandle(pipe);
                throw;
            }
        } else {
            close_handle(stdin_);
        }
    }

    QByteArray fetch_stdout(qint64 max_bytes, bool &eof)
    {
        std::unique_lock lock(io_->m);
        io_->cv.wait(lock, [&] { return io_->out.size() > io_->out_pos || io_->out_eof; });
        const qsizetype avail = io_->out.size() - io_->out_pos;
        const qsizetype n = std::min<qsizetype>(avail, max_bytes);
        QByteArray chunk = io_->out.mid(io_->out_pos, n);
        io_->out_pos += n;
        if (io_->out_pos > (1 << 20) && io_->out_pos * 2 > io_->out.size()) {
            io_->out.remove(0, io_->out_pos);
            io_->out_pos = 0;
        }
        eof = io_->out_eof && io_->out.size() == io_->out_pos;
        // A reader held back by the backlog may go on.
        io_->cv.notify_all();
        return chunk;
    }

    ChildStreamText stream_text() const { return {text_, encoding_, errors_}; }
    QString decode(const QByteArray &bytes) const { return stream_text().decode(bytes); }
    QByteArray encode_input(const QByteArray &data) const
    {
        return stream_text().encode_input(data);
    }
    CapturedOutput captured(bool piped, const QByteArray &bytes) const
    {
        return stream_text().captured(piped, bytes);
    }

    std::pair<CapturedOutput, CapturedOutput> gathered() const
    {
        QByteArray out, err;
        if (io_) {
            std::lock_guard lock(io_->m);
            out = io_->out.mid(io_->out_pos);
            err = io_->err;
        }
        return {captured(out_piped_, out), captured(err_piped_, err)};
    }

    ProcessTimeoutError timeout_error(double timeout_s) const
    {
        auto [out, err] = gathered();
        return ProcessTimeoutError(args_, Timeout::of(timeout_s), out, err);
    }

    mutable std::mutex m_;
    QStringList args_;
    HANDLE process_;
    DWORD pid_;
    std::optional<int> rc_;
    bool text_;
    QString encoding_;
    QString errors_;
    std::shared_ptr<IoState> io_;
    std::mutex stdin_m_;
    HANDLE stdin_;
    bool communicating_ = false;
    bool out_piped_;
    bool err_piped_;
    std::mutex read_m_;
    QByteArray line_raw_;
    bool line_eof_ = false;
};

// One job for all of Purlo's children. Its only handle is Purlo's and is never
// closed, so the system closes it when Purlo ends, however it ends, and the
// job then kills every process in it: the counterpart of the parent-death
// signal elsewhere. A process started by a child is in the job as well.
HANDLE purlo_job()
{
    static const HANDLE job = [] {
        HANDLE h = CreateJobObjectW(nullptr, nullptr);
        if (!h)
            return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            CloseHandle(h);
            return HANDLE(nullptr);
        }
        return h;
    }();
    return job;
}

[[noreturn]] void throw_start_error(DWORD code, const QString &filename)
{
    throw ProcessStartError(errno_for_windows_error(code), filename);
}

// Both ends private at first; only the child's end is then made inheritable,
// and the handle list keeps it from every other child.
void make_pipe(OwnedHandle &read_end, OwnedHandle &write_end, bool child_reads)
{
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = FALSE;
    if (!CreatePipe(&read_end.h, &write_end.h, &sa, kPipeBufferBytes))
        throw_start_error(GetLastError(), QString());
    HANDLE child_end = child_reads ? read_end.h : write_end.h;
    if (!SetHandleInformation(child_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        throw_start_error(GetLastError(), QString());
}

void open_null_device(OwnedHandle &target, bool for_reading)
{
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    target.h = CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    if (target.h == INVALID_HANDLE_VALUE) {
        target.h = nullptr;
        throw_start_error(GetLastError(), QString());
    }
}

// An inheritable copy of one of Purlo's own standard handles; none when
// Purlo has none (a program without a console).
void inherit_own_std_handle(OwnedHandle &target, DWORD which)
{
    const HANDLE own = GetStdHandle(which);
    if (!own || own == INVALID_HANDLE_VALUE)
        return;
    HANDLE dup = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &dup, 0, TRUE,
                        DUPLICATE_SAME_ACCESS))
        target.h = dup;
}

// The attribute list that limits inheritance to the given handles and, where
// a job is named, puts the child in it as it is created.
struct StartAttributes
{
    std::vector<HANDLE> handles;
    HANDLE job = nullptr;
    std::vector<char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;

    ~StartAttributes() { clear(); }

    void clear()
    {
        if (list)
            DeleteProcThreadAttributeList(list);
        list = nullptr;
    }

    bool empty() const { return handles.empty() && !job; }

    void build()
    {
        const DWORD count = DWORD(!handles.empty()) + DWORD(job != nullptr);
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        storage.resize(size);
        auto *candidate = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!InitializeProcThreadAttributeList(candidate, count, 0, &size))
            throw_start_error(GetLastError(), QString());
        list = candidate;
        if (!handles.empty() &&
            !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                       handles.size() * sizeof(HANDLE), nullptr, nullptr))
            throw_start_error(GetLastError(), QString());
        if (job && !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job,
                                              sizeof job, nullptr, nullptr))
            job = nullptr;
    }

    void add(HANDLE h)
    {
        if (h && h != INVALID_HANDLE_VALUE &&
            std::find(handles.begin(), handles.end(), h) == handles.end())
            handles.push_back(h);
    }
};

} // namespace

ChildProcessPtr start_child_process(const QStringList &cmd, const StartOptions &options)
{
    if (cmd.isEmpty())
        throw std::invalid_argument("the command must name a program");
    // Other users may have planted code in a runtime they can change.
    _refuse_untrusted_managed_runtime(cmd.first());
    const bool text = options.text_mode();
    const QString encoding = options.encoding.value_or(QStringLiteral("utf-8"));
    const QString errors = options.errors.value_or(QStringLiteral("replace"));
    if (text && !child_encoding_for(encoding))
        throw std::invalid_argument("unknown encoding: " + encoding.toStdString());

    const WindowsStartPlan plan = windows_start_plan(cmd, options);
    const Redirect in = options.stdin_.value_or(Redirect::Inherit);
    const Redirect out = options.stdout_.value_or(Redirect::Inherit);
    const Redirect err = options.stderr_.value_or(Redirect::Inherit);

    OwnedHandle child_in, parent_in, child_out, parent_out, child_err, parent_err;
    if (plan.use_std_handles) {
        if (in == Redirect::Pipe)
            make_pipe(child_in, parent_in, true);
        else if (in == Redirect::DevNull)
            open_null_device(child_in, true);
        else
            inherit_own_std_handle(child_in, STD_INPUT_HANDLE);

        if (out == Redirect::Pipe)
            make_pipe(parent_out, child_out, false);
        else if (out == Redirect::DevNull)
            open_null_device(child_out, false);
        else
            inherit_own_std_handle(child_out, STD_OUTPUT_HANDLE);

        if (err == Redirect::Pipe)
            make_pipe(parent_err, child_err, false);
        else if (err == Redirect::DevNull)
            open_null_device(child_err, false);
        else if (err != Redirect::Stdout)
            inherit_own_std_handle(child_err, STD_ERROR_HANDLE);
    }
    // STDOUT: the same handle as standard output, owned once.
    const HANDLE child_err_handle = err == Redirect::Stdout ? child_out.h : child_err.h;

    StartAttributes attributes;
    DWORD creation_flags = DWORD(plan.creation_flags);
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(STARTUPINFOW);
    si.StartupInfo.dwFlags = DWORD(plan.startup_flags);
    si.StartupInfo.wShowWindow = WORD(plan.show_window);
    if (plan.use_std_handles) {
        si.StartupInfo.hStdInput = child_in.h;
        si.StartupInfo.hStdOutput = child_out.h;
        si.StartupInfo.hStdError = child_err_handle;
        attributes.add(child_in.h);
        attributes.add(child_out.h);
        attributes.add(child_err_handle);
    }
    const bool inherits = !attributes.handles.empty();
    const HANDLE job = plan.joins_purlo_job ? purlo_job() : nullptr;
    // In the job from its creation: a child made suspended and put in the job
    // afterwards stays suspended and outside it, alive for ever, when Purlo
    // ends in between.
    attributes.job = job;

    std::wstring command_line = plan.command_line.toStdWString();
    std::wstring environment;
    if (plan.environment_block)
        environment = plan.environment_block->toStdWString();
    std::wstring cwd;
    if (options.cwd)
        cwd = QDir::toNativeSeparators(*options.cwd).toStdWString();

    PROCESS_INFORMATION pi{};
    const auto create = [&](DWORD flags) {
        if (attributes.empty()) {
            // Nothing to hand over (Purlo has no standard handles of its own).
            si.StartupInfo.cb = sizeof(STARTUPINFOW);
            si.lpAttributeList = nullptr;
            flags &= ~DWORD(EXTENDED_STARTUPINFO_PRESENT);
        } else {
            si.StartupInfo.cb = sizeof(STARTUPINFOEXW);
            si.lpAttributeList = attributes.list;
            flags |= EXTENDED_STARTUPINFO_PRESENT;
        }
        // No application name: the system finds the program from the command
        // line's first item, as the command's first element says.
        const BOOL started =
            CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, inherits ? TRUE : FALSE,
                           flags, plan.environment_block ? environment.data() : nullptr,
                           options.cwd ? cwd.c_str() : nullptr, &si.StartupInfo, &pi);
        return started ? DWORD(0) : GetLastError();
    };
    // Where the job cannot be named at creation, or cannot take the child
    // then (a system without nested jobs), the child starts suspended and
    // joins afterwards; where even that fails it still runs, as ending the
    // tree on cancel does not need the job.
    const auto rebuild_without_job = [&] {
        attributes.clear();
        attributes.job = nullptr;
        if (!attributes.empty())
            attributes.build();
    };
    if (!attributes.empty())
        attributes.build();
    DWORD code = 0;
    if (attributes.job) {
        code = create(creation_flags);
        if (code)
            rebuild_without_job();
    }
    const bool join_afterwards = job && !attributes.job;
    if (!attributes.job)
        code = create(join_afterwards ? creation_flags | CREATE_SUSPENDED : creation_flags);
    if (code) {
        QString name = cmd.first();
        if (options.cwd && !QFileInfo(*options.cwd).isDir())
            name = *options.cwd;
        throw_start_error(code, name);
    }
    if (join_afterwards) {
        AssignProcessToJobObject(job, pi.hProcess);
        ResumeThread(pi.hThread);
    }
    CloseHandle(pi.hThread);

    std::shared_ptr<IoState> io;
    if (in == Redirect::Pipe || out == Redirect::Pipe || err == Redirect::Pipe)
        io = std::make_shared<IoState>();
    auto child = std::make_shared<WinChildProcess>(cmd, pi.hProcess, pi.dwProcessId, text, encoding,
                                                   errors, io, parent_in.release(),
                                                   out == Redirect::Pipe, err == Redirect::Pipe);
    // The child's ends close here (OwnedHandle), so end of stream comes when it exits.
    if (parent_out.h)
        child->start_reader(parent_out.release(), true);
    if (parent_err.h)
        child->start_reader(parent_err.release(), false);
    return child;
}

} // namespace purlo

#endif
