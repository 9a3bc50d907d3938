#pragma once
// The worker thread that runs a disc job away from the user-interface thread. It carries a "done"
// and an "abort" event; the job polls "abort" between units of work. Whoever starts a worker owns
// it: the object lives until its owner destroys it, which joins the thread.

#include "platform/clock.h"
#include "platform/event.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace orvane::authoring {

// What a worker runs.
class WorkerJob {
public:
    virtual ~WorkerJob() = default;
    virtual void Run(platform::ManualResetEvent& abort, int parameter) = 0;
};

class CThread {
public:
    // Kinds of work; only the disc job's run exists.
    static constexpr int kKindDiscJob = 1;
    using CompletionCallback = std::function<void(int kind)>;

    CThread(WorkerJob* job, int kind, int parameter, CompletionCallback completion);
    // Joins the thread. The owner asks the job to stop first (StopWorker); a job that never looks at
    // its abort event keeps the destructor waiting until it returns.
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    platform::ManualResetEvent& DoneEvent() { return done_; }
    platform::ManualResetEvent& AbortEvent() { return abort_; }
    int Kind() const { return kind_; }
    // True until the thread body, completion callback included, has returned.
    bool Active() const { return active_.load(std::memory_order_acquire); }
    // Waits for the thread to end; safe to call more than once and from any thread but its own.
    void Join();

private:
    friend std::unique_ptr<CThread> StartWorker(WorkerJob*, int, int, CompletionCallback, int);
    bool Launch();
    void Body();

    platform::ManualResetEvent done_;
    platform::ManualResetEvent abort_;
    WorkerJob* job_;
    int kind_;
    int parameter_;
    CompletionCallback completion_;
    std::atomic<bool> active_{false};
    std::thread thread_;
};

// Creates the worker and starts its thread; null when the thread can't be created. `priority` is
// accepted for the callers' sake; threads here run at the process's priority.
std::unique_ptr<CThread> StartWorker(WorkerJob* job, int kind, int parameter,
                                     CThread::CompletionCallback completion, int priority = 0);

// Asks a running job to stop and returns at once. Nothing happens for null or a finished job.
void SignalWorkerStop(CThread* worker);

// Asks a running job to stop and waits for it a bounded time (about 3.3 seconds); returns then
// even when the job is still running. The worker is not destroyed here.
void StopWorker(CThread* worker, platform::Clock& clock = platform::Clock::System());

}  // namespace orvane::authoring
