/*
 * Runs one WorkerJob on its own std::thread. Launch marks the worker active before the thread
 * exists. Body then resets the done event, runs the job, sets done, calls the completion callback
 * and only then clears the active flag. The stop helpers use a 1 ms wait on done to skip finished
 * jobs, then set the abort event the job polls.
 */
#include "authoring/worker_thread.h"

#include <system_error>

namespace orvane::authoring {

using namespace std::chrono_literals;

CThread::CThread(WorkerJob* job, int kind, int parameter, CompletionCallback completion)
    : job_(job), kind_(kind), parameter_(parameter), completion_(std::move(completion))
{
}

CThread::~CThread() { Join(); }

void CThread::Join()
{
    // Joining from the thread itself would throw std::system_error, for example when the
    // completion callback ends up destroying its own worker.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool CThread::Launch()
{
    // This is set before the thread starts, so Active() is already true when StartWorker returns.
    active_.store(true, std::memory_order_release);
    try {
        thread_ = std::thread(&CThread::Body, this);
    } catch (const std::system_error&) {
        active_.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void CThread::Body()
{
    done_.Reset();
    if (kind_ == kKindDiscJob && job_)
        job_->Run(abort_, parameter_);
    done_.Set();
    if (completion_)
        completion_(kind_);
    // Cleared last, so Active() also covers the completion callback.
    active_.store(false, std::memory_order_release);
}

std::unique_ptr<CThread> StartWorker(WorkerJob* job, int kind, int parameter,
                                     CThread::CompletionCallback completion, int /*priority*/)
{
    auto worker = std::make_unique<CThread>(job, kind, parameter, std::move(completion));
    if (!worker->Launch())
        return nullptr;
    return worker;
}

void SignalWorkerStop(CThread* worker)
{
    if (worker && !worker->DoneEvent().WaitFor(1ms))
        worker->AbortEvent().Set();
}

void StopWorker(CThread* worker, platform::Clock& clock)
{
    if (!worker || worker->DoneEvent().WaitFor(1ms))
        return;
    worker->AbortEvent().Set();
    // The first poll doesn't sleep; 299 sleeps of 10 ms plus up to 300 waits of 1 ms make the
    // bound.
    for (int poll = 0; poll < 300 && worker->Active(); ++poll) {
        if (poll > 0)
            clock.SleepFor(10ms);
        if (worker->DoneEvent().WaitFor(1ms))
            break;
    }
}

}  // namespace orvane::authoring
