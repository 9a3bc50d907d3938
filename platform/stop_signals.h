#pragma once
// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) turned into a call on the
// user-interface thread, so the program can end the way its own close does: stop and join its
// threads, remove its temporary files, and exit normally.
//
// The handler itself only writes the signal's number into a pipe (all it may safely do, whatever
// thread the signal lands on); the pipe's reading end is watched by the event loop of the thread
// that made the object, nested loops of modal windows included, which makes the call.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace orvane::platform {

class StopSignals {
public:
    // Takes over the three signals until the object dies, except one the process was started to
    // ignore (nohup); `onStop` is called with the signal's number, once for each signal that came.
    explicit StopSignals(std::function<void(int signal)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the pipe could not be made: the signals then keep their usual effect.
    bool Active() const { return notifier_ != nullptr; }

private:
    void Drain();

    std::function<void(int)> onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orvane::platform
