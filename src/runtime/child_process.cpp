/*
 * Starts a child on non-Windows systems and drives it through one handle. The start makes the
 * pipes, spawns the child and puts Purlo's output ends into a state shared with a detached helper
 * thread. That thread fills the output buffers and writes the input, while readers sleep on a
 * condition variable and an eventfd tells the thread about changed requests. The exit status is
 * collected under a separate mutex, and a child that outlives its handle goes on a list that later
 * starts work through.
 */
#include "runtime/child_process.h"

#include "runtime/child_spawn.h"
#include "runtime/managed_runtime.h"

#include <QFile>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>

#include <stdexcept>

#ifndef Q_OS_WIN
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;
#endif

namespace purlo {

namespace {

#ifndef Q_OS_WIN
// A reader that falls this far behind makes the child wait, as a bare pipe would.
constexpr qsizetype kStdoutBackpressureBytes = 4 * 1024 * 1024;
constexpr qsizetype kReadChunk = 65536;
constexpr std::size_t kPipeReadBytes = 1 << 20;

using Clock = ChildClock;

// Resetting the caller's variable makes a second call do nothing, so cleanup paths may overlap.
void close_fd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Exit code 3 gives 3, and death by signal 9 gives -9.
int decode_status(int status)
{
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 0;
}

// Children whose handles went away before they were reaped; reaped on later starts.
std::mutex g_abandoned_mutex;
std::vector<pid_t> g_abandoned;

void reap_abandoned()
{
    std::lock_guard lock(g_abandoned_mutex);
    // WNOHANG returns 0 for a child that still runs, which keeps it listed; ECHILD means there is
    // nothing left to collect, so the entry goes.
    std::erase_if(g_abandoned, [](pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}
#endif

#ifndef Q_OS_WIN

// State shared with the helper thread that moves bytes between Purlo and the
// child's pipes; the child never waits on Purlo unless a reader lags far behind.
struct IoState
{
    std::mutex m;
    std::condition_variable cv;
    int out_fd = -1;
    int err_fd = -1;
    int in_fd = -1;
    int wake_fd = -1;
    QByteArray out;
    // Bytes before this position have been handed to a reader; the unread amount is out.size() -
    // out_pos.
    qsizetype out_pos = 0;
    QByteArray err;
    // True from the start, so a stream without a pipe counts as ended.
    bool out_eof = true;
    bool err_eof = true;
    // Lifts the limit on unread output while communicate() collects everything.
    bool gather_all = false;
    bool out_close_requested = false;
    bool abandoned = false;
    QByteArray input;
    qsizetype input_pos = 0;
    bool thread_started = false;
    bool thread_done = false;

    // Runs when both the handle and the helper thread have let go of the state.
    ~IoState()
    {
        close_fd(out_fd);
        close_fd(err_fd);
        close_fd(in_fd);
        close_fd(wake_fd);
    }

    void wake()
    {
        if (wake_fd >= 0) {
            // Adding to the eventfd's counter makes poll() return. The result can be ignored: a
            // counter too full to take more is readable already.
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake_fd, &one, sizeof one);
        }
    }
};

// Reads until end of stream or error; false when the stream has ended.
bool read_into(int fd, std::mutex &m, QByteArray &target)
{
    static thread_local std::vector<char> buf(kPipeReadBytes);
    // The read happens outside the lock, so readers of the buffer are held up only for the append.
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    // Nothing to read at the moment is not the end of the stream.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    std::lock_guard lock(m);
    target.append(buf.data(), n);
    return true;
}

// Each round applies the requests and picks the descriptors under the lock, polls without it, and
// then serves whatever is ready. The loop ends once all three pipes are closed, and thread_done is
// what communicate() waits for.
void io_loop(std::shared_ptr<IoState> io)
{
    for (;;) {
        pollfd fds[4];
        int nfds = 0;
        int out_slot = -1, err_slot = -1, in_slot = -1;
        {
            std::unique_lock lock(io->m);
            // The handle is gone, so all pipes are closed and the test further down ends the
            // thread.
            if (io->abandoned) {
                close_fd(io->out_fd);
                close_fd(io->err_fd);
                close_fd(io->in_fd);
                io->out_eof = io->err_eof = true;
            }
            if (io->out_close_requested && io->out_fd >= 0) {
                close_fd(io->out_fd);
                io->out_eof = true;
            }
            // Closing after the last byte is what gives the child its end of input.
            if (io->in_fd >= 0 && io->input_pos >= io->input.size())
                close_fd(io->in_fd);
            if (io->out_fd < 0 && io->err_fd < 0 && io->in_fd < 0) {
                io->thread_done = true;
                io->cv.notify_all();
                return;
            }
            fds[nfds++] = {io->wake_fd, POLLIN, 0};
            // With 4 MiB unread, stdout is left out of the poll; the pipe then fills up and the
            // child blocks until fetch_stdout() wakes this thread.
            if (io->out_fd >= 0 &&
                (io->gather_all || io->out.size() - io->out_pos < kStdoutBackpressureBytes)) {
                out_slot = nfds;
                fds[nfds++] = {io->out_fd, POLLIN, 0};
            }
            if (io->err_fd >= 0) {
                err_slot = nfds;
                fds[nfds++] = {io->err_fd, POLLIN, 0};
            }
            if (io->in_fd >= 0) {
                in_slot = nfds;
                fds[nfds++] = {io->in_fd, POLLOUT, 0};
            }
        }
        // There is no time limit, so whoever changes a request in the shared state must call
        // wake() for it to be noticed.
        const int r = ::poll(fds, nfds, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            std::lock_guard lock(io->m);
            // A failed poll is treated like an abandoned handle: the next round closes the pipes
            // and leaves.
            io->abandoned = true;
            continue;
        }
        if (fds[0].revents) {
            // Reading sets the counter back to zero; otherwise poll() would return at once in
            // every round.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(io->wake_fd, &count, sizeof count);
        }
        // The fds below are only closed by this thread, so reading them unlocked is safe.
        if (out_slot >= 0 && fds[out_slot].revents) {
            if (!read_into(fds[out_slot].fd, io->m, io->out)) {
                std::lock_guard lock(io->m);
                close_fd(io->out_fd);
                io->out_eof = true;
            }
            io->cv.notify_all();
        }
        if (err_slot >= 0 && fds[err_slot].revents) {
            if (!read_into(fds[err_slot].fd, io->m, io->err)) {
                std::lock_guard lock(io->m);
                close_fd(io->err_fd);
                io->err_eof = true;
            }
            io->cv.notify_all();
        }
        if (in_slot >= 0 && fds[in_slot].revents) {
            std::lock_guard lock(io->m);
            if (fds[in_slot].revents & (POLLERR | POLLHUP)) {
                // The child closed its end: the rest of the input is dropped.
                close_fd(io->in_fd);
            } else {
                // At most PIPE_BUF bytes go out per round, so a large input takes turns with
                // draining the output. A child that writes while it reads would otherwise block on
                // a full pipe.
                const qsizetype left = io->input.size() - io->input_pos;
                const ssize_t n = ::write(io->in_fd, io->input.constData() + io->input_pos,
                                          size_t(std::min<qsizetype>(left, PIPE_BUF)));
                // After EINTR or EAGAIN the position stays and the same bytes are tried again; any
                // other error drops the rest of the input.
                if (n > 0)
                    io->input_pos += n;
                else if (n < 0 && errno != EINTR && errno != EAGAIN)
                    close_fd(io->in_fd);
            }
        }
    }
}

class PosixChildProcess final : public ChildProcess
{
public:
    PosixChildProcess(QStringList args, pid_t pid, int pidfd, bool text, QString encoding,
                      QString errors, std::shared_ptr<IoState> io, int stdin_fd, bool out_piped,
                      bool err_piped)
        : args_(std::move(args)), pid_(pid), pidfd_(pidfd), text_(text),
          encoding_(std::move(encoding)), errors_(std::move(errors)), io_(std::move(io)),
          stdin_fd_(stdin_fd), out_piped_(out_piped), err_piped_(err_piped)
    {
        // With only stdin piped there is nothing to read, so the thread waits until communicate()
        // brings input.
        if (io_ && (out_piped_ || err_piped_))
            start_thread_locked();
    }

    ~PosixChildProcess() override
    {
        // The thread has its own reference to the state, so it can finish after this object is
        // gone. The child itself is not killed here.
        if (io_) {
            std::lock_guard lock(io_->m);
            io_->abandoned = true;
            io_->wake();
        }
        close_fd(stdin_fd_);
        {
            std::lock_guard lock(m_);
            // A child that still runs cannot be reaped now; its pid is kept so that a later start
            // can do it.
            if (!try_reap_locked()) {
                std::lock_guard alock(g_abandoned_mutex);
                g_abandoned.push_back(pid_);
            }
        }
        close_fd(pidfd_);
    }

    QStringList args() const override { return args_; }
    qint64 pid() const override { return pid_; }
    qint64 pgid() const override { return pid_; }

    std::optional<int> returncode() const override
    {
        std::lock_guard lock(m_);
        return rc_;
    }

    std::optional<int> poll() override
    {
        std::lock_guard lock(m_);
        try_reap_locked();
        return rc_;
    }

    int wait(std::optional<double> timeout_s) override
    {
        // Fixed once, so the repeated short waits below do not extend the limit.
        const auto deadline = child_deadline_after(timeout_s);
        for (;;) {
            {
                // Released before each sleep, so other threads can poll or signal the child
                // meanwhile.
                std::lock_guard lock(m_);
                if (try_reap_locked())
                    return *rc_;
            }
            const double left = child_seconds_left(deadline);
            // Tested after the reap attempt, so a zero time-out still returns the code of a child
            // that has ended.
            if (timeout_s && left <= 0.0)
                throw ProcessTimeoutError(args_, Timeout::of(*timeout_s));
            // 0.25 s left gives 250, cut to 100; 0.0004 s gives 1. Clamping before the conversion
            // keeps a huge value from overflowing int.
            const int ms = int(std::clamp(std::ceil(left * 1000.0), 1.0, 100.0));
            // A pidfd becomes readable when the child exits, which ends the poll early; without
            // one the status is checked about every 5 ms.
            if (pidfd_ >= 0) {
                pollfd p{pidfd_, POLLIN, 0};
                ::poll(&p, 1, ms);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
            }
        }
    }

    void terminate() override { send_signal(SIGTERM); }
    void kill() override { send_signal(SIGKILL); }

    bool signal_group(int sig)
    {
        std::lock_guard lock(m_);
        if (try_reap_locked())
            return false;
        // A negative pid addresses the whole process group.
        return ::kill(-pid_, sig) == 0;
    }

    std::pair<CapturedOutput, CapturedOutput> communicate(std::optional<QByteArray> input,
                                                          std::optional<double> timeout_s) override
    {
        // One deadline covers both waits: first for the pipes to end, then for the child to exit.
        // After a time-out the call can be repeated, because the gathered bytes stay in the shared
        // state.
        const auto deadline = child_deadline_after(timeout_s);
        begin_communicate(input);
        if (io_) {
            std::unique_lock lock(io_->m);
            // Without a helper thread there is no stream to wait for.
            const auto done = [&] { return !io_->thread_started || io_->thread_done; };
            if (deadline == Clock::time_point::max())
                io_->cv.wait(lock, done);
            else if (!io_->cv.wait_until(lock, deadline, done)) {
                // timeout_error() takes the same mutex to copy the output, so keeping the lock
                // would deadlock.
                lock.unlock();
                throw timeout_error(*timeout_s);
            }
        }
        try {
            wait(timeout_s ? std::optional<double>(std::max(0.0, child_seconds_left(deadline)))
                           : std::nullopt);
        } catch (const ProcessTimeoutError &) {
            // The error from wait() carries no output, so it is replaced by one that does.
            throw timeout_error(*timeout_s);
        }
        return gathered();
    }

    std::optional<QString> readline_stdout() override
    {
        if (!out_piped_ || !io_)
            return std::nullopt;
        // Held for the whole call, so two readers cannot interleave their pieces of line_raw_.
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
                // In text mode "\r", "\n" and "\r\n" all end a line and all come back as "\n";
                // otherwise only "\n" does.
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
                // A last line without a line end is returned as it is, with no "\n" added.
                const QByteArray body = line_raw_;
                line_raw_.clear();
                return text_ ? decode_child_output(body, encoding_, errors_)
                             : QString::fromUtf8(body);
            }
            bool eof = false;
            // Blocks until there are new bytes or the stream has ended.
            line_raw_.append(fetch_stdout(kReadChunk, eof));
            line_eof_ = eof;
        }
    }

