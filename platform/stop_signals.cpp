#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <mutex>

#include <QSocketNotifier>

namespace orvane::platform {

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// The stop signals the program takes: all but those it was started to ignore (a program run with
// nohup, or in the background of a shell without job control, is not to end on them).
sigset_t TakenStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&set, signal);
    }
    return set;
}

// The mask the program had before its first hold: what every program it starts begins with.
sigset_t g_maskBeforeHold;

// Runs in the child of every fork, whoever forks (the window system opening a browser too), before
// anything else runs there: a program started from here must take the stop signals as it would
// have without this program's hold. Only async-signal-safe calls: the child of a threaded process
// may run nothing else until it execs.
void RestoreMaskInChild()
{
    ::sigprocmask(SIG_SETMASK, &g_maskBeforeHold, nullptr);
}

}  // namespace

void HoldStopSignals()
{
    static std::once_flag first;
    std::call_once(first, [] {
        ::pthread_sigmask(SIG_SETMASK, nullptr, &g_maskBeforeHold);
        ::pthread_atfork(nullptr, nullptr, RestoreMaskInChild);
    });
    const sigset_t taken = TakenStopSignals();
    ::pthread_sigmask(SIG_BLOCK, &taken, nullptr);
}

StopSignals::StopSignals(std::function<void(int signal)> onStop) : onStop_(std::move(onStop))
{
    HoldStopSignals();
    const sigset_t taken = TakenStopSignals();
    fd_ = UniqueFd(::signalfd(-1, &taken, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_.Valid()) {
        ::pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_.Get(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

StopSignals::~StopSignals() = default;

void StopSignals::Drain()
{
    signalfd_siginfo taken[8];
    for (;;) {
        const ssize_t got = ::read(fd_.Get(), taken, sizeof taken);
        if (got <= 0)
            return;  // none waiting (EAGAIN)
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof taken[0]; ++i)
            if (onStop_)
                onStop_(static_cast<int>(taken[i].ssi_signo));
    }
}

}  // namespace orvane::platform
