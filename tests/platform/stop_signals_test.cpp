// The stop signals: SIGTERM, SIGINT and SIGHUP reach the program as a call on its user-interface
// thread, whatever thread they land on, instead of ending the process; when the object goes, the
// signals get back what they had.

#include "platform/stop_signals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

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
    EXPECT_EQ(calls, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    for (QThread* thread : threads)
        EXPECT_EQ(thread, App().thread());
}

TEST(StopSignals, TheSignalsGetBackWhatTheyHad)
{
    App();
    struct sigaction ignore{}, before{}, after{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &before), 0);
    {
        StopSignals stop([](int) {});
        struct sigaction during{};
        ::sigaction(SIGHUP, nullptr, &during);
        EXPECT_NE(during.sa_handler, SIG_IGN);
    }
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    // Ignored again, as it was: the process lives on.
    ::raise(SIGHUP);
    ::sigaction(SIGHUP, &before, nullptr);
}

} // namespace
