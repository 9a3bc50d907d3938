/*
 * Gives Clock::System its real clock, which reads steady time in milliseconds and really sleeps;
 * the process shares one instance of it.
 */
#include "platform/clock.h"

#include <thread>

namespace orvane::platform {

namespace {
class SystemClock final : public Clock {
public:
    Duration Now() const override
    {
        // Steady time never goes backwards, as Now promises; wall-clock time could jump.
        return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
    }
    void SleepFor(Duration d) override { std::this_thread::sleep_for(d); }
};
}  // namespace

Clock& Clock::System()
{
    static SystemClock clock;
    return clock;
}

}  // namespace orvane::platform
