#pragma once
// The signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) turned into a call on the
// user-interface thread, so the program can end the way its own close does: stop and join its
// threads, remove its temporary files, and exit normally.
//
// No thread ever takes these signals the usual way. They are held (blocked) in every thread, and
// the event loop of the thread that made the StopSignals object reads them from a signalfd, nested
// loops of modal windows included. A signal taken on a worker would interrupt whatever call the
// worker is in; one that restarts afterwards is not always harmless (the SCSI driver sends a
// command that a signal interrupted to the drive again: a second WRITE on a disc being burnt).

#include "platform/descriptors.h"

#include <functional>
#include <memory>

class QSocketNotifier;

namespace orvane::platform {

// Holds the stop signals in the calling thread, and so in every thread started from it afterwards
// (a thread starts with its creator's mask). The program calls it first thing in main, before any
// thread exists: the window system and the media library start threads of their own. It is never
// undone: a stop that comes once the program is ending already waits unread, and the program ends
// as it was ending. A signal the process was started to ignore (nohup) stays ignored.
// The hold is the program's own: the child of every fork after the first call, whoever forks (the
// window system starting a browser too), begins with the mask the caller had before that call, so
// the programs it starts end on these signals as they would have anyway.
void HoldStopSignals();

class StopSignals {
public:
    // Reads the stop signals until the object dies (one object at a time) and calls `onStop` on
    // this thread with the signal's number, once for each signal waiting (one that comes again
    // before it was read counts once), a signal that came before the object was made included.
    // Holds them in this thread first.
    explicit StopSignals(std::function<void(int signal)> onStop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the signals can't be read: this thread then takes them again with their usual
    // effect.
    bool Active() const { return notifier_ != nullptr; }

private:
    void Drain();

    std::function<void(int)> onStop_;
    UniqueFd fd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orvane::platform
