// The stop signals: SIGTERM, SIGINT and SIGHUP reach the program as a call on its user-interface
// thread instead of ending the process, whichever thread sent them; no other thread takes them,
// and once the object has gone they are held, never acted on.

#include "platform/stop_signals.h"
#include "test_util.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#include <vector>

using orvane::platform::StopSignals;

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "stop_signals_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until `count` calls came (the guard only keeps a broken bridge from hanging
// the test program; nothing is measured by it).
void WaitForCalls(const std::vector<int>& calls, std::size_t count)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (calls.size() >= count)
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(60000, &loop, [&] {
        ADD_FAILURE() << "the signals never arrived";
        loop.quit();
    });
    loop.exec();
}

TEST(StopSignals, EachSignalBecomesACallOnTheThreadOfTheLoop)
{
    App();
    const orvane::test::DefaultSignals standard({SIGTERM, SIGINT, SIGHUP});
    std::vector<int> calls;
    std::vector<QThread*> threads;
    {
        StopSignals stop([&](int signal) {
            calls.push_back(signal);
            threads.push_back(QThread::currentThread());
        });
        ASSERT_TRUE(stop.Active());
        // On this thread, and sent to the process from another one.
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        std::thread([] { ::kill(::getpid(), SIGHUP); }).join();
        WaitForCalls(calls, 3);
    }
    // Signals waiting together are read lowest number first.
    EXPECT_EQ(calls, (std::vector<int>{SIGINT, SIGTERM, SIGHUP}));
    for (QThread* thread : threads)
        EXPECT_EQ(thread, App().thread());
}

volatile std::sig_atomic_t g_ownHandlerRan = 0;

extern "C" void OwnHandler(int)
{
    g_ownHandlerRan = 1;
}

// A signal still waiting for this thread, taken away.
bool TakePending(int signal)
{
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    const timespec now{};
    return ::sigtimedwait(&one, nullptr, &now) == signal;
}

TEST(StopSignals, AnIgnoredSignalStaysIgnoredAndNoneIsTakenOnceTheObjectHasGone)
{
    App();
    const orvane::test::DefaultSignals standard({SIGTERM, SIGINT, SIGHUP});
    // SIGTERM with a handler of its own, SIGHUP ignored as nohup leaves it.
    struct sigaction own {
    }, ignore{}, termBefore{}, hupBefore{};
    own.sa_handler = OwnHandler;
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGTERM, &own, &termBefore), 0);
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &hupBefore), 0);
    std::vector<int> calls;
    {
        StopSignals stop([&](int signal) { calls.push_back(signal); });
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        WaitForCalls(calls, 1);
        // A thread started now holds them too: none lands on it.
        sigset_t held;
        std::thread([&] { ::pthread_sigmask(SIG_BLOCK, nullptr, &held); }).join();
        EXPECT_TRUE(sigismember(&held, SIGTERM));
        EXPECT_TRUE(sigismember(&held, SIGINT));
    }
    EXPECT_EQ(calls, std::vector<int>{SIGTERM});
    // Once the object has gone (the program is ending), a stop neither runs a handler nor ends the
    // process: it waits, held, and nothing reads it.
    ::raise(SIGTERM);
    ::raise(SIGINT);
    EXPECT_TRUE(TakePending(SIGTERM));
    EXPECT_TRUE(TakePending(SIGINT));
    EXPECT_EQ(g_ownHandlerRan, 0);
    EXPECT_EQ(calls, std::vector<int>{SIGTERM});
    ::sigaction(SIGTERM, &termBefore, nullptr);
    ::sigaction(SIGHUP, &hupBefore, nullptr);
}

}  // namespace
