/*
 * Checks the worker API with LoopJob, which records its parameter, sets started_, then polls every
 * millisecond until it may leave, and records whether abort was set. The tests show that
 * StartWorker runs the job once with the given parameter, then sets DoneEvent and passes the kind
 * to the callback. StopWorker sets the abort event and polls; with a FakeClock it gives up after
 * 300 polls and leaves the worker active. SignalWorkerStop only sets the event, and destroying the
 * worker joins it.
 */
#include "authoring/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace orvane::authoring;
using namespace orvane::platform;
using namespace std::chrono_literals;

namespace {

// Runs until asked to stop (or, when `obedient` is false, until released by the test).
class LoopJob : public WorkerJob {
public:
    explicit LoopJob(bool obedient) : obedient_(obedient) {}
    void Run(ManualResetEvent& abort, int parameter) override
    {
        parameter_ = parameter;
        started_.Set();
        // An obedient job leaves on abort or release; a disobedient one leaves only on release.
        while (!(obedient_ && abort.IsSet()) && !release_.IsSet())
            std::this_thread::sleep_for(1ms);
        sawAbort_ = abort.IsSet();
    }
    bool obedient_;
    // These are atomic because the worker thread writes them and the test thread reads them.
    std::atomic<int> parameter_{0};
    std::atomic<bool> sawAbort_{false};
    ManualResetEvent started_, release_;
};

TEST(WorkerThread, RunsTheJobOnceThenSignalsDoneAndCallsBack)
{
    LoopJob job(true);
    // Released before the start, so Run returns at once without seeing an abort.
    job.release_.Set();
    std::atomic<int> completedKind{0};
    auto worker = StartWorker(&job, CThread::kKindDiscJob, 42, [&](int kind) { completedKind = kind; });
    ASSERT_TRUE(worker);
    worker->Join();
    EXPECT_TRUE(worker->DoneEvent().IsSet());
    EXPECT_FALSE(worker->Active());
    EXPECT_EQ(job.parameter_, 42);
    EXPECT_EQ(completedKind, CThread::kKindDiscJob);
    EXPECT_FALSE(job.sawAbort_);

    // Stopping a finished worker changes nothing; null workers are ignored.
    StopWorker(worker.get());
    SignalWorkerStop(worker.get());
    // Stopping a worker that has already finished doesn't set its abort event.
    EXPECT_FALSE(worker->AbortEvent().IsSet());
    StopWorker(nullptr);
    SignalWorkerStop(nullptr);
}

TEST(WorkerThread, StopWorkerEndsAJobThatPollsItsAbortEvent)
{
    LoopJob job(true);
    auto worker = StartWorker(&job, CThread::kKindDiscJob, 0, nullptr);
    ASSERT_TRUE(job.started_.WaitFor(10s));
    StopWorker(worker.get());
    worker->Join();
    EXPECT_TRUE(job.sawAbort_);
    EXPECT_TRUE(worker->DoneEvent().IsSet());
}

TEST(WorkerThread, StopWorkerGivesUpOnAJobThatIgnoresItsAbortEvent)
{
    LoopJob job(false);
    auto worker = StartWorker(&job, CThread::kKindDiscJob, 0, nullptr);
    ASSERT_TRUE(job.started_.WaitFor(10s));
    FakeClock clock;
    // With the FakeClock, the pauses between polls are counted instead of slept, so the test
    // doesn't wait three real seconds.
    StopWorker(worker.get(), clock);
    EXPECT_EQ(clock.TotalSlept(), 2990ms);  // 299 pauses of 10 ms between 300 polls
    EXPECT_TRUE(worker->Active());
    EXPECT_TRUE(worker->AbortEvent().IsSet());
    job.release_.Set();  // the owner's destructor would otherwise wait for the job
}

TEST(WorkerThread, SignalWorkerStopOnlySetsTheAbortEvent)
{
    LoopJob job(true);
    auto worker = StartWorker(&job, CThread::kKindDiscJob, 0, nullptr);
    ASSERT_TRUE(job.started_.WaitFor(10s));
    SignalWorkerStop(worker.get());
    EXPECT_TRUE(worker->AbortEvent().IsSet());
    worker.reset();  // joins
    EXPECT_TRUE(job.sawAbort_);
}

}  // namespace
