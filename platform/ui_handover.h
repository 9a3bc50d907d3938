#pragma once
// How a worker thread and the user-interface thread hand things over. Every thread that is not
// the UI thread (the disc job's worker, poller and copy thread, the burn, the conversion worker)
// keeps to these three rules, so that the UI thread can always stop and join a worker:
//
//  1. Telling never waits. A worker tells the UI what happened with a window message
//     (SendAppMessage, app_messages.h) or with a box that only informs (PostMessageBox,
//     ui/message_box_service.h). Both are queued to the UI thread and return at once; the worker
//     goes on while the user reads. The engines' notifier interfaces (DiscJobNotifier,
//     ConverterNotifier, the recorder manager's error box) are telling: whoever implements them
//     posts, and never waits for the UI thread.
//  2. A question waits, and can be cancelled. A worker that cannot go on without the user's
//     answer asks through a QuestionChannel held by the worker's owner. It waits until the UI
//     thread has shown the question and the user has answered, or until the owner closes the
//     channel; then it gets the question's safe answer (the one that never means "yes" or "go
//     on").
//  3. Stopping closes the channel first, then joins. The owner of a worker closes its channel
//     before it joins: every question still pending gets its safe answer, a question asked later
//     gets it at once, and so the UI thread never joins a thread that is waiting for it.
//
// Only the UI thread touches a widget: what a worker hands over is values, and the tasks below run
// on the UI thread.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane::platform {

// Runs `task` on the UI thread, in the order posted, and returns at once. Called on the UI thread
// it still runs later, from the event loop. Without an application object there is no UI thread:
// the task runs at once on the caller's thread.
void PostToUiThread(std::function<void()> task);

// Questions from an owner's workers to the user. Any thread may ask; the owner (on the UI thread)
// opens and closes.
class QuestionChannel {
public:
    QuestionChannel();
    // Closes: a worker still waiting gets its safe answer.
    ~QuestionChannel();
    QuestionChannel(const QuestionChannel&) = delete;
    QuestionChannel& operator=(const QuestionChannel&) = delete;

    // Runs `question` on the UI thread and returns what it returned. From a worker the call waits
    // for that; when the channel is closed before or meanwhile, it returns `safeAnswer` instead (a
    // question not yet shown is then never shown, and an answer given after the close is
    // dropped). On the UI thread the question runs at once while the channel is open.
    int Ask(std::function<int()> question, int safeAnswer);

    // Answers every pending question with its safe answer and refuses new ones until Open.
    void Close();
    // Accepts questions again (a new run of the owner's workers).
    void Open();
    bool IsOpen() const;

private:
    struct Question;
    struct State {
        std::mutex mutex;
        std::condition_variable answered;
        bool open = true;
        std::vector<std::shared_ptr<Question>> pending;
    };
    // Shared with the tasks posted to the UI thread, which may outlive the channel.
    std::shared_ptr<State> state_;
};

}  // namespace orvane::platform
