#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include <QSocketNotifier>

namespace orvane::platform {

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's writing end while an object is alive; the handler reads nothing else.
std::atomic<int> g_writeFd{-1};
int g_readFd = -1;
struct sigaction g_previous[kStopSignals.size()];
bool g_taken[kStopSignals.size()];

void OnSignal(int signal)
{
    const int saved = errno;
    const int fd = g_writeFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds a wake-up; this signal's number is then lost, not the stop.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

}  // namespace

StopSignals::StopSignals(std::function<void(int signal)> onStop) : onStop_(std::move(onStop))
{
    if (g_writeFd.load() >= 0)
        return;  // one object at a time takes the signals
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readFd = fds[0];
    g_writeFd.store(fds[1]);
    notifier_ = std::make_unique<QSocketNotifier>(g_readFd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });

    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal interrupts go on where the system allows it.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        // A signal the program was started to ignore stays ignored (a program run with nohup, or
        // in the background of a shell without job control, is not to end on it).
        g_taken[i] = ::sigaction(kStopSignals[i], nullptr, &g_previous[i]) == 0 &&
                     g_previous[i].sa_handler != SIG_IGN && ::sigaction(kStopSignals[i], &action, nullptr) == 0;
    }
}

StopSignals::~StopSignals()
{
    if (!notifier_)
        return;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i)
        if (g_taken[i])
            ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
    notifier_.reset();
    const int writeFd = g_writeFd.exchange(-1);
    ::close(writeFd);
    ::close(g_readFd);
    g_readFd = -1;
}

void StopSignals::Drain()
{
    unsigned char numbers[16];
    for (;;) {
        const ssize_t got = ::read(g_readFd, numbers, sizeof numbers);
        if (got <= 0)
            return;  // empty (EAGAIN), or nothing more to read
        for (ssize_t i = 0; i < got; ++i)
            if (onStop_)
                onStop_(numbers[i]);
    }
}

}  // namespace orvane::platform