    std::optional<QByteArray> read_stdout_chunk(qint64 max_bytes) override
    {
        if (!out_piped_ || !io_)
            return std::nullopt;
        std::lock_guard rlock(read_m_);
        // Bytes that readline_stdout() fetched but did not use come first, so mixing both readers
        // keeps the order.
        if (!line_raw_.isEmpty()) {
            QByteArray head = line_raw_.left(max_bytes);
            line_raw_.remove(0, head.size());
            return head;
        }
        bool eof = false;
        // Asking for at least one byte means that an empty chunk comes only with the end of the
        // stream.
        QByteArray chunk = fetch_stdout(std::max<qint64>(1, max_bytes), eof);
        if (chunk.isEmpty() && eof)
            return std::nullopt;
        return chunk;
    }

    bool write_stdin(const QByteArray &data) override
    {
        std::lock_guard lock(stdin_m_);
        // Also the case once communicate() has closed the descriptor or passed it to the helper
        // thread.
        if (stdin_fd_ < 0)
            return false;
        const QByteArray bytes = encode_input(data);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(stdin_fd_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            // A pipe may take only part of the data; the loop goes on with the rest.
            done += n;
        }
        return true;
    }

    void close_stdin() override
    {
        std::lock_guard lock(stdin_m_);
        close_fd(stdin_fd_);
    }

