#pragma once
// A manual-reset event: once set it stays set, and every waiter sees it, until it is reset. Used as
// the "done" and "abort" signals between the user-interface thread and workers.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace orvane::platform {

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set()
    {
        {
            std::lock_guard lock(mutex_);
            set_ = true;
        }
        cv_.notify_all();
    }
    void Reset()
    {
        std::lock_guard lock(mutex_);
        set_ = false;
    }
    bool IsSet() const
    {
        std::lock_guard lock(mutex_);
        return set_;
    }
    // True when the event was set before the time ran out.
    bool WaitFor(std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [this] { return set_; });
    }
    void Wait() const
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return set_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool set_;
};

}  // namespace orvane::platform
