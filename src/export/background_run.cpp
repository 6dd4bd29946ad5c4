/*
 * Runs one child process while a daemon thread collects its output lines. The worker calls start,
 * may hand the run over with adopt, and calls wait before it relies on the lines being complete.
 * The thread and the object share the Reader, whose mutex guards both the lines and the end flag.
 */
#include "export/background_run.h"

#include "export/daemon_thread.h"

#include <QElapsedTimer>

#include <condition_variable>
#include <mutex>

namespace purlo {

// Held by shared_ptr from both sides, so the thread can go on writing after the BackgroundRun is
// gone.
struct BackgroundRun::Reader
{
    std::mutex m;
    std::condition_variable cv;
    QStringList lines;
    bool ended = false;
};

BackgroundRun::~BackgroundRun()
{
    if (!child_)
        return;
    try {
        if (!child_->poll())
            _terminate_subprocess_tree_blocking(child_);
        _unregister_subprocess(child_);
    } catch (...) {
    }
}

void BackgroundRun::start(const QStringList &command, Output output, Priority priority)
{
    cmd_ = command;
    StartOptions options;
    options.below_normal_priority = priority == Priority::BelowNormal;
    options.stdout_ = Redirect::Pipe;
    options.stderr_ = output == Output::Log ? Redirect::Stdout : Redirect::DevNull;
    options.stdin_ = Redirect::DevNull;
    options.text = true;
    child_ = _popen(cmd_, options);
    _register_subprocess(child_);
    reader_ = std::make_shared<Reader>();
    // The thread captures its own child and reader pointers, not this, so adopt or destruction
    // does not leave it with a dangling object.
    start_daemon_thread("PurloExportBgReader", [child = child_, reader = reader_]() {
        try {
            while (const std::optional<QString> line = child->readline_stdout()) {
                std::lock_guard lock(reader->m);
                reader->lines << *line;
            }
        } catch (...) {
        }
        {
            // Set even after a read error: wait() does not return until it sees this flag.
            std::lock_guard lock(reader->m);
            reader->ended = true;
        }
        reader->cv.notify_all();
    });
}

void BackgroundRun::adopt(BackgroundRun &other)
{
    cmd_ = std::move(other.cmd_);
    child_ = std::move(other.child_);
    reader_ = std::move(other.reader_);
    other.child_.reset();
}

int BackgroundRun::wait(ExportWorker &w, std::optional<double> timeout_s)
{
    if (!child_)
        throw std::runtime_error("A background FFmpeg run was awaited before it started.");
    QElapsedTimer clock;
    clock.start();
    int rc = 0;
    for (;;) {
        w._check_cancelled();
        try {
            rc = child_->wait(0.1);
            break;
        } catch (const ProcessTimeoutError &) {
        }
        // On a timeout or a cancellation child_ stays set, and the destructor then unregisters it.
        if (timeout_s && double(clock.elapsed()) / 1000.0 > *timeout_s) {
            _terminate_subprocess_tree_blocking(child_);
            throw ProcessTimeoutError(cmd_, Timeout::of(*timeout_s));
        }
    }
    // The output ends with the child; its last lines may still be in transit.
    std::unique_lock lock(reader_->m);
    while (!reader_->cv.wait_for(lock, std::chrono::milliseconds(100),
                                 [this] { return reader_->ended; })) {
        lock.unlock();
        w._check_cancelled();
        lock.lock();
    }
    lock.unlock();
    _unregister_subprocess(child_);
    // started() turns false from here, while reader_ stays so that lines() and show() still work.
    child_.reset();
    return rc;
}

QStringList BackgroundRun::lines() const
{
    if (!reader_)
        return {};
    std::lock_guard lock(reader_->m);
    return reader_->lines;
}

void BackgroundRun::show(ExportWorker &w) const
{
    w._show_ffmpeg_run(cmd_, lines());
}

} // namespace purlo