    void close_stdout() override
    {
        if (!io_)
            return;
        std::lock_guard lock(io_->m);
        // The descriptor is left to the helper thread, which may be polling it right now; unread
        // output is dropped at once.
        io_->out_close_requested = true;
        io_->out.clear();
        io_->out_pos = 0;
        io_->wake();
        io_->cv.notify_all();
    }

private:
    // Reaps only this pid, only under m_, so a reaped pid is never signalled.
    bool try_reap_locked()
    {
        if (rc_)
            return true;
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid_) {
            rc_ = decode_status(status);
            return true;
        }
        if (r < 0 && errno == ECHILD) {
            // Someone else took the status; the child is gone all the same.
            rc_ = 0;
            return true;
        }
        return false;
    }

    void send_signal(int sig)
    {
        std::lock_guard lock(m_);
        if (!try_reap_locked())
            ::kill(pid_, sig);
    }

    void start_thread_locked()
    {
        io_->thread_started = true;
        // The thread gets its own shared pointer, so nothing has to join it.
        std::thread(io_loop, io_).detach();
    }

    void begin_communicate(const std::optional<QByteArray> &input)
    {
        std::lock_guard slock(stdin_m_);
        // Only the first call sets things up; input given to a repeated call is ignored.
        if (communicating_)
            return;
        communicating_ = true;
        if (io_) {
            std::lock_guard lock(io_->m);
            // Nobody takes bytes out while communicate() waits, so with the limit in place a child
            // with more than 4 MiB of output would stall.
            io_->gather_all = true;
            io_->wake();
        }
        if (stdin_fd_ < 0)
            return;
        if (input && !input->isEmpty() && io_) {
            // The helper thread writes while holding the state's lock, so a write that blocked
            // would stop the readers as well.
            const int flags = ::fcntl(stdin_fd_, F_GETFL);
            ::fcntl(stdin_fd_, F_SETFL, flags | O_NONBLOCK);
            std::lock_guard lock(io_->m);
            io_->input = encode_input(*input);
            io_->input_pos = 0;
            // Ownership moves to the shared state; clearing the member keeps write_stdin() and the
            // destructor away from the descriptor.
            io_->in_fd = stdin_fd_;
            stdin_fd_ = -1;
            if (!io_->thread_started)
                start_thread_locked();
            io_->wake();
        } else {
            // Without input the child sees the end of its stdin at once.
            close_fd(stdin_fd_);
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
        // Used bytes are removed only when they exceed 1 MiB and half of the buffer, so small
        // reads do not move the remaining data each time.
        if (io_->out_pos > (1 << 20) && io_->out_pos * 2 > io_->out.size()) {
            io_->out.remove(0, io_->out_pos);
            io_->out_pos = 0;
        }
        // The end is reported only when the stream has ended and the buffer is empty.
        eof = io_->out_eof && io_->out.size() == io_->out_pos;
        // The thread leaves stdout out of its poll only at or above this limit, so below it no
        // wake-up is needed.
        if (avail >= kStdoutBackpressureBytes)
            io_->wake();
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
            // Starts at the read position, so bytes already fetched by a reader are not returned
            // twice. The copy is made under the lock because the thread may still be appending
            // after a time-out.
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

    // Guards the status and every signal sent to the pid.
    mutable std::mutex m_;
    QStringList args_;
    pid_t pid_;
    int pidfd_;
    std::optional<int> rc_;
    bool text_;
    QString encoding_;
    QString errors_;
    std::shared_ptr<IoState> io_;
    // Guards the descriptor below and the communicating_ flag; where both are needed, it is taken
    // before the mutex of the shared state.
    std::mutex stdin_m_;
    int stdin_fd_;
    bool communicating_ = false;
    bool out_piped_;
    bool err_piped_;
    std::mutex read_m_;
    QByteArray line_raw_;
    bool line_eof_ = false;
};

struct SpawnResources
{
    int fds[6] = {-1, -1, -1, -1, -1, -1}; // stdin r/w, stdout r/w, stderr r/w
    // Closes whatever was not handed on, so a throw halfway through the start leaks no pipe.
    ~SpawnResources()
    {
        for (int &fd : fds)
            close_fd(fd);
    }
};

void make_pipe(int *pair)
{
    // Close-on-exec keeps these ends out of other children started meanwhile; a stray copy of a
    // write end would hold back the end of the stream.
    if (::pipe2(pair, O_CLOEXEC) != 0)
        throw ProcessStartError(errno, QString());
    // A larger pipe means fewer wake-ups for chatty children; the default stays if refused.
    ::fcntl(pair[0], F_SETPIPE_SZ, 1 << 20);
}
#endif

} // namespace

// The Windows start lives in child_process_win.cpp.
#ifndef Q_OS_WIN
ChildProcessPtr start_child_process(const QStringList &cmd, const StartOptions &options)
{
    if (cmd.isEmpty())
        throw std::invalid_argument("the command must name a program");
    // Other users may have planted code in a runtime they can change.
    _refuse_untrusted_managed_runtime(cmd.first());
    const bool text = options.text_mode();
    const QString encoding = options.encoding.value_or(QStringLiteral("utf-8"));
    const QString errors = options.errors.value_or(QStringLiteral("replace"));
    // Refused before any pipe or process exists.
    if (text && !child_encoding_for(encoding))
        throw std::invalid_argument("unknown encoding: " + encoding.toStdString());

    // Writes to a child that has gone must fail with EPIPE, not end Purlo.
    static std::once_flag sigpipe_once;
    std::call_once(sigpipe_once, [] { ::signal(SIGPIPE, SIG_IGN); });
    reap_abandoned();

    SpawnResources res;
    const Redirect in = options.stdin_.value_or(Redirect::Inherit);
    const Redirect out = options.stdout_.value_or(Redirect::Inherit);
    const Redirect err = options.stderr_.value_or(Redirect::Inherit);
    ChildSpawnPlan plan;
    using Stream = ChildSpawnPlan::Stream;
    // Inherit leaves the plan's defaults untouched, and Redirect::Stdout has an effect only for
    // stderr.
    const auto stream_for = [&](Redirect r, int target, int *pipe_pair, int child_end) {
        if (r == Redirect::Pipe) {
            make_pipe(pipe_pair);
            plan.streams[size_t(target)] = Stream::Descriptor;
            plan.fds[size_t(target)] = pipe_pair[child_end];
        } else if (r == Redirect::DevNull) {
            plan.streams[size_t(target)] = Stream::DevNull;
        } else if (r == Redirect::Stdout && target == 2) {
            plan.streams[2] = Stream::SameAsStdout;
        }
    };
    stream_for(in, 0, &res.fds[0], 0);
    stream_for(out, 1, &res.fds[2], 1);
    stream_for(err, 2, &res.fds[4], 1);

    // Declared out here because the plan stores only a pointer into it; the same goes for the
    // argument and environment bytes below.
    QByteArray cwd;
    if (options.cwd) {
        cwd = QFile::encodeName(*options.cwd);
        plan.cwd = cwd.constData();
    }

    std::vector<QByteArray> arg_bytes;
    for (const QString &a : cmd)
        arg_bytes.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : arg_bytes)
        argv.push_back(a.data());
    // The array must end with a null pointer, as exec expects.
    argv.push_back(nullptr);

