#pragma once

// The monotonic clock the window's throttles and elapsed times read, in
// seconds. The fake one moves only when a test moves it.

#include <memory>

namespace purlo {

class MonotonicClock
{
public:
    virtual ~MonotonicClock() = default;
    virtual double now_s() const = 0;
};

class RealMonotonicClock : public MonotonicClock
{
public:
    double now_s() const override;
};

class FakeMonotonicClock : public MonotonicClock
{
public:
    explicit FakeMonotonicClock(double start_s = 1000.0) : now_(start_s) {}
    double now_s() const override { return now_; }
    void set(double s) { now_ = s; }
    void advance(double s) { now_ += s; }

private:
    double now_;
};

} // namespace purlo
