#include "platform/ui_handover.h"
#include "platform/posted_event_handover.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <utility>

namespace orvane::platform {

namespace {

class UiTaskEvent final : public QEvent {
public:
    explicit UiTaskEvent(std::function<void()> task) : QEvent(EventType()), task_(std::move(task)) {}
    static QEvent::Type EventType()
    {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void Run() { task_(); }

private:
    std::function<void()> task_;
};

// Lives on the UI thread and runs the tasks posted to it.
class UiTaskReceiver final : public QObject {
public:
    bool event(QEvent* e) override
    {
        TakeOver(e);  // before anything of the event is read
        if (e->type() != UiTaskEvent::EventType())
            return QObject::event(e);
        // The task may open an event loop of its own (a box, a question) while Qt is still
        // delivering the batch of posted events this one came in. Not every event dispatcher
        // delivers the rest of that batch from the nested loop by itself (glib's waits for a
        // wake-up, that is for something new to be posted): woken now, the nested loop delivers
        // what is queued behind this task at once, in the order it was posted, however little
        // the task's loop posts itself.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            dispatcher->wakeUp();
        static_cast<UiTaskEvent*>(e)->Run();
        return true;
    }
};

QObject* TaskReceiver(QCoreApplication& app)
{
    // Made once, by whichever thread posts first, and kept for the program's life: the thread
    // the application runs on stays the UI thread even when a test makes a new application.
    static UiTaskReceiver* const receiver = [&app] {
        auto* r = new UiTaskReceiver;
        r->moveToThread(app.thread());
        return r;
    }();
    return receiver;
}

}  // namespace

void PostToUiThread(std::function<void()> task)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        task();
        return;
    }
    auto* event = new UiTaskEvent(std::move(task));
    HandOver(event);
    QCoreApplication::postEvent(TaskReceiver(*app), event);
}

// ---- questions ----------------------------------------------------------------------------------

struct QuestionChannel::Question {
    int safeAnswer = 0;
    int answer = 0;
    bool done = false;  // answered, or cancelled with the safe answer
};

QuestionChannel::QuestionChannel() : state_(std::make_shared<State>()) {}

QuestionChannel::~QuestionChannel() { Close(); }

int QuestionChannel::Ask(std::function<int()> question, int safeAnswer)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->thread() == QThread::currentThread()) {
        // Nothing to wait for: the question runs here, or not at all once the owner has closed.
        if (!IsOpen())
            return safeAnswer;
        return question();
    }

    // The worker keeps the state alive itself: it may still be waking up here when an owner that
    // closed the channel has already gone.
    const std::shared_ptr<State> state = state_;
    auto asked = std::make_shared<Question>();
    asked->safeAnswer = safeAnswer;
    {
        std::lock_guard lock(state->mutex);
        if (!state->open)
            return safeAnswer;
        state->pending.push_back(asked);
    }

    PostToUiThread([state, asked, question = std::move(question)] {
        {
            std::lock_guard lock(state->mutex);
            if (asked->done)
                return;  // cancelled before it could be shown
        }
        // The question may run an event loop of its own (a modal box), in which the owner may
        // close the channel; the answer then comes too late and is dropped.
        const int answer = question();
        std::lock_guard lock(state->mutex);
        if (asked->done)
            return;
        asked->answer = answer;
        asked->done = true;
        state->answered.notify_all();
    });

    std::unique_lock lock(state->mutex);
    state->answered.wait(lock, [&] { return asked->done; });
    auto& pending = state->pending;
    pending.erase(std::remove(pending.begin(), pending.end(), asked), pending.end());
    return asked->answer;
}

void QuestionChannel::Close()
{
    std::lock_guard lock(state_->mutex);
    state_->open = false;
    for (const auto& question : state_->pending) {
        if (!question->done) {
            question->answer = question->safeAnswer;
            question->done = true;
        }
    }
    state_->answered.notify_all();
}

void QuestionChannel::Open()
{
    std::lock_guard lock(state_->mutex);
    state_->open = true;
}

bool QuestionChannel::IsOpen() const
{
    std::lock_guard lock(state_->mutex);
    return state_->open;
}

}  // namespace orvane::platform
