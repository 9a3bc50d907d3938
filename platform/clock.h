#pragma once
// A clock the engines read and sleep on, so that tests can run waits of minutes in no time.

#include <chrono>
#include <cstdint>

namespace orvane::platform {

class Clock {
public:
    using Duration = std::chrono::milliseconds;

    virtual ~Clock() = default;
    // Milliseconds since an arbitrary, fixed start; never goes backwards.
    virtual Duration Now() const = 0;
    virtual void SleepFor(Duration d) = 0;

    // The process-wide real clock.
    static Clock& System();
};

// A clock that only moves when slept on or advanced: for tests.
class FakeClock final : public Clock {
public:
    Duration Now() const override { return now_; }
    void SleepFor(Duration d) override
    {
        now_ += d;
        slept_ += d;
        ++sleeps_;
    }
    void Advance(Duration d) { now_ += d; }
    Duration TotalSlept() const { return slept_; }
    int Sleeps() const { return sleeps_; }

private:
    Duration now_{0};
    Duration slept_{0};
    int sleeps_ = 0;
};

}  // namespace orvane::platform
