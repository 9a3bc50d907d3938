// The stop signals: SIGTERM, SIGINT and SIGHUP reach the program as a call on its user-interface
// thread, whatever thread they land on, instead of ending the process; when the object goes, the
// signals get back what they had.

#include "platform/stop_signals.h"
#include "test_util.h"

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
    EXPECT_EQ(calls, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    for (QThread* thread : threads)
        EXPECT_EQ(thread, App().thread());
}

extern "C" void OwnHandler(int) {}

TEST(StopSignals, TheSignalsGetBackWhatTheyHadAndAnIgnoredOneStaysIgnored)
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
        struct sigaction term {
        }, hup{};
        ::sigaction(SIGTERM, nullptr, &term);
        ::sigaction(SIGHUP, nullptr, &hup);
        EXPECT_NE(term.sa_handler, OwnHandler);
        EXPECT_EQ(hup.sa_handler, SIG_IGN);
        ::raise(SIGHUP);
        ::raise(SIGTERM);
        WaitForCalls(calls, 1);
    }
    EXPECT_EQ(calls, std::vector<int>{SIGTERM});
    struct sigaction term {
    }, hup{};
    ::sigaction(SIGTERM, nullptr, &term);
    ::sigaction(SIGHUP, nullptr, &hup);
    EXPECT_EQ(term.sa_handler, OwnHandler);
    EXPECT_EQ(hup.sa_handler, SIG_IGN);
    ::sigaction(SIGTERM, &termBefore, nullptr);
    ::sigaction(SIGHUP, &hupBefore, nullptr);
}

}  // namespace
