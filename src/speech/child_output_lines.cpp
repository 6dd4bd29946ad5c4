#include "speech/child_output_lines.h"

#include <chrono>

namespace purlo {

namespace {

// For the last lines of an ended child to arrive.
constexpr std::chrono::seconds kLeftoverGrace{2};

} // namespace

ChildOutputLines::ChildOutputLines(ChildProcessPtr child) : child_(std::move(child))
{
    thread_ = std::thread([this] { run(); });
}

ChildOutputLines::~ChildOutputLines()
{
    {
        std::lock_guard lock(m_);
        if (!done_)
            child_->close_stdout();
    }
    if (thread_.joinable())
        thread_.join();
}

void ChildOutputLines::run()
{
    try {
        while (const std::optional<QString> line = child_->readline_stdout()) {
            std::lock_guard lock(m_);
            lines_.push_back(*line);
            cv_.notify_all();
        }
    } catch (...) {
        // A failing read ends the output like its end would.
    }
    std::lock_guard lock(m_);
    done_ = true;
    cv_.notify_all();
}

ChildOutputLines::Next ChildOutputLines::next(QString &line, double timeout_s)
{
    std::unique_lock lock(m_);
    cv_.wait_for(lock, std::chrono::duration<double>(timeout_s),
                 [this] { return !lines_.empty() || done_; });
    if (!lines_.empty()) {
        line = lines_.front();
        lines_.pop_front();
        return Next::Line;
    }
    if (done_ || abandoned_)
        return Next::End;
    lock.unlock();
    // A child that has ended while something it started keeps the output
    // open: the run ends with the child, and the leftovers go.
    if (!child_->poll().has_value())
        return Next::Nothing;
    const auto now = std::chrono::steady_clock::now();
    if (!child_ended_)
        child_ended_ = now;
    if (now - *child_ended_ < kLeftoverGrace)
        return Next::Nothing;
    _end_subprocess_group(child_);
    lock.lock();
    abandoned_ = true;
    if (lines_.empty())
        return Next::End;
    line = lines_.front();
    lines_.pop_front();
    return Next::Line;
}

std::optional<int> wait_briefly(const ChildProcessPtr &child, double timeout_s)
{
    try {
        return child->wait(timeout_s);
    } catch (const ProcessTimeoutError &) {
        return child->poll();
    }
}

} // namespace purlo