    std::vector<QByteArray> env_bytes;
    std::vector<char *> envp;
    if (options.env) {
        for (const QString &e : *options.env)
            env_bytes.push_back(e.toUtf8());
        for (QByteArray &e : env_bytes)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }
    plan.argv = argv.data();
    // A given environment replaces Purlo's own completely; without one it is passed on.
    plan.envp = options.env ? envp.data() : environ;
    plan.outlives_purlo = options.outlives_purlo;
    plan.nice_increment = options.below_normal_priority ? 10 : 0;

    // Each child leads its own process group, so its tree can be signalled as
    // one, and dies with Purlo even when Purlo is killed.
    pid_t pid = -1;
    const int rc = spawn_child(plan, pid);
    if (rc != 0) {
        QString name = cmd.first();
        if (options.cwd) {
            // The error code alone may not tell a missing program from a bad working directory, so
            // the folder is checked to put the right name into the error.
            struct stat st;
            if (::stat(cwd.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
                name = *options.cwd;
        }
        throw ProcessStartError(rc, name);
    }

    // On failure this is -1, and wait() falls back to short sleeps.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    // These are the child's ends. If Purlo kept a write end open, reading the output would never
    // reach the end of the stream.
    close_fd(res.fds[0]);
    close_fd(res.fds[3]);
    close_fd(res.fds[5]);

    std::shared_ptr<IoState> io;
    if (in == Redirect::Pipe || out == Redirect::Pipe || err == Redirect::Pipe) {
        io = std::make_shared<IoState>();
        io->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        // The exchange passes ownership on, so the cleanup of res does not close a descriptor that
        // is still in use.
        io->out_fd = std::exchange(res.fds[2], -1);
        io->err_fd = std::exchange(res.fds[4], -1);
        io->out_eof = io->out_fd < 0;
        io->err_eof = io->err_fd < 0;
    }
    // Stays with the handle for direct writes until communicate() takes it over.
    const int stdin_fd = std::exchange(res.fds[1], -1);
    return std::make_shared<PosixChildProcess>(cmd, pid, pidfd, text, encoding, errors, io,
                                               stdin_fd, out == Redirect::Pipe,
                                               err == Redirect::Pipe);
}

bool signal_child_process_group(const ChildProcessPtr &process, int signal_number)
{
    // A null pointer or a handle of another class gives false.
    auto *child = dynamic_cast<PosixChildProcess *>(process.get());
    return child && child->signal_group(signal_number);
}
#endif

} // namespace purlo
